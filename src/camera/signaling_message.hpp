#pragma once

#include <string>
#include <string_view>

namespace teleop {

// One received signaling text. Members missing from the text read as empty or 0.
struct SignalingMessage {
    std::string candidate;
    std::string sdpMid;
    int sdpMLineIndex = 0;
    std::string sdp;
    std::string type;

    // Throws std::runtime_error when the text is not a JSON object.
    static SignalingMessage FromJson(std::string_view text);
};

}  // namespace teleop
