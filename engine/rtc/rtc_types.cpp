/*
 * Gives ICE connection states printable names and rewrites short STUN URLs for the stack.
 */
#include "engine/rtc/rtc_types.hpp"

namespace engine::rtc {

const char* ToString(RtcIceConnectionState state) {
    switch (state) {
        case RtcIceConnectionState::New:
            return "New";
        case RtcIceConnectionState::Checking:
            return "Checking";
        case RtcIceConnectionState::Connected:
            return "Connected";
        case RtcIceConnectionState::Completed:
            return "Completed";
        case RtcIceConnectionState::Failed:
            return "Failed";
        case RtcIceConnectionState::Disconnected:
            return "Disconnected";
        case RtcIceConnectionState::Closed:
            return "Closed";
    }
    // Reached only by a value outside the enum.
    return "New";
}

std::string ToStackStunUrl(std::string_view url) {
    constexpr std::string_view kShort = "stun:";
    if (url.substr(0, kShort.size()) == kShort && url.substr(kShort.size(), 2) != "//")
        return "stun://" + std::string(url.substr(kShort.size()));
    return std::string(url);
}

}  // namespace engine::rtc
