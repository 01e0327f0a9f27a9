#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace teleop {

// The operator's stored settings. One record lives in PlayerPrefManager; panels and
// scene components read and assign its fields directly.
struct PlayerPrefData {
    std::int32_t bodyTrackMode = 1;  // 0 low, 1 high
    float steppingSensitivity = 0.8f;
    float height = 175.0f;  // centimetres
    std::int32_t steppingEffect = 1;
    std::int32_t cameraStandMode = 0;
    std::int32_t interactionRayMode = 1;
    bool backgroundMusic = true;
    bool autoRecording = false;

    PlayerPrefData() = default;

    // Compact JSON object, members in field order; floats in their shortest text that
    // reads back to the same value.
    std::string ToJson() const;
    // Members are taken by name; a missing or ill-typed member keeps its default.
    // Throws engine::json::ParseError for text that is not a JSON object.
    static PlayerPrefData FromJson(std::string_view text);

    // "PlayerPrefData: bodyTrackNode = 1, steppingSensitivity = 0.8, ..." for log lines.
    std::string ToString() const;

    friend bool operator==(const PlayerPrefData&, const PlayerPrefData&) = default;
};

}  // namespace teleop
