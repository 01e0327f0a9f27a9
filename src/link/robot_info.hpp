#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace teleop {

// One robot as its discovery broadcast names it.
struct RobotInfo {
    std::string robot_name;
    std::string robot_ip;

    // Names the robot in the dropdown and in the panel's map.
    std::string Key() const { return robot_name + "/" + robot_ip; }
    bool operator==(const RobotInfo&) const = default;
};

// A discovery broadcast: {"data":{"robot_name":...,"robot_ip":...}}.
struct BroadcastData {
    RobotInfo data;

    // Broadcasts come from anyone: longer texts and deeper nesting are refused.
    static constexpr std::size_t kMaxTextBytes = 4096;
    static constexpr std::size_t kMaxDepth = 8;

    // Throws engine::json::ParseError for a text that is not such JSON or has no
    // "data" object; a missing or non-text name or address reads as empty.
    static BroadcastData Parse(std::string_view text);
};

}  // namespace teleop
