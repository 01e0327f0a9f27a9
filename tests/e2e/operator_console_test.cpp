#include "host/operator_console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "camera/shared_data_manager.hpp"
#include "engine/core/test_world.hpp"
#include "engine/xr/services.hpp"
#include "link/ui_robot_server.hpp"
#include "panels/weight_setting.hpp"
#include "scenes/scene_registry.hpp"

namespace teleop::host {
namespace {

// The full-body scene without the camera, its discovery on an ephemeral port of a
// loopback address of its own: no fixed port is bound.
struct ConsoleFixture {
    ConsoleFixture() {
        scenes::SceneSettings settings;
        settings.withCamera = false;
        settings.discoveryBindAddress = "127.0.79.1";
        settings.discoveryPort = 0;
        scenes::RegisterScenes(world.world(), settings);
        LaunchSharedDataManager();
        world->LoadSceneImmediate(scenes::kBodyTrackingScene);
        world.Frame();
        server = world->FindObjectOfType<UIRobotServer>();
        // A robot heard on the discovery port (the loopback address answers pings).
        server->ProcessReceivedData(R"({"data":{"robot_name":"arm","robot_ip":"127.0.79.2"}})");
    }
    ~ConsoleFixture() {
        world->Quit();
        engine::xr::Services::Reset();
    }

    OperatorConsole::Outcome Run(const std::string& line) { return console.Execute(line); }

    engine::TestWorld world;
    OperatorConsole console{world.world()};
    UIRobotServer* server = nullptr;
};

TEST(OperatorConsole, RefusesWhatTheOperatorCannotDo) {
    ConsoleFixture f;
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"jump", "unknown command jump (see help)"},
        {"press", "press needs a widget name (see help)"},
        {"press NoSuchButton", "no such widget: NoSuchButton (see `show`)"},
        {"press TeleportButton", "TeleportButton is disabled"},         // not connected yet
        {"press StopButton", "StopButton is hidden right now"},         // no diagnosis running
        {"press RobotList", "no such widget: RobotList (see `show`)"},  // not a button
        {"select RobotList 2", "RobotList has no entry 2"},
        {"select RobotList -1", "RobotList has no entry -1"},
        {"select RobotList arm/127.0.0.9", "RobotList has no entry arm/127.0.0.9"},
        {"toggle ConnectButton", "no such widget: ConnectButton (see `show`)"},
    };
    for (const Case& c : cases) {
        const auto outcome = f.Run(c.line);
        EXPECT_FALSE(outcome.ok) << c.line;
        EXPECT_FALSE(outcome.quit) << c.line;
        EXPECT_EQ(outcome.message, c.message) << c.line;
    }
    EXPECT_FALSE(f.server->IsConnected());
}

TEST(OperatorConsole, WorksThePanelsByWidgetName) {
    ConsoleFixture f;
    EXPECT_TRUE(f.Run("select RobotList arm/127.0.79.2").ok);
    EXPECT_TRUE(f.Run("PRESS connectbutton").ok);  // names and commands in any case
    EXPECT_TRUE(f.server->IsConnected());
    // Connected: the list is locked and the view shows the new captions.
    EXPECT_EQ(f.Run("select RobotList 0").message, "RobotList is locked");
    const std::string view = f.console.View();
    EXPECT_NE(view.find("connected (arm at 127.0.79.2)"), std::string::npos) << view;
    EXPECT_NE(view.find("ConnectButton \"断开连接\""), std::string::npos) << view;
    EXPECT_NE(view.find("TeleportButton \"遥操作\"\n"), std::string::npos) << view;
    EXPECT_NE(view.find("Bars        hidden"), std::string::npos) << view;

    auto* weights = f.world->FindObjectOfType<WeightSetting>();
    ASSERT_NE(weights, nullptr);
    const auto typed = f.Run("type WeightInput   2.5 ");
    EXPECT_TRUE(typed.ok);
    EXPECT_EQ(typed.message, "WeightInput reads \"2.5\"");
    EXPECT_EQ(weights->currentWeight(), 2.5f);
    EXPECT_TRUE(f.Run("type WeightInput heavy").ok);  // kept as typed, value unchanged
    EXPECT_EQ(weights->currentWeight(), 2.5f);

    EXPECT_TRUE(f.Run("press ConnectButton").ok);
    EXPECT_FALSE(f.server->IsConnected());
}

TEST(OperatorConsole, ShowHelpAndQuit) {
    ConsoleFixture f;
    EXPECT_TRUE(f.Run("").show);
    EXPECT_TRUE(f.Run("  show ").show);
    EXPECT_EQ(f.Run("help").message, OperatorConsole::HelpText());
    EXPECT_TRUE(f.Run("quit").quit);
    EXPECT_TRUE(f.Run("exit").quit);
    EXPECT_FALSE(f.Run("press ConnectButton now").quit);
}

}  // namespace
}  // namespace teleop::host
