#include "engine/xr/tracker_joint_record.hpp"

#include <utility>

namespace engine::xr {

std::string TrackerJointActionName(std::uint32_t action) {
    static constexpr std::pair<std::uint32_t, const char*> kNames[] = {
        {TrackerJointActionHeel, "Heel"},
        {TrackerJointActionKeepStill, "KeepStill"},
        {TrackerJointActionToe, "Toe"},
        {TrackerJointActionFootDown, "FootDown"},
    };
    if (action == TrackerJointActionNone) return "None";
    std::uint32_t known = 0;
    for (const auto& [bit, name] : kNames) known |= bit;
    if ((action & ~known) != 0) return std::to_string(action);
    std::string text;
    for (const auto& [bit, name] : kNames) {
        if ((action & bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace engine::xr
