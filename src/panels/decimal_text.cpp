/*
 * Reads one typed number in fixed steps: trim, take off the sign, check the shape, convert as a
 * double, narrow to float. The shape check has to precede from_chars, which accepts more forms and
 * stops quietly at trailing text.
 */
#include "panels/decimal_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace teleop::panels {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The shape from_chars would also take for "inf", "nan" or "0x1p3" is ruled
// out here: only digits, one point, and an exponent of digits.
bool IsPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while "." and an empty
    // text fail.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        bool exponentDigits = false;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            exponentDigits = true;
        }
        if (!exponentDigits) return false;
    }
    return i == text.size();
}

}  // namespace

std::optional<float> ParseDecimalFloat(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    // from_chars takes no leading plus, so the sign comes off here; "+-5" then fails the shape
    // check on its second sign.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!IsPlainDecimal(text)) return std::nullopt;

    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The value has no sign yet, so one upper bound serves both ends: 1e39 and -1e39 give none,
    // while 1e-50 passes and narrows to zero.
    if (!std::isfinite(value) || value > std::numeric_limits<float>::max()) return std::nullopt;
    const float narrowed = static_cast<float>(negative ? -value : value);
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

}  // namespace teleop::panels
