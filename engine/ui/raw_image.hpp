#pragma once

#include <memory>

#include "engine/render/rect.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/graphic.hpp"

namespace engine {

// A UI image showing a texture directly; uvRect picks the part shown (a negative
// width mirrors it left to right).
class RawImage : public Graphic {
  public:
    RawImage() = default;

    std::shared_ptr<Texture> texture;
    Rect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine
