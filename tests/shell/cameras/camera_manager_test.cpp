/*
 * Checks how the camera manager turns a stand mode and the dance game's running flag into a view:
 * which cameras are active, whether their follows run, and how the screen texture is mapped. A
 * scene is built with the mode already stored, then driven by direct calls, by clicks on the game
 * panel, or through the dance pad game manager, whose start and stop arrive as events. In mode 0
 * the flag picks between the mirrored front view and the plain back view; modes 1, 4 and 7 keep
 * their view when it changes.
 */
#include "shell/cameras/camera_manager.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dance_pads_manager_fixture.hpp"
#include "engine/render/camera.hpp"
#include "shell/common/snap_follow.hpp"
#include "shell/stepping_game/events.hpp"

namespace teleop {
namespace {

using engine::Rect;
using Mode = CameraStandMode;

// The negative width makes u run from 0 down to -1, so the image is drawn flipped left to right.
const Rect kMirrored{0.0f, 0.0f, -1.0f, 1.0f};
const Rect kPlain{0.0f, 0.0f, 1.0f, 1.0f};

// Front and back cameras with their follows, the screen, the manager and the mini game,
// in a scene whose stored stand mode is `stored`.
struct MirrorFixture {
    explicit MirrorFixture(std::int32_t stored = 0) {
        // Has to be stored before the scene is built, because the manager takes its starting mode
        // from this setting.
        PlayerPrefManager::Instance()->PlayerPrefData.cameraStandMode = stored;
        game.world->Build([&] {
            engine::SceneObject& operatorObject = game.world->CreateObject("Operator");
            front = &MakeCamera("FrontCamera", operatorObject);
            back = &MakeCamera("BackCamera", operatorObject);
            screen = &game.world->CreateObject("Screen").AddComponent<engine::RawImage>();
            // Equal to neither kMirrored nor kPlain, so a test can tell a screen the manager has
            // written from one it has left alone, as in mode 7.
            screen->uvRect = Rect(0.2f, 0.2f, 0.5f, 0.5f);
            manager = &game.world->CreateObject("Mirror").AddComponent<CameraManager>();
            manager->frontCamera = front;
            manager->backCamera = back;
            manager->screen = screen;
        });
        game.world.Frame();
    }
    engine::SceneObject& MakeCamera(const char* name, engine::SceneObject& target) {
        engine::SceneObject& object = game.world->CreateObject(name);
        object.AddComponent<engine::Camera>();
        object.AddComponent<SnapFollow>().m_Target = &target.transform();
        return object;
    }
    static SnapFollow& Follow(engine::SceneObject* camera) {
        return *camera->GetComponent<SnapFollow>();
    }

    DanceGameFixture game;
    engine::SceneObject* front = nullptr;
    engine::SceneObject* back = nullptr;
    engine::RawImage* screen = nullptr;
    CameraManager* manager = nullptr;
};

TEST(CameraManager, EachModeSetsCamerasFollowsAndMirroring) {
    struct Case {
        std::int32_t mode;
        bool gamePlaying;
        bool backActive;
        std::optional<bool> frontFollow;  // none: left as it was
        std::optional<bool> backFollow;
        std::optional<Rect> uv;  // none: left as it was
    };
    // The game flag decides in mode 0: stopped gives the mirrored view with the back camera off,
    // running gives the plain view with it on. The values 7 and -1 still switch the front camera
    // on and the back one off, but leave follows and mapping untouched.
    const std::vector<Case> cases = {
        {0, false, false, false, false, kMirrored},
        {0, true, true, false, false, kPlain},
        {1, false, false, false, std::nullopt, kMirrored},
        {2, false, true, std::nullopt, false, kPlain},
        {3, false, false, true, std::nullopt, kMirrored},
        {4, true, true, std::nullopt, true, kPlain},
        {7, false, false, std::nullopt, std::nullopt, std::nullopt},
        {-1, true, false, std::nullopt, std::nullopt, std::nullopt},
    };
    MirrorFixture f;
    for (const Case& c : cases) {
        // Both starting values are tried because one alone could hide an error: a follow expected
        // to be left as it was would also pass if it were forced to that same value.
        for (const bool followsBefore : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << c.mode << ", follows before " << followsBefore);
            // The handlers run before the state below is set up, since in mode 0 they change the
            // cameras and the mapping themselves and would overwrite it.
            if (c.gamePlaying) {
                f.manager->OnDanceGameStart();
            } else {
                f.manager->OnDanceGameStop();
            }
            f.front->SetActive(false);
            // Starts as the opposite of the expected result, so a call that changes nothing fails
            // the check.
            f.back->SetActive(!c.backActive);
            MirrorFixture::Follow(f.front).setEnabled(followsBefore);
            MirrorFixture::Follow(f.back).setEnabled(followsBefore);
            const Rect uvBefore(0.1f, 0.2f, 0.3f, 0.4f);
            f.screen->uvRect = uvBefore;

            f.manager->SetCameraStandType(c.mode);

            EXPECT_EQ(f.manager->curCameraStandMode(), static_cast<Mode>(c.mode));
            EXPECT_TRUE(f.front->activeSelf());
            EXPECT_EQ(f.back->activeSelf(), c.backActive);
            EXPECT_EQ(MirrorFixture::Follow(f.front).enabled(),
                      c.frontFollow.value_or(followsBefore));
            EXPECT_EQ(MirrorFixture::Follow(f.back).enabled(),
                      c.backFollow.value_or(followsBefore));
            EXPECT_EQ(f.screen->uvRect, c.uv.value_or(uvBefore));
        }
    }
}

TEST(CameraManager, AutoModeSwitchesToTheBackCameraWhileTheGameRuns) {
    MirrorFixture f;
    EXPECT_EQ(CameraManager::Instance(), f.manager);
    EXPECT_FALSE(f.back->activeSelf());
    EXPECT_EQ(f.screen->uvRect, kMirrored);

    f.game.panel->GameStart->Click();
    EXPECT_TRUE(f.manager->isDanceGamePlaying());
    EXPECT_TRUE(f.back->activeSelf());
    EXPECT_EQ(f.screen->uvRect, kPlain);

    f.game.panel->GamePause->Click();  // no event: the game flag stays
    EXPECT_TRUE(f.back->activeSelf());

    f.game.panel->GameStop->Click();
    EXPECT_FALSE(f.manager->isDanceGamePlaying());
    EXPECT_FALSE(f.back->activeSelf());
    EXPECT_EQ(f.screen->uvRect, kMirrored);
}

TEST(CameraManager, OtherModesOnlyTrackTheGameFlag) {
    struct Case {
        std::int32_t stored;
        bool backActive;
        Rect uv;
    };
    const std::vector<Case> cases = {
        {4, true, kPlain}, {1, false, kMirrored}, {7, false, Rect(0.2f, 0.2f, 0.5f, 0.5f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MirrorFixture f(c.stored);
        EXPECT_EQ(f.manager->curCameraStandMode(), static_cast<Mode>(c.stored));
        for (const bool playing : {true, false}) {
            if (playing) {
                f.game.manager->OnStartDancePadGame();
            } else {
                f.game.manager->OnStopDancePadGame();
            }
            EXPECT_EQ(f.manager->isDanceGamePlaying(), playing);
            EXPECT_EQ(f.back->activeSelf(), c.backActive);
            EXPECT_EQ(f.screen->uvRect, c.uv);
        }
    }
}

TEST(CameraManager, DestroyedManagerLeavesInstanceAndTheGameEvents) {
    MirrorFixture f;
    // Taken while the manager is still subscribed and compared as a difference, so other listeners
    // on these shared events don't matter.
    const std::size_t starts = Events::DanceGameStart.ListenerCount();
    const std::size_t stops = Events::DanceGameStop.ListenerCount();
    f.game.world->Destroy(f.manager->gameObject());
    f.game.world.Frame();
    EXPECT_EQ(CameraManager::Instance(), nullptr);
    EXPECT_EQ(Events::DanceGameStart.ListenerCount(), starts - 1);
    EXPECT_EQ(Events::DanceGameStop.ListenerCount(), stops - 1);
    f.game.manager->OnStartDancePadGame();  // reaches no destroyed manager
    // In mode 0 a game start would switch the back camera on, so its staying off shows that no
    // handler ran.
    EXPECT_FALSE(f.back->activeSelf());
}

TEST(CameraManager, MissingSceneReferencesAreSkipped) {
    PlayerPrefStoreFixture settings;
    engine::TestWorld world;
    auto& manager = world->CreateObject("Mirror").AddComponent<CameraManager>();
    world.Frame();
    // Neither cameras nor screen are assigned. The loop passes by not crashing, and covers modes 0
    // to 4 plus a value on either side.
    for (std::int32_t mode = -1; mode <= 5; ++mode) manager.SetCameraStandType(mode);
    manager.OnDanceGameStart();
    EXPECT_TRUE(manager.isDanceGamePlaying());
}

}  // namespace
}  // namespace teleop
