#pragma once

#include "engine/core/behaviour.hpp"

namespace teleop {

// Removes its own object (with its children) `duration` seconds of frame time after
// the object first became active. Put on effect templates whose copies nobody owns.
class AutoDestroy : public engine::Behaviour {
  public:
    AutoDestroy() = default;

    float duration = 1.6f;  // seconds

    void Awake() override;
    void Update() override;

  private:
    double due_ = 0.0;
};

}  // namespace teleop
