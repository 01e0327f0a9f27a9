#pragma once

#include "engine/core/component.hpp"

namespace engine {

// A rigid body's settings. There are no dynamics: bodies move only with their
// transform, as kinematic bodies do; the flags are kept for the code that sets them.
class Rigidbody : public Component {
  public:
    Rigidbody() = default;

    bool isKinematic = false;
    bool useGravity = true;
    float mass = 1.0f;
};

}  // namespace engine
