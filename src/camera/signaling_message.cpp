#include "camera/signaling_message.hpp"

#include <stdexcept>

#include "engine/io/json.hpp"

namespace teleop {

SignalingMessage SignalingMessage::FromJson(std::string_view text) {
    const auto json = engine::json::Parse(text);  // throws ParseError (a runtime_error)
    if (!json.is_object()) throw std::runtime_error("the JSON text is not an object");
    SignalingMessage message;
    engine::json::ReadMember(json, "candidate", message.candidate);
    engine::json::ReadMember(json, "sdpMid", message.sdpMid);
    engine::json::ReadMember(json, "sdpMLineIndex", message.sdpMLineIndex);
    engine::json::ReadMember(json, "sdp", message.sdp);
    engine::json::ReadMember(json, "type", message.type);
    return message;
}

}  // namespace teleop
