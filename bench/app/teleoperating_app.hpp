/*
 * Builds a robot peer, the app and a console on the app's world, then steps one frame. Unless the
 * caller wants an idle app, it connects through console commands and keeps stepping until the peer
 * has counted a pose, so callers start measuring with the stream already flowing. A refused
 * command or a stream that never starts ends construction with an exception.
 */
#pragma once

// The app in its full-body scene, teleoperating a robot peer on loopback, for the
// benchmarks. Discovery listens on an ephemeral port of its own address; the robot is
// entered as if its broadcast had arrived.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/world.hpp"
#include "host/operator_app.hpp"
#include "host/operator_console.hpp"
#include "link/ui_robot_server.hpp"
#include "robot-sim/robot_peer.hpp"

namespace teleop::bench {

struct TeleoperatingApp {
    explicit TeleoperatingApp(std::unique_ptr<engine::Clock> clock = nullptr,
                              bool teleoperate = true) {
        robot_sim::RobotPeerOptions peerOptions;
        peerOptions.address = "127.0.80.2";
        peerOptions.discoveryAddress.clear();
        peer = std::make_unique<robot_sim::RobotPeer>(peerOptions);
        host::AppOptions options;
        options.clock = std::move(clock);
        options.scene.discoveryBindAddress = "127.0.80.1";
        options.scene.discoveryPort = 0;
        app = std::make_unique<host::OperatorApp>(std::move(options));
        console = std::make_unique<host::OperatorConsole>(app->world());
        app->Step();
        if (!teleoperate) return;
        auto* server = app->world().FindObjectOfType<UIRobotServer>();
        server->ProcessReceivedData(peer->DiscoveryText());
        Run("select RobotList 1");
        Run("press ConnectButton");
        Run("press TeleportButton");
        // The limit runs on real time: a manual clock passed in stands still here, as nothing
        // advances it until the constructor returns. At 5 ms a turn, that allows at most about
        // 1000 steps.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (peer->Statistics().fullBody.total == 0) {
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("no poses flow");
            app->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~TeleoperatingApp() {
        app.reset();
        peer.reset();
    }
    void Run(const std::string& command) {
        const auto outcome = console->Execute(command);
        if (!outcome.ok) throw std::runtime_error(command + ": " + outcome.message);
    }

    // If the constructor throws, the destructor body does not run; reverse declaration order then
    // still destroys the app before the peer.
    std::unique_ptr<robot_sim::RobotPeer> peer;
    std::unique_ptr<host::OperatorApp> app;
    std::unique_ptr<host::OperatorConsole> console;
};

}  // namespace teleop::bench
