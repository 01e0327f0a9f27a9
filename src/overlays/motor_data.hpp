#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teleop {

// The currents of one robot message as the link hands them to the bars.
struct MotorData {
    std::vector<float> motor_cur;
    std::vector<float> eef_cur;
};

// {"motor_cur":[...],"eef_cur":[...]} without whitespace, both keys always
// present, each float in its shortest text that reads back to the same float.
// JSON has no form for non-finite numbers: they are written as the bare tokens
// NaN, Infinity and -Infinity, which MotorDataFromJson reads back exactly.
std::string ToJson(const MotorData& data);

// What a MotorData text held, with the presence of each key.
struct MotorDataText {
    MotorData data;
    bool hasMotorCur = false;
    bool hasEefCur = false;
};

// The outcome of reading a MotorData text: a record, no record (an empty text
// or `null`), or a failure with its reason.
struct MotorDataReading {
    std::optional<MotorDataText> record;
    std::string error;  // empty unless the text is malformed

    bool failed() const { return !error.empty(); }
};

// Tolerant reader: whitespace between tokens, keys in any order, unknown keys
// of any type skipped, a missing or null key as an absent list, integers and
// decimals alike (also NaN, Infinity, -Infinity and null elements, which read
// as NaN). Numbers beyond the float range saturate to +-infinity. Texts longer
// than kMaxMotorDataTextBytes or nested deeper than kMaxMotorDataDepth fail.
inline constexpr std::size_t kMaxMotorDataTextBytes = 64 * 1024;
inline constexpr int kMaxMotorDataDepth = 16;
MotorDataReading ReadMotorDataJson(std::string_view json);

// The record of a readable text; none for no record and for malformed text.
std::optional<MotorData> MotorDataFromJson(std::string_view json);

}  // namespace teleop
