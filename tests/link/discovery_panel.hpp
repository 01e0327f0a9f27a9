/*
 * Builds a robot connection panel inside a test world and plays the robots that announce
 * themselves to it. The constructor wires the widgets to the UIRobotServer while the panel is
 * inactive, then activates it; the world must run a frame before the panel listens. Send then puts
 * datagrams on its address, and after further frames Options and Selected read the result back
 * from the dropdown.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "link/ui_robot_server.hpp"

namespace teleop::test {

// Discovery addresses: one loopback address per test so that parallel runs never
// share port 8443 (third octet 5 is this folder's discovery range).
inline std::string DiscoveryAddress(int n) {
    // For example, 4 gives 127.0.5.4. The number becomes the last octet, so it must stay within 0
    // to 255.
    return "127.0.5." + std::to_string(n);
}

// The connection panel as a scene sets it up: dropdown, two buttons and their
// labels, listening on a loopback address of the test's own.
struct DiscoveryPanel {
    DiscoveryPanel(engine::World& world, std::string bindAddress,
                   const std::function<void(UIRobotServer&)>& configure = {})
        : address(std::move(bindAddress)) {
        object = &world.CreateObject("RobotServerPanel");
        // Kept inactive until all fields are set, so the server cannot start with missing widgets
        // or the wrong bind address.
        object->SetActive(false);
        dropdown = &world.CreateObject("RobotList", object).AddComponent<engine::Dropdown>();
        engine::SceneObject& connectObject = world.CreateObject("ConnectButton", object);
        connect = &connectObject.AddComponent<engine::Button>();
        connectText = &world.CreateObject("Text", &connectObject).AddComponent<engine::Label>();
        connectText->setText("连接");
        engine::SceneObject& teleportObject = world.CreateObject("TeleportButton", object);
        teleport = &teleportObject.AddComponent<engine::Button>();
        teleportText = &world.CreateObject("Text", &teleportObject).AddComponent<engine::Label>();

        server = &object->AddComponent<UIRobotServer>();
        server->robotListDropdown = dropdown;
        server->connectButton = connect;
        server->teleportButton = teleport;
        server->connectButtonText = connectText;
        server->teleportButtonText = teleportText;
        server->broadcastBindAddress = address;
        // Runs last, so a test can override any field set above. Send still uses address, so a
        // changed bind address would no longer match it.
        if (configure) configure(*server);
        object->SetActive(true);
    }

    // One datagram to the discovery port.
    void Send(std::string_view text) {
        sender.SendTo(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      address, UIRobotServer::BROADCAST_PORT);
    }
    static std::string Broadcast(std::string_view name, std::string_view ip) {
        // Name and address are pasted in without escaping: a quote or backslash in them changes
        // the JSON.
        return "{\"data\":{\"robot_name\":\"" + std::string(name) + "\",\"robot_ip\":\"" +
               std::string(ip) + "\"}}";
    }
    std::vector<std::string> Options() const {
        std::vector<std::string> texts;
        for (const auto& option : dropdown->options()) texts.push_back(option.text);
        return texts;
    }
    // at() throws if the selected index lies outside the list.
    std::string Selected() const { return dropdown->options().at(dropdown->value()).text; }

    std::string address;
    engine::UdpSocket sender;
    // These pointers do not own anything: the world does, and they dangle once the panel object is
    // destroyed there.
    engine::SceneObject* object = nullptr;
    engine::Dropdown* dropdown = nullptr;
    engine::Button* connect = nullptr;
    engine::Button* teleport = nullptr;
    engine::Label* connectText = nullptr;
    engine::Label* teleportText = nullptr;
    UIRobotServer* server = nullptr;
};

}  // namespace teleop::test
