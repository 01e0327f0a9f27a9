/*
 * A plain value type for colours, with arithmetic that works channel by channel, alpha included.
 * No operation here clamps its result, so sums and differences can leave 0..1 and stay that way
 * until the caller limits them.
 */
#pragma once

#include <string>

namespace engine {

// Linear RGBA colour with float channels, nominally 0..1 (not clamped).
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    // Three values give an opaque colour, whereas the default constructor gives a fully
    // transparent one.
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    // t is clamped to 0..1, as the engine's colour interpolation does.
    static Color Lerp(const Color& from, const Color& to, float t);
    static Color LerpUnclamped(const Color& from, const Color& to, float t);

    // Only declared here, since Color is still incomplete inside its own definition.
    static const Color white;
    static const Color black;
    static const Color red;
    static const Color green;
    static const Color blue;
    static const Color yellow;  // (1, 0.92156863, 0.015686275, 1): 255, 235, 4
    static const Color cyan;
    static const Color magenta;
    static const Color gray;
    static const Color clear;

    // Exact comparison per channel, without tolerance; a NaN channel makes a colour unequal even
    // to itself.
    friend constexpr bool operator==(const Color&, const Color&) = default;
    // Adding two opaque colours gives alpha 2.
    friend constexpr Color operator+(const Color& x, const Color& y) {
        return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
    }
    friend constexpr Color operator-(const Color& x, const Color& y) {
        return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
    }
    friend constexpr Color operator*(const Color& x, float s) {
        return {x.r * s, x.g * s, x.b * s, x.a * s};
    }
    friend constexpr Color operator*(float s, const Color& x) { return x * s; }

    // "RGBA(1.000, 0.500, 0.000, 1.000)", the engine's usual text form.
    std::string ToString() const;
};

}  // namespace engine
