#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery_panel.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "quiet_terminal.hpp"
#include "stderr_capture.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using Options = std::vector<std::string>;

constexpr double kDt = 0.125;  // exact in binary: one discovery pass per 8 frames

struct DiscoveryScene {
    explicit DiscoveryScene(int addressIndex)
        : panel(world.world(), DiscoveryAddress(addressIndex)) {
        world.Frame(kDt);  // the panel starts and listens
    }
    // One discovery pass.
    void Second() { world.RunFrames(8, kDt); }

    engine::TestWorld world;
    DiscoveryPanel panel;
};

TEST(Discovery, ListsEachRobotKeyOnceAndKeepsTheSelection) {
    LogCapture log;
    DiscoveryScene scene(1);
    DiscoveryPanel& panel = scene.panel;
    EXPECT_TRUE(log.Has(LogLevel::Info, "Started listening for broadcasts on port 8443"));
    EXPECT_EQ(panel.Options(), Options{"None"});
    EXPECT_FALSE(panel.teleport->interactable());
    EXPECT_EQ(panel.teleportText->text(), "遥操作");

    struct Step {
        std::string broadcast;
        Options expected;
    };
    const Step steps[] = {
        {DiscoveryPanel::Broadcast("alpha", "10.1.0.1"), {"None", "alpha/10.1.0.1"}},
        {DiscoveryPanel::Broadcast("alpha", "10.1.0.1"), {"None", "alpha/10.1.0.1"}},
        {DiscoveryPanel::Broadcast("alpha", "10.1.0.2"),
         {"None", "alpha/10.1.0.1", "alpha/10.1.0.2"}},
        // Other members are ignored; a missing name reads as empty.
        {R"({"id":7,"data":{"robot_ip":"10.1.0.3","extra":[1]}})",
         {"None", "alpha/10.1.0.1", "alpha/10.1.0.2", "/10.1.0.3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.broadcast);
        panel.Send(step.broadcast);
        scene.Second();
        EXPECT_EQ(panel.Options(), step.expected);
        EXPECT_EQ(panel.Selected(), "None");  // "None" stays selected
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            "Received broadcast data: " + engine::QuoteBounded(step.broadcast)));
    }
    EXPECT_EQ(log.Count("Added new robot: "), 3u);
    EXPECT_TRUE(log.Has(LogLevel::Info, "Added new robot: alpha/10.1.0.2"));

    panel.dropdown->Pick(2);
    EXPECT_TRUE(log.Has(LogLevel::Info, "Selected robot: alpha/10.1.0.2"));
    panel.Send(DiscoveryPanel::Broadcast("beta", "10.1.0.9"));
    scene.Second();
    EXPECT_EQ(panel.Options().size(), 5u);
    EXPECT_EQ(panel.Selected(), "alpha/10.1.0.2");
    EXPECT_EQ(panel.dropdown->shownText(), "alpha/10.1.0.2");
}

// The port takes datagrams from anyone: each bad one costs one error line and
// leaves the list as it was; the next good one is taken as usual.
TEST(Discovery, DropsMalformedHugeAndDeepBroadcasts) {
    LogCapture log;
    DiscoveryScene scene(2);
    DiscoveryPanel& panel = scene.panel;
    const std::string deep =
        "{\"data\":{\"robot_name\":" + std::string(20, '[') + std::string(20, ']') + "}}";
    const std::string huge = DiscoveryPanel::Broadcast(std::string(5000, 'x'), "10.2.0.1");
    const std::string bad[] = {
        "",
        "not json",
        "[1,2,3]",
        R"({"data":5})",
        R"({"robot":{"robot_name":"a","robot_ip":"10.2.0.1"}})",
        R"({"data":{"robot_name":"a","robot_ip":"10.2.0.1"})",
        std::string("{\"data\":{}}\0garbage", 19),
        deep,
        huge,
    };
    std::size_t errors = 0;
    for (const std::string& datagram : bad) {
        SCOPED_TRACE(datagram.substr(0, 60));
        panel.Send(datagram);
        scene.Second();
        EXPECT_EQ(log.Count(LogLevel::Error, "Error processing received data: "), ++errors);
        EXPECT_EQ(panel.Options(), Options{"None"});
    }
    EXPECT_EQ(log.Count("Received broadcast data: "), errors);

    panel.Send(DiscoveryPanel::Broadcast("alpha", "10.2.0.1"));
    scene.Second();
    EXPECT_EQ(panel.Options(), (Options{"None", "alpha/10.2.0.1"}));
}

// A name in a legacy encoding (GBK here) still lists its robot, with U+FFFD for
// the bytes that are not UTF-8.
TEST(Discovery, ABroadcastThatIsNotUtf8IsListedWithReplacementCharacters) {
    LogCapture log;
    DiscoveryScene scene(5);
    DiscoveryPanel& panel = scene.panel;
    panel.Send(DiscoveryPanel::Broadcast("\xBB\xFA\xC6\xF7-1", "10.5.0.1"));
    scene.Second();
    const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD-1/10.5.0.1";
    EXPECT_EQ(panel.Options(), (Options{"None", replaced}));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Added new robot: " + replaced));
    EXPECT_EQ(log.Count(LogLevel::Error, ""), 0u);
}

// Several robots (or a flood) on the port: each pass takes everything waiting, up
// to a bound, so a new robot is listed within a second.
TEST(Discovery, EachPassTakesAllWaitingBroadcastsUpToTheBound) {
    DiscoveryScene scene(3);
    DiscoveryPanel& panel = scene.panel;
    for (int i = 0; i < 10; ++i)
        panel.Send(DiscoveryPanel::Broadcast("r" + std::to_string(i), "10.3.0.1"));
    scene.Second();
    EXPECT_EQ(panel.Options().size(), 11u);
    EXPECT_EQ(panel.Options().back(), "r9/10.3.0.1");

    // Empty datagrams in front of a robot: more than one pass takes.
    constexpr std::size_t kBound = UIRobotServer::kMaxBroadcastsPerPass;
    for (std::size_t i = 0; i < kBound; ++i) panel.Send("");
    panel.Send(DiscoveryPanel::Broadcast("late", "10.3.0.2"));
    scene.Second();
    EXPECT_EQ(panel.Options().size(), 11u) << "the bound leaves the rest for the next pass";
    scene.Second();
    EXPECT_EQ(panel.Options().back(), "late/10.3.0.2");
}

// A flood of distinct names fills the list only to its cap; the selected robot
// stays listed and selected, and the dropped names cost few lines.
TEST(Discovery, TheListIsCappedAndKeepsTheSelectedRobot) {
    LogCapture log;
    DiscoveryScene scene(6);
    DiscoveryPanel& panel = scene.panel;
    constexpr std::size_t kCap = UIRobotServer::kMaxRobots;
    for (std::size_t i = 0; i < 3; ++i)
        panel.Send(DiscoveryPanel::Broadcast("r" + std::to_string(i), "10.6.0.1"));
    scene.Second();
    panel.dropdown->Pick(2);
    ASSERT_EQ(panel.Selected(), "r1/10.6.0.1");
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < 40; ++i)
            panel.Send(DiscoveryPanel::Broadcast("f" + std::to_string(round * 40 + i), "10.6.0.2"));
        scene.Second();
    }
    EXPECT_EQ(panel.Options().size(), 1 + kCap);
    EXPECT_EQ(panel.server->RobotKeys().size(), kCap);
    EXPECT_EQ(panel.Selected(), "r1/10.6.0.1");
    EXPECT_EQ(panel.Options()[2], "r1/10.6.0.1");
    EXPECT_EQ(log.Count("Added new robot: "), kCap);
    const std::size_t warnings = log.Count(LogLevel::Warning, "Robot list full (64 robots)");
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, 3u) << "one a second at most";
    panel.connect->Click();
    EXPECT_EQ(panel.server->GetCurrentRobotInfo()->robot_name, "r1");
}

// Lines one sender causes are bounded per second, then summed up in one line.
TEST(Discovery, LinesOfOneSenderAreRateLimited) {
    LogCapture log;
    DiscoveryScene scene(7);
    DiscoveryPanel& panel = scene.panel;
    for (int i = 0; i < 60; ++i) panel.Send("not json");
    scene.Second();
    constexpr auto kLimit = static_cast<std::size_t>(UIRobotServer::kDiscoveryLinesPerSecond);
    const std::size_t errors = log.Count(LogLevel::Error, "Error processing received data: ");
    EXPECT_GE(errors, kLimit);
    EXPECT_LE(errors, 2 * kLimit);
    EXPECT_LE(log.Count(LogLevel::Info, "Received broadcast data: "), 2 * kLimit);
}

TEST(Discovery, APortInUseLeavesDiscoveryOffAndDestroyReleasesIt) {
    LogCapture log;
    DiscoveryScene scene(4);
    teleop::testing::QuietTerminal quiet;
    teleop::testing::StderrCapture terminal;
    DiscoveryPanel second(scene.world.world(), DiscoveryAddress(4));
    scene.world.Frame(kDt);
    EXPECT_EQ(log.Count(LogLevel::Error, "Failed to start broadcast listener: "), 1u);
    EXPECT_NE(terminal.Text().find("Failed to start broadcast listener: "), std::string::npos)
        << "the operator is told why the list stays empty";
    EXPECT_FALSE(second.server->IsListening());
    EXPECT_TRUE(scene.panel.server->IsListening());

    scene.panel.Send(DiscoveryPanel::Broadcast("alpha", "10.4.0.1"));
    scene.Second();
    EXPECT_EQ(second.Options(), Options{"None"});
    second.connect->Click();  // nothing to connect to
    EXPECT_FALSE(second.server->IsConnected());

    // Destroying the panel closes its socket: the port is free again.
    scene.world->DestroyImmediate(*scene.panel.object);
    DiscoveryPanel third(scene.world.world(), DiscoveryAddress(4));
    scene.world.Frame(kDt);
    EXPECT_TRUE(third.server->IsListening());
}

}  // namespace
}  // namespace teleop::test
