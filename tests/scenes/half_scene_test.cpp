/*
 * Loads the registered half-body scene into a test world, works its connection panel by hand and
 * checks what a simulated robot receives. The robot, the log capture and the preference store are
 * created before the world and so outlive it. After the streaming checks the same world loads the
 * scene a second time, to show that the first load leaves nothing behind that stops the avatar.
 */
#include "scenes/half_scene.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/xr/services.hpp"
#include "link/ui_robot_server.hpp"
#include "robot-sim/robot_sim.hpp"
#include "scenes/scene_registry.hpp"
#include "shell/action_avatar.hpp"
#include "shell/panels/player.hpp"
#include "tests/scenes/scene_test_support.hpp"
#include "tests/shell/player_pref_manager_fixture.hpp"

namespace teleop::scenes {
namespace {

// The avatar comes from the simulated services, the rays show in mode 1, teleoperation
// sends the bridge's twelve upper-body poses each frame, and the scene reloads cleanly.
TEST(HalfScene, LoadsTheAvatarAndStreamsWhileTeleoperating) {
    testing::InPrivateNetwork([] {
        engine::LogCapture log;
        PlayerPrefStoreFixture prefs;
        robot_sim::RobotSim robot("127.0.77.201");
        {
            engine::TestWorld world;
            SceneSettings settings;
            settings.withCamera = false;
            settings.discoveryBindAddress = "127.0.77.200";
            RegisterScenes(world.world(), settings);
            world->LoadSceneImmediate(kHalfScene);
            world.RunFrames(10);

            auto* bridge = world->FindObjectOfType<ActionAvatar>();
            ASSERT_NE(bridge, nullptr);
            EXPECT_TRUE(bridge->isAvatarLoaded());
            // One cube per skeleton transform, counting the level-of-detail root: 14 bones and the
            // root give 15.
            EXPECT_EQ(bridge->boneCubes().size(), 15u);
            auto* player = world->FindObjectOfType<Player>();
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->curRayMode(), 1);

            auto* server = world->FindObjectOfType<UIRobotServer>();
            ASSERT_NE(server, nullptr);
            // The announcement goes straight into the panel, so the test waits for no broadcast.
            // Its robot_ip has to match the address given to RobotSim above, or the messages
            // awaited below would go elsewhere.
            server->ProcessReceivedData(R"({"data":{"robot_name":"R","robot_ip":"127.0.77.201"}})");
            server->robotListDropdown->Pick(1);
            server->connectButton->Click();
            server->teleportButton->Click();
            world.RunFrames(5);
            // Five frames at one message each. The messages cross a socket, so the robot may see
            // them later than the frames that sent them.
            ASSERT_TRUE(robot.WaitForCount(5));
            for (const auto& message : robot.Messages()) {
                EXPECT_EQ(message->upper_body().upper_body_size(), 12);
            }
            EXPECT_TRUE(log.Contains("[UIRobotServer] BodyTrackerSampler not found"));
            // Has to run before the log is cleared below, since it searches the lines gathered
            // since the start.
            for (const auto& line : log.Lines()) {
                EXPECT_EQ(line.text.find("sim-access-token"), std::string::npos) << line.text;
            }

            // Clearing first limits the check for exceptions to the reload.
            log.Clear();
            world->LoadScene(kHalfScene);
            world.RunFrames(10);
            EXPECT_FALSE(log.Contains("Exception"));
            auto* reloaded = world->FindObjectOfType<ActionAvatar>();
            ASSERT_NE(reloaded, nullptr);
            EXPECT_TRUE(reloaded->isAvatarLoaded());
        }
        // The services are global, so they are reset once the world that used them has gone.
        engine::xr::Services::Reset();
    });
}

}  // namespace
}  // namespace teleop::scenes
