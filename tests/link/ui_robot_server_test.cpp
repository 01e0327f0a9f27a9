/*
 * Drives the connection panel against simulated robots on loopback addresses, from a robot's
 * broadcast to the datagrams that reach it. A test announces a robot, runs frames until the panel
 * lists it, picks it and clicks connect and then teleport. Scene time moves in fixed steps while
 * the sender and the sockets run in real time, so waits for datagrams mix frames with short
 * sleeps. The scene fixture notes for each link change whether the sender was running at that
 * moment, and this is how start and teardown order are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery_panel.hpp"
#include "engine/io/log.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/high_frequency_sampler.hpp"
#include "link/ping_color_monitor.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "quiet_terminal.hpp"
#include "robot-sim/robot_sim.hpp"
#include "sampler_scene.hpp"

namespace teleop::test {
namespace {

using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;

// Robots of these tests: third octet 6 keeps them apart from the other link tests.
std::string RobotAddress(int n) {
    return "127.0.6." + std::to_string(n);
}

// Pings that never answer: these tests watch the panel, not the link quality.
class SilentPing : public PingColorMonitor::PendingPing {
  public:
    bool isDone() const override { return false; }
    int time() const override { return -1; }
};

// The full-body scene with the connection panel, its ping indicator and the bars;
// robots on loopback addresses of their own.
struct RoadScene {
    // The two references are handed to the server through the panel's setup callback, so the ping
    // indicator and the bars must exist before the panel is built. The first frame is turned off
    // in the avatar's options and run at the end of this constructor instead, when everything is
    // wired.
    explicit RoadScene(int discoveryIndex, bool realPing = false)
        : avatar({.calibrated = true, .runFirstFrame = false, .configure = {}}),
          controllers(std::make_shared<engine::xr::sim::SimControllers>(
              engine::xr::sim::SimControllers::Motion::Still)) {
        engine::xr::Services::Install(controllers);
        TrackerJointArray joints = SamplerScene::SampleJoints();
        joints[7].action = 4;  // left toe on the ground, right foot lifted
        avatar.tracking->SetJoints(joints);

        engine::World& world = avatar.World();
        engine::SceneObject& indicator = world.CreateObject("PingIndicator");
        indicator.AddComponent<engine::MeshRenderer>().setSharedMaterial(
            std::make_shared<engine::Material>(engine::Shader::Find("Lit")));
        ping = &indicator.AddComponent<PingColorMonitor>();
        if (!realPing) {
            // With this factory a ping stays pending for good, so no answer or timeout of a real
            // one can disturb a test.
            ping->SetPingFactory([](const std::string&) { return std::make_unique<SilentPing>(); });
        }
        barsObject = &world.CreateObject("EnergyBars");
        bars = &barsObject->AddComponent<EnergyBarManager>();
        panel.emplace(world, DiscoveryAddress(discoveryIndex), [this](UIRobotServer& server) {
            server.pingColorMonitor = ping;
            server.energyBarManager = bars;
        });
        // Runs inside the change event itself, so it captures the sender's state at that moment
        // and not after the click has finished. A scene that has no sender yet counts as not
        // running.
        server().OnUDPClientChanged.AddListener([this](BodyTrackingUDPClient* link) {
            changes.push_back(link);
            auto* sender = avatar.sampler->highFrequencySampler();
            senderRunningAtChange.push_back(sender != nullptr && sender->IsRunning());
        });
        Frame();
    }

    UIRobotServer& server() { return *panel->server; }
    void Frame() { avatar.Frame(1.0 / 64.0); }
    void Second() {
        // 64 steps of 1/64 s make exactly one second of scene time, since 1/64 has no rounding
        // error in binary. Hardly any real time need pass.
        for (int i = 0; i < 64; ++i) Frame();
    }
    // Frames (with real time for the threads) until `done`; false after `limit`.
    bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // The limit is measured on the real clock, because the condition usually waits for
        // datagrams from another thread. A frame runs before the condition is tested, so even a
        // condition that already holds costs one frame.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Announces a robot and selects it in the dropdown.
    void Discover(const std::string& name, const std::string& ip) {
        // The broadcast has to travel through a socket and be read by the panel in a later frame,
        // so the options are looked at after a second of frames.
        panel->Send(DiscoveryPanel::Broadcast(name, ip));
        Second();
        const auto options = panel->Options();
        const auto found = std::find(options.begin(), options.end(), name + "/" + ip);
        // A fatal assertion returns from this helper alone, before the pick, and leaves the
        // dropdown's selection as it was. The calling test is not ended by it.
        ASSERT_NE(found, options.end());
        panel->dropdown->Pick(static_cast<int>(found - options.begin()));
    }
    // Call this only when the avatar's sampler has made its sender, because the pointer is
    // dereferenced without a test.
    HighFrequencySampler& sender() { return *avatar.sampler->highFrequencySampler(); }

    SamplerScene avatar;
    std::shared_ptr<engine::xr::sim::SimControllers> controllers;
    PingColorMonitor* ping = nullptr;
    engine::SceneObject* barsObject = nullptr;
    EnergyBarManager* bars = nullptr;
    std::optional<DiscoveryPanel> panel;
    std::vector<BodyTrackingUDPClient*> changes;
    std::vector<bool> senderRunningAtChange;
};

// Counts the body messages alone. The robot's own count also includes other datagrams, so it grows
// faster than this one.
std::size_t FullBodyCount(const robot_sim::RobotSim& robot) {
    std::size_t count = 0;
    for (const auto& message : robot.Messages()) count += message->has_full_body() ? 1 : 0;
    return count;
}

TEST(UIRobotServerRoad, ConnectTeleoperateStopAndDisconnectAgainstTheRobot) {
    LogCapture log;
    robot_sim::RobotSim robotA(RobotAddress(1));
    robot_sim::RobotSim robotB(RobotAddress(2));
    // The tests here use different discovery indexes, 11 to 14, and different robot addresses, so
    // one test's broadcast or late datagram does not turn up in another.
    RoadScene scene(11);
    UIRobotServer& server = scene.server();
    DiscoveryPanel& panel = *scene.panel;
    EXPECT_FALSE(scene.ping->gameObject().activeSelf());

    // Disconnected: neither button does anything.
    server.OnTeleportClick();
    panel.connect->Click();  // "None" selected
    EXPECT_FALSE(server.IsConnected());
    EXPECT_FALSE(server.IsTeleporting());

    scene.Discover("A", robotA.address());
    panel.connect->Click();
    ASSERT_TRUE(server.IsConnected());
    EXPECT_EQ(server.GetCurrentRobotInfo()->robot_ip, robotA.address());
    EXPECT_EQ(panel.connectText->text(), "断开连接");
    EXPECT_FALSE(panel.dropdown->interactable());
    EXPECT_TRUE(panel.teleport->interactable());
    EXPECT_TRUE(scene.ping->gameObject().activeSelf());
    EXPECT_EQ(scene.ping->connectedDeviceIP(), robotA.address());
    EXPECT_TRUE(log.Has(LogLevel::Info, "Connected to robot: A"));
    EXPECT_EQ(server.GetUDPClient(), nullptr);  // connecting opens no socket

    // The first start creates the link and the 100 Hz stream begins.
    panel.teleport->Click();
    EXPECT_EQ(panel.teleportText->text(), "结束遥操作");
    // Kept to compare identities: a stop and restart must give back this same link, and a
    // disconnect must end it.
    BodyTrackingUDPClient* link = server.GetUDPClient();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(scene.changes, std::vector<BodyTrackingUDPClient*>{link});
    EXPECT_TRUE(scene.sender().IsRunning());
    EXPECT_TRUE(log.Has(LogLevel::Info, "Started teleporting to robot: A at " + robotA.address()));
    ASSERT_TRUE(scene.FramesUntil([&] { return FullBodyCount(robotA) >= 10; }));

    const auto received = robotA.Received();
    std::set<std::uint16_t> ports;
    // The wait for ten body messages guarantees that the list is not empty. The lowest id is
    // searched for, so the check does not depend on which datagram was stored first.
    std::int64_t lowestId = received.front().message->header().id();
    for (const auto& datagram : received) {
        ports.insert(datagram.from.port);
        ASSERT_NE(datagram.message, nullptr);
        lowestId = std::min(lowestId, datagram.message->header().id());
    }
    // A set with one entry means that all the datagrams left through the link's single socket,
    // whichever kind they were.
    EXPECT_EQ(ports, std::set<std::uint16_t>{static_cast<std::uint16_t>(link->GetLocalPort())});
    EXPECT_EQ(lowestId, 1);
    const auto messages = robotA.Messages();
    const auto body = std::find_if(messages.begin(), messages.end(),
                                   [](const auto& m) { return m->has_full_body(); });
    // The search result is dereferenced without an end check, which relies on the earlier wait
    // having seen full-body messages.
    ASSERT_EQ((*body)->full_body().full_body_size(), 25);
    // Index 24 is the last of the 25 entries and carries the foot contacts in its position. Joint
    // 7's action, set to 4 by the fixture, arrives here as pos_x 1, and the lifted foot as pos_y
    // 0.
    const Pose& contact = (*body)->full_body().full_body(24);
    EXPECT_EQ(contact.pos_x(), 1.0);  // left foot down
    EXPECT_EQ(contact.pos_y(), 0.0);
    EXPECT_EQ(contact.rot_qw(), 0.0);

    // Stop keeps the link; starting again reuses it without an event.
    panel.teleport->Click();
    EXPECT_FALSE(server.IsTeleporting());
    EXPECT_FALSE(scene.sender().IsRunning());
    EXPECT_EQ(panel.teleportText->text(), "遥操作");
    EXPECT_TRUE(log.Has(LogLevel::Info, "Stopped teleporting to robot: A"));
    EXPECT_EQ(server.GetUDPClient(), link);
    const std::size_t afterStop = robotA.Count();
    // At 100 Hz a sender that was still running would tick about five times in 50 ms, so an
    // unchanged count shows that it has stopped.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(robotA.Count(), afterStop);
    panel.teleport->Click();
    EXPECT_EQ(server.GetUDPClient(), link);
    EXPECT_EQ(scene.changes.size(), 1u);
    // At least five new datagrams must arrive, so the restarted stream is seen to go on and not
    // just to send once.
    ASSERT_TRUE(scene.FramesUntil([&] { return robotA.Count() > afterStop + 4; }));

    // Disconnect while teleoperating: the sender stops before the link goes.
    const std::size_t hiddenBefore = log.Count("[EnergyBarManager] EnergyBarManager hidden");
    panel.connect->Click();
    EXPECT_FALSE(server.IsConnected());
    EXPECT_FALSE(server.IsTeleporting());
    EXPECT_FALSE(scene.sender().IsRunning());
    EXPECT_EQ(server.GetUDPClient(), nullptr);
    // The old link is gone by now, and its pointer serves for comparison only. Starting, stopping
    // and restarting added no entry between the two.
    EXPECT_EQ(scene.changes, (std::vector<BodyTrackingUDPClient*>{link, nullptr}));
    // The link is announced before sampling starts, and gone only once it stopped.
    EXPECT_EQ(scene.senderRunningAtChange, (std::vector<bool>{false, false}));
    EXPECT_FALSE(scene.ping->gameObject().activeSelf());
    EXPECT_FALSE(scene.barsObject->activeSelf());
    EXPECT_EQ(log.Count("[EnergyBarManager] EnergyBarManager hidden"), hiddenBefore + 1);
    EXPECT_EQ(panel.connectText->text(), "连接");
    EXPECT_EQ(panel.teleportText->text(), "遥操作");
    EXPECT_TRUE(panel.dropdown->interactable());
    EXPECT_FALSE(panel.teleport->interactable());
    EXPECT_TRUE(log.Has(LogLevel::Info, "Disconnected from robot"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[UIRobotServer] High frequency sampling stopped"));

    // Robot B: a fresh link to B's address, counting ids from 1 again.
    const std::size_t countA = robotA.Count();
    scene.Discover("B", robotB.address());
    panel.connect->Click();
    panel.teleport->Click();
    BodyTrackingUDPClient* second = server.GetUDPClient();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(scene.FramesUntil([&] { return robotB.Count() >= 4; }));
    // Starting from the largest value lets the first id replace it. If no message were read, it
    // would stay and the check for 1 would fail.
    std::int64_t lowestB = INT64_MAX;
    for (const auto& message : robotB.Messages())
        lowestB = std::min(lowestB, message->header().id());
    EXPECT_EQ(lowestB, 1);
    EXPECT_EQ(robotA.Count(), countA);
    // Disconnecting stops the sender while the scene and both robots still exist.
    panel.connect->Click();
}

using teleop::testing::QuietTerminal;

// The link sends over IPv4 to a dotted address and looks no name up. A robot whose
// broadcast gives anything else stays listed, but connecting to it is refused in one
// line on the terminal: the panel never shows a link that cannot send. A robot with
// a good address connects and teleoperates after that as before.
TEST(UIRobotServerRoad, ARobotAddressTheLinkCannotSendToIsRefusedAtConnect) {
    QuietTerminal quiet;
    LogCapture log;
    RoadScene scene(12);
    UIRobotServer& server = scene.server();
    DiscoveryPanel& panel = *scene.panel;
    const char* const addresses[] = {"10.0.0.1x",  "10.0.0.1; reboot", "010.0.0.1", "::1",
                                     "fe80::1%lo", "robot.local",      "localhost", ""};
    int n = 0;
    for (const std::string address : addresses) {
        const std::string name = "bad" + std::to_string(n++);
        scene.Discover(name, address);
        // Cleared after discovery, so the counts below cover this address's clicks and nothing
        // from earlier rounds.
        log.Clear();
        ::testing::internal::CaptureStderr();
        panel.connect->Click();
        // The teleport click follows a refused connect and must do nothing. The second of frames
        // after it gives a delayed message or send the chance to show up in the capture.
        panel.teleport->Click();
        scene.Second();
        const std::string terminal = ::testing::internal::GetCapturedStderr();

        // Comparing the whole text proves that there is exactly one line, with nothing added by
        // the teleport click. The address comes from a broadcast and is printed through the
        // quoting helper, so the expected text uses it as well.
        EXPECT_EQ(terminal, "teleop-operator: Cannot connect to robot " + name + ": its address " +
                                engine::QuoteBounded(address) + " is not an IPv4 address\n");
        EXPECT_FALSE(server.IsConnected()) << address;
        EXPECT_FALSE(server.IsTeleporting()) << address;
        EXPECT_FALSE(server.GetCurrentRobotInfo()) << address;
        EXPECT_EQ(server.GetUDPClient(), nullptr) << address;
        EXPECT_TRUE(scene.changes.empty()) << address;
        EXPECT_EQ(panel.connectText->text(), "连接") << address;
        EXPECT_EQ(panel.teleportText->text(), "遥操作") << address;
        EXPECT_TRUE(panel.dropdown->interactable()) << address;
        EXPECT_FALSE(panel.teleport->interactable()) << address;
        EXPECT_FALSE(scene.ping->gameObject().activeSelf()) << address;
        EXPECT_EQ(log.Count(LogLevel::Error, "Cannot connect to robot "), 1u) << address;
        EXPECT_EQ(log.Count("Failed to send"), 0u) << address;
        EXPECT_FALSE(log.Contains("Connected to robot")) << address;
        EXPECT_FALSE(log.Contains("Started teleporting")) << address;
    }
    // The extra one is the "None" entry, so eight refused robots give nine options.
    EXPECT_EQ(panel.Options().size(), 1u + std::size(addresses));  // all still listed

    // Uses the same scene and panel as the refused attempts, so anything they left behind would
    // show here.
    robot_sim::RobotSim robot(RobotAddress(5));
    scene.Discover("good", robot.address());
    ::testing::internal::CaptureStderr();
    panel.connect->Click();
    panel.teleport->Click();
    EXPECT_TRUE(server.IsConnected());
    EXPECT_TRUE(server.IsTeleporting());
    ASSERT_NE(server.GetUDPClient(), nullptr);
    EXPECT_TRUE(scene.FramesUntil([&] { return FullBodyCount(robot) >= 4; }));
    // The disconnect lies inside the capture, so the whole good session, from connect to teardown,
    // must print nothing to the terminal.
    panel.connect->Click();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.Count("Failed to send"), 0u);
}

TEST(UIRobotServerRoad, DestroyingThePanelStopsSamplingBeforeTheLink) {
    robot_sim::RobotSim robot(RobotAddress(3));
    RoadScene scene(13);
    scene.Discover("C", robot.address());
    scene.panel->connect->Click();
    scene.panel->teleport->Click();
    ASSERT_TRUE(scene.FramesUntil([&] { return robot.Count() >= 2; }));
    // Fetched while the server still exists. It is a weak reference, so holding it does not keep
    // the flag alive and it can be asked about afterwards.
    const auto flag = scene.server().TeleportingFlag();

    // No disconnect comes first, so the teardown has to do all the work itself. The server must
    // not be used after this line, and the checks below read the scene's records, the weak flag
    // and the robot.
    scene.avatar.World().DestroyImmediate(*scene.panel->object);
    // The start gave the first entry and the teardown the second, a null link announced with the
    // sender already stopped.
    EXPECT_EQ(scene.changes.size(), 2u);
    EXPECT_EQ(scene.changes.back(), nullptr);
    EXPECT_EQ(scene.senderRunningAtChange.back(), false);
    EXPECT_TRUE(flag.expired());  // the sender's predicate now reads "not teleoperating"
    const std::size_t count = robot.Count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(robot.Count(), count);
}

// The half-body scene: no sampler, and bars found by a search, which the link
// gets but the disconnect leaves alone.
TEST(UIRobotServerRoad, WithoutSamplerTeleoperationIsTheFlagAlone) {
    LogCapture log;
    robot_sim::RobotSim robot(RobotAddress(4));
    engine::TestWorld world;
    world->CreateObject("EnergyBars").AddComponent<EnergyBarManager>();
    DiscoveryPanel panel(world.world(), DiscoveryAddress(14));
    world.Frame(0.125);
    panel.Send(DiscoveryPanel::Broadcast("D", robot.address()));
    // Eight frames of 0.125 s give the panel one second to read the broadcast.
    world.RunFrames(8, 0.125);
    // Entry 0 is "None", so the one announced robot is entry 1.
    panel.dropdown->Pick(1);
    panel.connect->Click();
    panel.teleport->Click();
    EXPECT_TRUE(panel.server->IsTeleporting());
    EXPECT_TRUE(log.Has(
        LogLevel::Warning,
        "[UIRobotServer] BodyTrackerSampler not found, high frequency sampling not started"));
    // The panel was never given the bars here, so this line shows that the search found them and
    // passed them to the link.
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[BodyTrackingUDPClient] EnergyBarManager manually assigned"));
    const std::size_t hiddenBefore = log.Count("[EnergyBarManager] EnergyBarManager hidden");
    panel.connect->Click();
    EXPECT_EQ(log.Count("[EnergyBarManager] EnergyBarManager hidden"), hiddenBefore);
    // Without a sampler nothing produces datagrams, even though the teleoperating flag was on.
    EXPECT_EQ(robot.Count(), 0u);
}

}  // namespace
}  // namespace teleop::test
