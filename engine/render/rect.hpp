#pragma once

#include <glm/vec2.hpp>

namespace engine {

// Axis-aligned rectangle: corner (x, y) and size; a negative width mirrors (uv rectangles).
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}

    glm::vec2 position() const { return {x, y}; }
    glm::vec2 size() const { return {width, height}; }
    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
