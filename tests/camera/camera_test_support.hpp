#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/net/udp_socket.hpp"
#include "protos/tarnel_vr_events.pb.h"

namespace teleop::testing {

using namespace std::chrono_literals;

// Only to end a broken test, never a measurement.
constexpr auto kNoHang = 10s;

// Polls until `done` holds or kNoHang passes; returns the last result.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::steady_clock::duration limit = kNoHang) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline std::vector<std::uint8_t> Announcement(std::string_view path, bool withCameraInfo = false,
                                              int width = 0, int height = 0) {
    TarnelVrEvents events;
    events.set_webrtc_signaling_url(std::string(path));
    if (withCameraInfo) {
        events.mutable_camera_info()->set_width(width);
        events.mutable_camera_info()->set_height(height);
    }
    const std::string bytes = events.SerializeAsString();
    return {bytes.begin(), bytes.end()};
}

// A robot that announces from a loopback address of its own.
struct Announcer {
    explicit Announcer(const char* address) { socket.Bind(address, 0); }
    void Send(const std::vector<std::uint8_t>& bytes, int port) {
        socket.SendTo(bytes, "127.0.0.1", static_cast<std::uint16_t>(port));
    }
    std::string Endpoint() const { return socket.LocalEndPoint().ToString(); }
    engine::UdpSocket socket;
};

}  // namespace teleop::testing
