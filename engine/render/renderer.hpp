#pragma once

#include <memory>

#include "engine/core/component.hpp"
#include "engine/render/material.hpp"

namespace engine {

// Something drawn with a material. sharedMaterial is the material as shared with
// others; material() is this renderer's own: the first call gives the renderer a
// copy of the shared one (named "<name> (Instance)") and later calls return that copy.
class Renderer : public Component {
  public:
    Renderer() = default;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    const std::shared_ptr<Material>& sharedMaterial() const { return material_; }
    // Replaces the material; the next material() copies this one.
    void setSharedMaterial(std::shared_ptr<Material> material);

    // None while there is no material at all.
    std::shared_ptr<Material> material();
    // Uses `material` as this renderer's own (no copy is made).
    void setMaterial(std::shared_ptr<Material> material);

  private:
    bool enabled_ = true;
    bool ownsMaterial_ = false;
    std::shared_ptr<Material> material_;
};

}  // namespace engine
