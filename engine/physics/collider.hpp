#pragma once

#include <memory>

#include "engine/core/behaviour.hpp"
#include "engine/physics/oriented_box.hpp"

namespace engine {

class PhysicsSystem;
class Rigidbody;
namespace detail {
struct PhysicsState;
}

// Base of the colliders. A collider takes part in trigger contacts while it is
// enabled and its object is active in the hierarchy; it joins its world's
// PhysicsSystem when it first wakes. It is a Behaviour so that its destruction
// is seen while it is still whole: the partner of a contact then gets its
// OnTriggerExit with a collider that can still be read.
class Collider : public Behaviour {
  public:
    ~Collider() override;

    bool isTrigger = false;

    // The collider's volume in world space now.
    virtual OrientedBox WorldBox() const = 0;
    // The rigid body on the collider's object or its nearest ancestor, if any.
    Rigidbody* attachedRigidbody() const;

    void Awake() override;
    void OnDestroy() override;

  protected:
    Collider() = default;

  private:
    std::weak_ptr<detail::PhysicsState> physics_;
};

}  // namespace engine
