/*
 * Exercises the recorder panel through its own controls and checks what it does to the recorder,
 * the status label, the browser mirror and the stored setting. The button starts and stops a
 * recording, with the recorder's object shown while it runs; the toggle just stores whether a
 * recording should begin when a panel starts. The fixture stores that setting, builds the panel
 * fully wired and runs one frame, so the tests begin with a started panel.
 */
#include "shell/cameras/ui_recorder.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "player_pref_manager_fixture.hpp"
#include "shell/cameras/camera_recorder.hpp"

namespace teleop {

namespace {

// The recorder panel with its controls, the recorder on a camera object, and the two
// browser objects; `autoRecording` is the stored setting.
struct RecorderFixture {
    explicit RecorderFixture(bool autoRecording = false, bool browserShown = true) {
        // Must precede the build, as the panel reads the setting when it starts.
        PlayerPrefManager::Instance()->PlayerPrefData.autoRecording = autoRecording;
        world->Build([&] {
            engine::SceneObject& panelObject = world->CreateObject("RecorderUI");
            toggle = &world->CreateObject("Auto", &panelObject).AddComponent<engine::Toggle>();
            button = &world->CreateObject("Record", &panelObject).AddComponent<engine::Button>();
            label = &world->CreateObject("Status", &panelObject).AddComponent<engine::Label>();
            engine::SceneObject& cameraObject = world->CreateObject("RecordCamera");
            cameraObject.AddComponent<engine::Camera>();
            recorder = &cameraObject.AddComponent<CameraRecorder>();
            browser = &world->CreateObject("Browser");
            browser->SetActive(browserShown);
            mirror = &world->CreateObject("BrowserMirror");
            panel = &panelObject.AddComponent<UIRecorder>();
            panel->toggleAutoRecording = toggle;
            panel->btnRecording = button;
            panel->textStatus = label;
            panel->cameraRecorder = recorder;
            panel->browser = browser;
            panel->browserMirror = mirror;
        });
        world.Frame();
    }
    bool RecorderShown() const { return recorder->gameObject().activeSelf(); }
    bool Stored() const { return PlayerPrefManager::Instance()->PlayerPrefData.autoRecording; }

    PlayerPrefStoreFixture settings;
    engine::TestWorld world;
    // A member, so it is already capturing when the constructor body runs and sees the line of a
    // recording started automatically there.
    engine::LogCapture log;
    engine::Toggle* toggle = nullptr;
    engine::Button* button = nullptr;
    engine::Label* label = nullptr;
    CameraRecorder* recorder = nullptr;
    engine::SceneObject* browser = nullptr;
    engine::SceneObject* mirror = nullptr;
    UIRecorder* panel = nullptr;
};

TEST(UIRecorder, RecordButtonTogglesRecordingAndKeepsTheStateShown) {
    RecorderFixture f;
    EXPECT_EQ(f.label->text(), "Start");
    // The fixture doesn't hide the recorder or the mirror, so starting the panel did.
    EXPECT_FALSE(f.RecorderShown());
    EXPECT_FALSE(f.mirror->activeSelf());

    f.button->Click();
    EXPECT_TRUE(f.recorder->IsRecording());
    EXPECT_TRUE(f.RecorderShown());
    EXPECT_TRUE(f.mirror->activeSelf());
    EXPECT_EQ(f.label->text(), "Stop");
    EXPECT_EQ(f.log.Count("CameraRecorder.StartRecording: resolution = 1280x720, "
                          "camera = RecordCamera"),
              1u);

    f.world.RunFrames(3);
    EXPECT_TRUE(f.recorder->IsRecording()) << "a recording lasts across frames";

    f.button->Click();
    EXPECT_FALSE(f.recorder->IsRecording());
    EXPECT_FALSE(f.RecorderShown());
    EXPECT_FALSE(f.mirror->activeSelf());
    EXPECT_EQ(f.label->text(), "Start");
    EXPECT_EQ(f.log.Count("CameraRecorder.StopRecording: resolution = 1280x720, "
                          "camera = RecordCamera"),
              1u);
}

TEST(UIRecorder, HiddenBrowserKeepsItsMirrorAsItIs) {
    RecorderFixture f(false, /*browserShown=*/false);
    f.mirror->SetActive(true);
    f.button->Click();
    EXPECT_TRUE(f.mirror->activeSelf());
    f.mirror->SetActive(false);
    f.button->Click();
    // The clicks are start, stop and start again. The last one decides: with the browser shown it
    // would switch the mirror on.
    f.button->Click();
    EXPECT_FALSE(f.mirror->activeSelf());
}

TEST(UIRecorder, StoredAutoRecordingStartsARecordingWithThePanel) {
    RecorderFixture f(true);
    EXPECT_TRUE(f.toggle->isOn());
    EXPECT_TRUE(f.recorder->IsRecording());
    EXPECT_TRUE(f.RecorderShown());
    EXPECT_EQ(f.log.Count("CameraRecorder.StartRecording"), 1u);
    EXPECT_EQ(f.label->text(), "Stop");
    // Unlike a start by the button, an automatic one leaves the mirror hidden, even though the
    // browser is shown.
    EXPECT_FALSE(f.mirror->activeSelf());
}

TEST(UIRecorder, ToggleWritesTheSettingOnlyAndStartsNothing) {
    RecorderFixture f;
    f.toggle->Press();
    EXPECT_TRUE(f.Stored());
    EXPECT_FALSE(f.recorder->IsRecording());
    EXPECT_EQ(f.label->text(), "Start");
    f.toggle->Press();
    EXPECT_FALSE(f.Stored());
}

TEST(UIRecorder, DestroyedPanelLeavesItsControls) {
    RecorderFixture f;
    // Removes just the panel component, so the button and toggle live on and can be pressed. A
    // listener left behind would start a recording on the click; the counts of 0 show that none
    // remain on either control.
    f.world->DestroyImmediate(f.panel);
    f.button->Click();
    f.toggle->Press();
    EXPECT_FALSE(f.recorder->IsRecording());
    EXPECT_EQ(f.button->onClick.ListenerCount(), 0u);
    EXPECT_EQ(f.toggle->onValueChanged.ListenerCount(), 0u);
}

}  // namespace
}  // namespace teleop
