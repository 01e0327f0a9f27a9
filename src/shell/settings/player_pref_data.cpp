/*
 * Converts the settings record to and from JSON text and formats it for the log. ToJson and
 * FromJson name the members separately, so a new field has to be added to both, under the same
 * name, to survive a save and a load.
 */
#include "shell/settings/player_pref_data.hpp"

#include <fmt/format.h>

#include "engine/io/json.hpp"
#include "engine/io/log.hpp"

namespace teleop {

std::string PlayerPrefData::ToJson() const {
    // Ordered: the stored document keeps the members in field order.
    engine::json::OrderedJson object = engine::json::OrderedJson::object();
    object["bodyTrackMode"] = bodyTrackMode;
    // Widened to double, 0.8f would print as 0.800000011920929; FloatNumber keeps the stored text
    // at 0.8.
    object["steppingSensitivity"] = engine::json::FloatNumber(steppingSensitivity);
    object["height"] = engine::json::FloatNumber(height);
    object["steppingEffect"] = steppingEffect;
    object["cameraStandMode"] = cameraStandMode;
    object["interactionRayMode"] = interactionRayMode;
    object["backgroundMusic"] = backgroundMusic;
    object["autoRecording"] = autoRecording;
    return engine::json::Dump(object);
}

PlayerPrefData PlayerPrefData::FromJson(std::string_view text) {
    const auto object = engine::json::Parse(text);
    // Valid JSON such as [1, 2] parses without being an object, so it is refused here before
    // members are read.
    if (!object.is_object()) throw engine::json::ParseError("settings text is not a JSON object");
    // Starts from the defaults, and each read below overwrites one field at most; text holding
    // only height changes height and leaves steppingSensitivity at 0.8.
    PlayerPrefData data;
    engine::json::ReadMember(object, "bodyTrackMode", data.bodyTrackMode);
    engine::json::ReadMember(object, "steppingSensitivity", data.steppingSensitivity);
    engine::json::ReadMember(object, "height", data.height);
    engine::json::ReadMember(object, "steppingEffect", data.steppingEffect);
    engine::json::ReadMember(object, "cameraStandMode", data.cameraStandMode);
    engine::json::ReadMember(object, "interactionRayMode", data.interactionRayMode);
    engine::json::ReadMember(object, "backgroundMusic", data.backgroundMusic);
    engine::json::ReadMember(object, "autoRecording", data.autoRecording);
    return data;
}

std::string PlayerPrefData::ToString() const {
    return fmt::format(
        "PlayerPrefData: bodyTrackNode = {}, steppingSensitivity = {}, height = {}, "
        "steppingEffect = {}, cameraStandMode = {}, autoRecording = {}",
        bodyTrackMode, engine::json::FloatText(steppingSensitivity),
        engine::json::FloatText(height), steppingEffect, cameraStandMode,
        engine::BoolText(autoRecording));
}

}  // namespace teleop
