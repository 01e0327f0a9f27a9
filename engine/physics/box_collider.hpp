#pragma once

#include <glm/vec3.hpp>

#include "engine/physics/collider.hpp"

namespace engine {

// A box of `size` around `center`, both in the object's local space; placed in the
// world by the object's position, rotation and lossy scale.
class BoxCollider : public Collider {
  public:
    BoxCollider() = default;

    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};

    OrientedBox WorldBox() const override;
};

}  // namespace engine
