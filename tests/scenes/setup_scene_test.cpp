/*
 * Clicks each of the setup menu's two scene buttons in turn and follows the change from menu to
 * overlay to target scene. Each case builds its own preference store and world and resets the
 * global services at the end, so the second case starts without state from the first. The world's
 * clock moves only when the test advances it, which lets the overlay be checked before the new
 * scene takes over.
 */
#include "scenes/setup_scene.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"
#include "engine/xr/services.hpp"
#include "overlays/cube_loading.hpp"
#include "scenes/scene_registry.hpp"
#include "shell/startup/set_up.hpp"
#include "tests/scenes/scene_test_support.hpp"
#include "tests/shell/player_pref_manager_fixture.hpp"

namespace teleop::scenes {
namespace {

// The menu turns see-through on; each button shows the loading overlay over the menu
// and then lands in its scene.
TEST(SetupScene, EachButtonLoadsItsSceneBehindTheOverlay) {
    testing::InPrivateNetwork([] {
        struct Case {
            // A pointer to member lets one loop body click either button: menu->*c.button picks
            // the field named by the case.
            engine::Ref<engine::Button> teleop::SetUp::*button;
            const char* scene;
            const char* message;
        };
        for (const Case c :
             {Case{&teleop::SetUp::halfBodyTrackingButton, kHalfScene, "正在加载半身追踪场景..."},
              Case{&teleop::SetUp::fullBodyTrackingButton, kBodyTrackingScene,
                   "正在加载全身追踪场景..."}}) {
            SCOPED_TRACE(c.scene);
            PlayerPrefStoreFixture prefs;
            {
                engine::TestWorld world;
                // The operator reads time through a pointer to this world's clock, so it has to be
                // installed after the world exists and not be asked for the time once the world is
                // gone.
                testing::InstallWalkingOperator(world);
                SceneSettings settings;
                settings.withCamera = false;
                RegisterScenes(world.world(), settings);
                // Starting from off means that the value read after the load must come from the
                // scene itself.
                engine::xr::Services::Display().SetVideoSeeThrough(false);
                world->LoadSceneImmediate(kSetupScene);
                world.Frame();
                EXPECT_TRUE(engine::xr::Services::Display().VideoSeeThrough());

                auto* menu = world->FindObjectOfType<teleop::SetUp>();
                ASSERT_TRUE(menu && (menu->*c.button) && menu->loadingComponent);
                // Belongs to the menu's scene, so it is used only up to the point where that scene
                // is replaced.
                CubeLoading& loading = *menu->loadingComponent;
                EXPECT_FALSE(loading.IsVisible());
                (menu->*c.button)->Click();
                // One frame is enough to show the overlay but not to change scene, so both can be
                // checked in the same state.
                world.Frame();
                EXPECT_TRUE(loading.IsVisible());
                ASSERT_TRUE(loading.loadingText);
                EXPECT_EQ(loading.loadingText->text(), c.message);
                // The overlay covers the menu's panels.
                ASSERT_TRUE(loading.componentsToHide && loading.componentsToHide->size() == 1);
                EXPECT_FALSE(loading.componentsToHide->front()->activeSelf());
                EXPECT_EQ(world->activeScene()->name(), kSetupScene);

                // One second on the world's clock lets the load finish. That no SetUp is found
                // afterwards shows the menu's scene was replaced, not added to.
                world.RunFor(1.0);
                ASSERT_NE(world->activeScene(), nullptr);
                EXPECT_EQ(world->activeScene()->name(), c.scene);
                EXPECT_EQ(world->FindObjectOfType<teleop::SetUp>(), nullptr);
                world->Quit();
            }
            engine::xr::Services::Reset();
        }
    });
}

}  // namespace
}  // namespace teleop::scenes
