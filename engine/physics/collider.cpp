#include "engine/physics/collider.hpp"

#include "engine/core/world.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"

namespace engine {

Collider::~Collider() {
    // Fallback for a collider torn down without OnDestroy: drop its contacts silently.
    if (auto state = physics_.lock()) PhysicsSystem::Forget(*state, *this);
}

Rigidbody* Collider::attachedRigidbody() const {
    return GetComponentInParent<Rigidbody>();
}

void Collider::Awake() {
    auto& physics = world().System<PhysicsSystem>();
    physics.Register(*this);
    physics_ = physics.state();
}

void Collider::OnDestroy() {
    if (auto state = physics_.lock()) PhysicsSystem::ColliderDestroyed(*state, *this);
    physics_.reset();
}

}  // namespace engine
