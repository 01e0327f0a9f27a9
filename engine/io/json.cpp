#include "engine/io/json.hpp"

namespace engine::json {

std::string ReplaceInvalidUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(text.size());
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        }
        if (length == 0) {
            result += kReplacement;
            ++i;
            continue;
        }
        // Take as many bytes as still form a valid prefix; a broken sequence is
        // replaced once, and the byte that broke it starts the next step.
        std::size_t taken = 1;
        while (taken < length && i + taken < text.size()) {
            const unsigned char next = byte(i + taken);
            const bool fits =
                taken == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits) break;
            ++taken;
        }
        if (taken == length)
            result.append(text.substr(i, length));
        else
            result += kReplacement;
        i += taken;
    }
    return result;
}

std::string FloatText(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

double FloatNumber(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    // The double nearest to the float's shortest text prints as that text again.
    const std::string text = FloatText(value);
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);  // locale-independent
    return number;
}

float NarrowToFloat(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    // Values within half an ulp beyond the largest float still round to it.
    constexpr double kRoundsToMax = kMax + 0x1p103;
    if (value >= kRoundsToMax) return std::numeric_limits<float>::infinity();
    if (value <= -kRoundsToMax) return -std::numeric_limits<float>::infinity();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

}  // namespace engine::json
