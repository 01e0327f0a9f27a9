#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/render/color.hpp"

namespace engine {

// Base of the drawn widgets (labels, images): a tint colour; shown while active and enabled.
class Graphic : public Behaviour {
  public:
    const Color& color() const { return color_; }
    void setColor(const Color& color) { color_ = color; }

  protected:
    Graphic() = default;

  private:
    Color color_ = Color::white;
};

}  // namespace engine
