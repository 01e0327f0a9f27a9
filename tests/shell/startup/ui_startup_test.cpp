/*
 * Checks the startup menu: which stored settings its widgets show, how changes reach the live
 * settings, and how its Continue and calibrate actions move the game on. The shared scene fixture
 * supplies the menu, the manager and simulated tracking and account services. Account requests
 * stay pending until a test completes or fails them, so the test decides when the game may start.
 */
#include "shell/startup/ui_startup.hpp"

#include <gtest/gtest.h>

#include "engine/io/log.hpp"
#include "tests/shell/body_tracking_manager_fixture.hpp"

namespace teleop {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using State = BodyTrackingManager::SceneState;

TEST(UIStartup, EnablingRestoresTheWidgetsFromTheStoredSettings) {
    struct Case {
        const char* stored;
        int mode;
        const char* heightText;  // the slider clamps to 100..250
        bool hintShown;
    };
    // The label shows whole centimetres, so 181.6 reads 182, while 300 and 20 end at the slider's
    // limits. The hint appears for ray mode 0 only, and a missing ray mode leaves it hidden. A
    // missing tracking mode shows as 1.
    for (const Case& c :
         {Case{R"({"interactionRayMode":0,"height":181.6})", 1, "182", true},
          Case{R"({"interactionRayMode":1,"bodyTrackMode":0,"height":300})", 0, "250", false},
          Case{R"({"height":20})", 1, "100", false}}) {
        SCOPED_TRACE(c.stored);
        BodyTrackingSceneFixture scene(false);
        // Stored before Build, since the widgets are checked straight after it without a frame in
        // between.
        scene.store.Store(c.stored);
        scene.Build();
        EXPECT_EQ(scene.startupMode->value(), c.mode);
        EXPECT_EQ(scene.startupHeightText->text(), c.heightText);
        EXPECT_EQ(scene.rayHint->gameObject().activeSelf(), c.hintShown);
    }

    // Each showing of the menu reads the ray mode again.
    BodyTrackingSceneFixture scene;
    EXPECT_FALSE(scene.rayHint->gameObject().activeSelf());
    scene.menu->SetActive(false);
    // Changed while the menu is hidden, so the hint can only follow when the menu is enabled
    // again.
    scene.prefs().interactionRayMode = 0;
    scene.menu->SetActive(true);
    EXPECT_TRUE(scene.rayHint->gameObject().activeSelf());
}

TEST(UIStartup, ChangesApplyAtOnceAndAreNotSaved) {
    BodyTrackingSceneFixture scene;
    scene.tracking->SetConnectedTrackers(2);
    scene.world->Frame();
    LogCapture log;

    scene.startupMode->Pick(0);
    EXPECT_EQ(scene.prefs().bodyTrackMode, 0);
    ASSERT_FALSE(scene.tracking->modeChanges().empty());
    EXPECT_EQ(scene.tracking->modeChanges().back(), engine::xr::BodyTrackingMode::FullBodyLow);
    EXPECT_TRUE(log.Has(LogLevel::Info, "UIStartup.OnModeChanged: modeIdx = 0"));

    scene.startupHeight->Drag(168.4f);
    EXPECT_EQ(scene.prefs().height, 168.4f);
    EXPECT_EQ(scene.startupHeightText->text(), "168");

    ASSERT_TRUE(scene.continueButton->IsInteractable());
    scene.continueButton->Click();
    EXPECT_FALSE(scene.menu->activeSelf());
    ASSERT_EQ(scene.account->Pending(engine::xr::sim::FakeAccount::Request::SportsProfile), 1u);
    // A failed profile request does not hold the game back: it starts with the height from the
    // slider.
    scene.account->Fail(engine::xr::sim::FakeAccount::Request::SportsProfile, 1, "offline");
    scene.world->Frame();
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::PLAYING);
    // 168.4 / 175 is about 0.962, so the avatar is scaled by the dragged height and not by the
    // rounded label.
    EXPECT_FLOAT_EQ(scene.manager->avatarScale(), 168.4f / 175.0f);
    EXPECT_EQ(scene.store.StoredDocument(), "");
}

TEST(UIStartup, CalibrateHidesTheMenuButNotTheAvatar) {
    BodyTrackingSceneFixture scene;
    scene.StartPlaying();
    scene.menu->SetActive(true);
    scene.startup->OnDemoStart();
    EXPECT_FALSE(scene.menu->activeSelf());
    EXPECT_EQ(scene.tracking->calibrationLaunches(), 1);
    EXPECT_EQ(scene.manager->m_CurrentSceneState, State::CALIBRATING);
    // The avatar stays visible on this route even though the state is CALIBRATING.
    EXPECT_TRUE(scene.avatar->activeSelf());

    // Without the controller the menu still goes and the app still launches.
    scene.w().DestroyImmediate(scene.manager->gameObject());
    LogCapture log;
    scene.startup->OnContinue();
    scene.startup->OnDemoStart();
    // One launch more than before, although the manager that took part in the first one is gone.
    EXPECT_EQ(scene.tracking->calibrationLaunches(), 2);
    // OnContinue and OnDemoStart were called once each, which makes two errors.
    EXPECT_EQ(log.Count(LogLevel::Error, "there is no BodyTrackingManager"), 2u);
}

}  // namespace
}  // namespace teleop
