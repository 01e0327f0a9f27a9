#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "link/foot_state.hpp"

namespace teleop {

class CollisionGroundDetector;

// On each foot box: forwards its trigger contacts with the ground to the detector.
class FootCollisionDetector : public engine::Behaviour {
  public:
    FootCollisionDetector() = default;

    void Initialize(CollisionGroundDetector* detector, FootType type);

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

    engine::Ref<CollisionGroundDetector> groundDetector;
    FootType footType = FootType::Left;

  private:
    bool IsGround(const engine::Collider& other) const;
};

}  // namespace teleop
