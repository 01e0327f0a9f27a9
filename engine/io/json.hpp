#pragma once

// JSON of plain records, over nlohmann-json. Records map their public fields by
// name: a writer fills an object member per field, a reader takes each member it
// finds with the right type and leaves the field's default otherwise. Use
// OrderedJson where member order is part of a stored or wire format (nlohmann::json
// sorts its keys).

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct ParseLimits {
    std::size_t maxDepth = 64;           // nesting of objects and arrays
    std::size_t maxBytes = 1024 * 1024;  // text size
};

class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace detail {
struct DepthExceeded {};
}  // namespace detail

// Parses one JSON text; throws ParseError with a readable reason (bad syntax,
// invalid UTF-8, deeper than limits.maxDepth, longer than limits.maxBytes).
template <typename J = Json>
J Parse(std::string_view text, const ParseLimits& limits = {}) {
    if (text.size() > limits.maxBytes)
        throw ParseError("JSON text of " + std::to_string(text.size()) +
                         " bytes is longer than the limit of " + std::to_string(limits.maxBytes));
    // The parser takes a NUL byte for the end of the text and would accept what
    // stands before it; NUL is never valid JSON.
    if (text.find('\0') != std::string_view::npos)
        throw ParseError("JSON text contains a NUL byte");
    const auto limitDepth = [&limits](int depth, typename J::parse_event_t event, J&) {
        if ((event == J::parse_event_t::object_start || event == J::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= limits.maxDepth)
            throw detail::DepthExceeded{};
        return true;
    };
    try {
        return J::parse(text.begin(), text.end(), limitDepth);
    } catch (const detail::DepthExceeded&) {
        throw ParseError("JSON nesting deeper than " + std::to_string(limits.maxDepth));
    } catch (const nlohmann::json::exception& failure) {
        throw ParseError(failure.what());
    }
}

// Compact text; invalid UTF-8 inside strings is written as U+FFFD instead of throwing.
template <typename J>
std::string Dump(const J& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Invalid UTF-8 sequences replaced by U+FFFD, one per maximal invalid subpart.
std::string ReplaceInvalidUtf8(std::string_view text);

// The shortest decimal text that reads back to the same float ("0.1", "175").
// Non-finite values give "NaN", "Infinity" and "-Infinity".
std::string FloatText(float value);

// A float as a JSON number that prints as the float's own shortest text: nlohmann
// stores doubles, and the float widened as it is would print as 0.10000000149011612.
// Non-finite values become JSON null, as nlohmann writes them.
double FloatNumber(float value);

// A double narrowed to float, saturating to +-infinity outside the float range
// (the plain cast is undefined there).
float NarrowToFloat(double value);

// Reads member `name` of `object` into `out` when it is there with a fitting type;
// otherwise `out` keeps its value and false is returned. Integers must be whole and
// within T's range; floats and doubles must be finite once read (1e39 is +inf as a
// float, so it is refused like any other value that does not fit).
template <typename T, typename J>
bool ReadMember(const J& object, std::string_view name, T& out) {
    if (!object.is_object()) return false;
    const auto found = object.find(name);
    if (found == object.end()) return false;
    const J& member = *found;
    if constexpr (std::is_same_v<T, bool>) {
        if (!member.is_boolean()) return false;
        out = member.template get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (member.is_number_unsigned()) {
            const auto value = member.template get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(value);
        } else if (member.is_number_integer()) {
            const auto value = member.template get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (value < 0 || static_cast<std::uint64_t>(value) >
                                     static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return false;
            } else {
                if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    value > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return false;
            }
            out = static_cast<T>(value);
        } else {
            return false;
        }
    } else if constexpr (std::is_same_v<T, float>) {
        if (!member.is_number()) return false;
        const float value = NarrowToFloat(member.template get<double>());
        if (!std::isfinite(value)) return false;
        out = value;
    } else if constexpr (std::is_same_v<T, double>) {
        if (!member.is_number()) return false;
        const double value = member.template get<double>();
        if (!std::isfinite(value)) return false;
        out = value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!member.is_string()) return false;
        out = member.template get<std::string>();
    } else {
        static_assert(sizeof(T) == 0, "ReadMember: unsupported member type");
    }
    return true;
}

}  // namespace engine::json
