#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace teleop {

// One local ICE candidate as sent to the robot: 14 members in this order.
struct RTCIceCandidateData {
    std::string candidate;
    std::string sdpMid;
    std::optional<std::int32_t> sdpMLineIndex;
    std::string foundation;
    std::string component;  // "Rtp", "Rtcp" or empty
    std::uint32_t priority = 0;
    std::string address;
    std::string protocol;  // "Udp", "Tcp" or empty
    std::optional<std::uint16_t> port;
    std::string type;     // "Host", "Srflx", "Prflx", "Relay" or empty
    std::string tcpType;  // "Active", "Passive", "So" or empty
    std::string relatedAddress;
    std::optional<std::uint16_t> relatedPort;
    std::string userNameFragment;

    // Every member, in order; an optional number without a value is null.
    std::string ToJson() const;
};

}  // namespace teleop
