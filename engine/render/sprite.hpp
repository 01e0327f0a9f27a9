#pragma once

#include <glm/vec2.hpp>
#include <memory>
#include <string>

#include "engine/render/rect.hpp"
#include "engine/render/texture_2d.hpp"

namespace engine {

// A picture cut from a texture: a pixel rectangle and a pivot (0..1 of the rectangle).
class Sprite {
  public:
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                          glm::vec2 pivot, float pixelsPerUnit = 100.0f);

    Sprite(std::shared_ptr<Texture2D> texture, Rect rect, glm::vec2 pivot, float pixelsPerUnit);

    std::string name;

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    glm::vec2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }

  private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    glm::vec2 pivot_;
    float pixelsPerUnit_;
};

}  // namespace engine
