#pragma once

#include <memory>

#include "engine/render/material.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/graphic.hpp"

namespace engine {

// A UI image: a sprite tinted by the colour, optionally drawn partly (filled type).
class Image : public Graphic {
  public:
    enum class Type { Simple, Sliced, Tiled, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

    Image() = default;

    std::shared_ptr<Sprite> sprite;
    // None unless one is given: the image then draws with the platform's default.
    std::shared_ptr<Material> material;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;

    // Share drawn, 0..1; writes are clamped (NaN reads as 0).
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);

  private:
    float fillAmount_ = 1.0f;
};

}  // namespace engine
