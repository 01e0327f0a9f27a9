#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::rtc {

// Numbered as the signaling's SDP type: offer 0, provisional answer 1, answer 2, rollback 3.
enum class RtcSdpType { Offer = 0, Pranswer = 1, Answer = 2, Rollback = 3 };

struct RtcSessionDescription {
    RtcSdpType type = RtcSdpType::Offer;
    std::string sdp;
};

enum class RtcIceConnectionState {
    New,
    Checking,
    Connected,
    Completed,
    Failed,
    Disconnected,
    Closed
};
const char* ToString(RtcIceConnectionState state);

struct RtcConfiguration {
    // STUN URLs in the "stun:host:port" form; converted for the stack.
    std::vector<std::string> stunUrls;
    // Local addresses the ICE agent gathers on besides the interfaces (tests: "127.0.0.1",
    // since the ICE library skips loopback). Empty: the interfaces only.
    std::vector<std::string> extraLocalAddresses;
};

// "stun:host:port" to the form the stack wants, "stun://host:port"; others unchanged.
std::string ToStackStunUrl(std::string_view url);

// When a connection reached each step of its start (steady clock; the epoch while not yet).
struct RtcStartTimeline {
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint remoteDescriptionSet;  // handed to the stack
    TimePoint answerCreated;
    TimePoint iceConnected;
    TimePoint dtlsConnected;   // the whole connection: ICE and DTLS
    TimePoint firstRtpPacket;  // the first media packet, decrypted, at the jitter buffer
    TimePoint firstDecodedFrame;
};

struct InboundRtpStats {
    std::string id;
    std::string kind;
    std::int64_t packetsLost = 0;
    double jitter = 0.0;
    std::uint64_t packetsReceived = 0;
};

}  // namespace engine::rtc
