#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/test_world.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "robot-sim/robot_replies.hpp"
#include "robot-sim/robot_sim.hpp"

namespace teleop::test {

using namespace std::chrono_literals;

// Loopback addresses of the link tests: one per test, so parallel runs never
// share port 12345. Third octet 4 keeps them apart from other test folders.
inline std::string LinkAddress(int n) {
    return "127.0.4." + std::to_string(n);
}
inline std::string ForeignAddress(int n) {
    return "127.0.104." + std::to_string(n);
}

// Polls `done` without running frames; false after `limit` of real time.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Still controllers whose every input the test sets.
inline std::shared_ptr<engine::xr::sim::SimControllers> InstallControllers() {
    auto controllers = std::make_shared<engine::xr::sim::SimControllers>(
        engine::xr::sim::SimControllers::Motion::Still);
    engine::xr::Services::Install(controllers);
    return controllers;
}

// A world with the connection panel's object, a robot on its own address, and
// optionally the current bars.
struct LinkFixture {
    explicit LinkFixture(int addressIndex, bool withBars = true, bool initialize = true)
        : controllers(InstallControllers()), robot(LinkAddress(addressIndex)) {
        panel = &world->CreateObject("RobotServerPanel");
        if (withBars) {
            engine::SceneObject& barsObject = world->CreateObject("EnergyBars");
            bars = &barsObject.AddComponent<EnergyBarManager>();
        }
        link = &panel->AddComponent<BodyTrackingUDPClient>();
        if (initialize) link->Initialize(robot.address(), bars);
        world.Frame();
    }
    ~LinkFixture() {
        if (link != nullptr && !link->IsDestroyed()) world->DestroyImmediate(*link);
        engine::xr::Services::Reset();
    }

    // Frames until `done` holds, or false after `limit` of real time.
    bool FramesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            world.Frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // A reply from the robot to the link's port.
    void Reply(const RobotData& data) {
        robot.Send(robot_sim::Reply(data, robot.NextId()), LinkEndPoint());
    }
    engine::IpEndPoint LinkEndPoint() const {
        return {"127.0.0.1", static_cast<std::uint16_t>(link->GetLocalPort())};
    }

    engine::TestWorld world;
    std::shared_ptr<engine::xr::sim::SimControllers> controllers;
    robot_sim::RobotSim robot;
    engine::SceneObject* panel = nullptr;
    EnergyBarManager* bars = nullptr;
    BodyTrackingUDPClient* link = nullptr;
};

}  // namespace teleop::test
