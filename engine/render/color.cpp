/*
 * Defines the named colours, the interpolation and the text form of a colour. Lerp limits t and
 * hands the blending to LerpUnclamped, which treats alpha like the other channels.
 */
#include "engine/render/color.hpp"

#include <fmt/format.h>

namespace engine {

const Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
const Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
const Color Color::red{1.0f, 0.0f, 0.0f, 1.0f};
const Color Color::green{0.0f, 1.0f, 0.0f, 1.0f};
const Color Color::blue{0.0f, 0.0f, 1.0f, 1.0f};
const Color Color::yellow{1.0f, 0.92156863f, 0.015686275f, 1.0f};
const Color Color::cyan{0.0f, 1.0f, 1.0f, 1.0f};
const Color Color::magenta{1.0f, 0.0f, 1.0f, 1.0f};
const Color Color::gray{0.5f, 0.5f, 0.5f, 1.0f};
const Color Color::clear{0.0f, 0.0f, 0.0f, 0.0f};

// A t outside 0..1 extrapolates: from 0 to 1 with t = 1.5 gives 1.5, and the result is not
// clamped.
Color Color::LerpUnclamped(const Color& from, const Color& to, float t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

Color Color::Lerp(const Color& from, const Color& to, float t) {
    // NaN fails both tests and is taken as 0 rather than spread into the colour.
    const float clamped = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    return LerpUnclamped(from, to, clamped);
}

// Rounds to three decimals, so different colours can print the same text.
std::string Color::ToString() const {
    return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", r, g, b, a);
}

}  // namespace engine
