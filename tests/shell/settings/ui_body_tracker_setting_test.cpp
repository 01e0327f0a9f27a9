/*
 * Drives the body tracker settings panel through its widgets and checks three paths: stored
 * settings into the widgets, widget changes into the live settings, and the calibration button
 * into the game state. AddPanel builds the panel inside the shared scene fixture and hands back
 * raw pointers, usable while that scene lives. Settings have to be stored before AddPanel is
 * called, because that call builds the scene. Comparing the stored document at the end shows that
 * changes stay in memory.
 */
#include "shell/settings/ui_body_tracker_setting.hpp"

#include <gtest/gtest.h>

#include "engine/io/log.hpp"
#include "tests/shell/body_tracking_manager_fixture.hpp"

namespace teleop {
namespace {

using engine::LogCapture;
using engine::LogLevel;

struct Panel {
    UIBodyTrackerSetting* panel = nullptr;
    engine::Button* calibration = nullptr;
    engine::Dropdown* mode = nullptr;
    engine::Slider* sensitivity = nullptr;
    engine::Label* sensitivityText = nullptr;
    engine::Slider* height = nullptr;
    engine::Label* heightText = nullptr;
};

// Adds the widgets through extraBuild and then builds the scene. The callback fills the local
// result by reference, so Build has to run before the function returns.
Panel AddPanel(BodyTrackingSceneFixture& scene) {
    Panel made;
    scene.extraBuild = [&scene, &made] {
        engine::World& world = scene.w();
        auto& object = world.CreateObject("BodyTrackerSetting");
        made.calibration = &world.CreateObject("Calibrate", &object).AddComponent<engine::Button>();
        made.mode = &world.CreateObject("Mode", &object).AddComponent<engine::Dropdown>();
        made.mode->AddOptions({"low", "high"});
        made.sensitivity =
            &world.CreateObject("Sensitivity", &object).AddComponent<engine::Slider>();
        made.sensitivity->setMinValue(0.1f);
        made.sensitivityText =
            &world.CreateObject("SensText", &object).AddComponent<engine::Label>();
        made.height = &world.CreateObject("Height", &object).AddComponent<engine::Slider>();
        made.height->setMinValue(100.0f);
        // The range bounds what a drag can set: 400 ends up as 250 in the test below.
        made.height->setMaxValue(250.0f);
        made.heightText = &world.CreateObject("HeightText", &object).AddComponent<engine::Label>();
        made.panel = &object.AddComponent<UIBodyTrackerSetting>();
        made.panel->btnCalibration = made.calibration;
        made.panel->dropdownMode = made.mode;
        made.panel->sliderSensitivity = made.sensitivity;
        made.panel->textSensitivityValue = made.sensitivityText;
        made.panel->sliderHeight = made.height;
        made.panel->textHeightValue = made.heightText;
    };
    scene.Build();
    return made;
}

TEST(UIBodyTrackerSetting, StartRestoresTheWidgetsAndChangesApplyWithoutSaving) {
    BodyTrackingSceneFixture scene(false);
    scene.store.Store(R"({"bodyTrackMode":0,"steppingSensitivity":0.8,"height":175.4})");
    Panel ui = AddPanel(scene);
    scene.world->Frame();
    EXPECT_EQ(ui.mode->value(), 0);
    EXPECT_EQ(ui.sensitivityText->text(), "0.80");
    EXPECT_EQ(ui.heightText->text(), "175");

    LogCapture log;
    // The setting keeps the full 0.667 while the label rounds it to two decimals, 0.67.
    ui.sensitivity->Drag(0.667f);
    EXPECT_EQ(ui.sensitivityText->text(), "0.67");
    EXPECT_EQ(scene.prefs().steppingSensitivity, 0.667f);
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "UIBodyTrackerSetting.OnSensitivityChanged: value = 0.667"));

    ui.mode->Pick(1);
    EXPECT_EQ(scene.prefs().bodyTrackMode, 1);
    EXPECT_EQ(scene.tracking->modeChanges().back(), engine::xr::BodyTrackingMode::FullBodyHigh);
    EXPECT_TRUE(log.Has(LogLevel::Info, "UIBodyTrackerSetting.OnModeChanged: modeIdx = 1"));

    ui.height->Drag(400.0f);
    EXPECT_EQ(scene.prefs().height, 250.0f);
    EXPECT_EQ(ui.heightText->text(), "250");
    // Still the text stored at the start: three widgets have changed and none of them wrote to the
    // store.
    EXPECT_EQ(scene.store.StoredDocument(),
              R"({"bodyTrackMode":0,"steppingSensitivity":0.8,"height":175.4})");
}

TEST(UIBodyTrackerSetting, CalibrateAgainHidesTheAvatar) {
    BodyTrackingSceneFixture scene(false);
    Panel ui = AddPanel(scene);
    scene.StartPlaying();
    ASSERT_TRUE(scene.avatar->activeSelf());
    ui.calibration->Click();
    EXPECT_EQ(scene.tracking->calibrationLaunches(), 1);
    EXPECT_EQ(scene.manager->m_CurrentSceneState, BodyTrackingManager::SceneState::CALIBRATING);
    // Calibrating from this panel takes the avatar away; the return to play below brings it back.
    EXPECT_FALSE(scene.avatar->activeSelf());

    // Back from the calibration app with calibrated trackers: the game starts again.
    scene.w().SendApplicationPause(false);
    // Play resumes once the profile request is answered and a frame has run.
    scene.account->CompleteSportsProfile(175);
    scene.world->Frame();
    EXPECT_EQ(scene.manager->m_CurrentSceneState, BodyTrackingManager::SceneState::PLAYING);
    EXPECT_TRUE(scene.avatar->activeSelf());
}

}  // namespace
}  // namespace teleop
