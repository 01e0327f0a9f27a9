#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "robot-sim/robot_replies.hpp"
#include "robot-sim/robot_sim.hpp"

namespace teleop::test {

using namespace std::chrono_literals;

// One loopback address per test (third octet 55: the panels' own range), so
// parallel runs never share port 12345.
inline std::string PanelAddress(int n) {
    return "127.0.55." + std::to_string(n);
}

// Frames of exactly 1/128 s: sums of them are exact, so a 0.2 s resend lands
// on every 26th frame and the counts below are exact too.
inline constexpr int kExactFramesPerSecond = 128;
inline constexpr double kExactDt = 1.0 / kExactFramesPerSecond;

// A world with a robot on its own address, the real connection panel and a
// hidden loading overlay with its label. The panel under test is added by the
// test; Connect() then starts teleoperation, which creates the link.
struct PanelFixture {
    explicit PanelFixture(int addressIndex) : robot(PanelAddress(addressIndex)) {
        engine::xr::Services::Install(std::make_shared<engine::xr::sim::SimControllers>(
            engine::xr::sim::SimControllers::Motion::Still));
        world->Build([&] {
            engine::SceneObject& serverObject = world->CreateObject("RobotServerPanel");
            server = &serverObject.AddComponent<UIRobotServer>();
            robotList =
                &world->CreateObject("RobotList", &serverObject).AddComponent<engine::Dropdown>();
            connectButton =
                &world->CreateObject("Connect", &serverObject).AddComponent<engine::Button>();
            teleportButton =
                &world->CreateObject("Teleport", &serverObject).AddComponent<engine::Button>();
            server->robotListDropdown = robotList;
            server->connectButton = connectButton;
            server->teleportButton = teleportButton;
            // Discovery on an ephemeral port of the test's address: 8443 stays free.
            server->broadcastBindAddress = robot.address();
            server->broadcastPort = 0;

            engine::SceneObject& overlayObject = world->CreateObject("Loading");
            overlay = &overlayObject.AddComponent<CubeLoading>();
            overlayLabel =
                &world->CreateObject("LoadingText", &overlayObject).AddComponent<engine::Label>();
            overlay->loadingText = overlayLabel;
            hiddenByOverlay = &world->CreateObject("HiddenByOverlay");
            overlay->componentsToHide =
                std::vector<engine::Ref<engine::SceneObject>>{hiddenByOverlay};
        });
        overlay->gameObject().SetActive(false);
    }
    ~PanelFixture() {
        // Links and panels go before the robot and the controllers they use.
        std::vector<engine::Ref<engine::SceneObject>> roots;
        for (engine::SceneObject* object : world->AllObjects()) {
            if (object->parent() == nullptr) roots.emplace_back(object);
        }
        for (const auto& root : roots) {
            if (root) world->DestroyImmediate(*root);
        }
        engine::xr::Services::Reset();
    }

    // Discovery, connect and the first start of teleoperation: the link exists
    // (and has been announced) when this returns.
    void Connect() {
        server->ProcessReceivedData(R"({"data":{"robot_name":"sim","robot_ip":")" +
                                    robot.address() + R"("}})");
        robotList->setValue(1);
        server->OnConnectClick();
        server->OnTeleportClick();
        world.Frame(kExactDt);
    }
    void Disconnect() { server->OnConnectClick(); }
    BodyTrackingUDPClient* link() const { return server->GetUDPClient(); }

    // A reply from the robot to the link's port.
    void Reply(const RobotData& data) {
        robot.Send(robot_sim::Reply(data, robot.NextId()),
                   {"127.0.0.1", static_cast<std::uint16_t>(link()->GetLocalPort())});
    }

    // Frames until `done` holds, or false after `limit` of real time.
    bool FramesUntil(const std::function<bool()>& done, double dt = kExactDt,
                     std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            world.Frame(dt);
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Real time for datagrams in flight to land at the robot, then its count.
    std::size_t SettledCount() {
        std::size_t last = robot.Count();
        for (int quiet = 0; quiet < 5;) {
            std::this_thread::sleep_for(10ms);
            const std::size_t now = robot.Count();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return last;
    }

    // The recorded messages that `pick` selects.
    std::vector<std::shared_ptr<const VRData>> Sent(
        const std::function<bool(const VRData&)>& pick) const {
        std::vector<std::shared_ptr<const VRData>> picked;
        for (const auto& message : robot.Messages()) {
            if (pick(*message)) picked.push_back(message);
        }
        return picked;
    }

    engine::TestWorld world;
    robot_sim::RobotSim robot;
    UIRobotServer* server = nullptr;
    engine::Dropdown* robotList = nullptr;
    engine::Button* connectButton = nullptr;
    engine::Button* teleportButton = nullptr;
    CubeLoading* overlay = nullptr;
    engine::Label* overlayLabel = nullptr;
    engine::SceneObject* hiddenByOverlay = nullptr;
};

}  // namespace teleop::test
