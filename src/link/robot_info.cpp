#include "link/robot_info.hpp"

#include "engine/io/json.hpp"

namespace teleop {

BroadcastData BroadcastData::Parse(std::string_view text) {
    namespace json = engine::json;
    // The JSON reader stops at a NUL and would take what precedes it as the whole text.
    if (text.find('\0') != std::string_view::npos)
        throw json::ParseError("broadcast contains a NUL character");
    const json::Json document =
        json::Parse(text, {.maxDepth = kMaxDepth, .maxBytes = kMaxTextBytes});
    if (!document.is_object()) throw json::ParseError("broadcast is not a JSON object");
    const auto data = document.find("data");
    if (data == document.end() || !data->is_object())
        throw json::ParseError("broadcast has no \"data\" object");
    BroadcastData broadcast;
    json::ReadMember(*data, "robot_name", broadcast.data.robot_name);
    json::ReadMember(*data, "robot_ip", broadcast.data.robot_ip);
    return broadcast;
}

}  // namespace teleop
