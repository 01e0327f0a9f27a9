/*
 * Turns doubles into text through fmt and rounds them by their fraction. Both text forms hand
 * non-finite values to one shared helper before fmt sees them, so fmt's own spellings never
 * appear.
 */
#include "overlays/number_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace teleop {

namespace {
const char* NonFiniteText(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}
}  // namespace

std::string FixedText(double value, int decimals) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    if (std::fabs(value) >= 1e15) return fmt::format("{:.{}e}", value, decimals);
    return fmt::format("{:.{}f}", value, decimals);
}

std::string GeneralText(double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    return fmt::format("{}", value);
}

double RoundHalfToEven(double value) {
    if (!std::isfinite(value)) return value;
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction > 0.5) return down + 1.0;
    if (fraction < 0.5) return down;
    // Only an exact half gets here: -2.5 floors to -3, which is odd, so -2.
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

}  // namespace teleop
