#pragma once

#include <cstddef>
#include <memory>

#include "engine/core/frame_system.hpp"

namespace engine {

class Collider;
class World;
namespace detail {
struct PhysicsState;
}

// Trigger contacts of one world, run each frame before Update. A pair of colliders
// is in contact while both are enabled on objects active in the hierarchy, at least
// one is a trigger, and their world boxes overlap. Every enabled behaviour on each
// of the two objects gets OnTriggerEnter(other) in the first frame of a contact,
// OnTriggerStay(other) in each later frame, and OnTriggerExit(other) in the first
// frame after it ends (disabled, deactivated, moved apart). When a collider is
// destroyed, the partner's behaviours get the exit at once, while the dying
// collider can still be read; its own object's behaviours get none. Exits of a
// frame go out before its enters and stays. Callbacks may destroy, disable or move
// anything: each call checks that both colliders and the receiver still live.
class PhysicsSystem : public FrameSystem {
  public:
    explicit PhysicsSystem(World& world);
    ~PhysicsSystem() override;

    void BeforeUpdate(World& world) override;

    // Contacts as of the last step (or as changed by destruction since).
    std::size_t contactCount() const;
    bool InContact(const Collider& a, const Collider& b) const;

  private:
    friend class Collider;
    void Register(Collider& collider);
    const std::shared_ptr<detail::PhysicsState>& state() const { return state_; }
    static void ColliderDestroyed(detail::PhysicsState& state, Collider& collider);
    static void Forget(detail::PhysicsState& state, const Collider& collider);

    std::shared_ptr<detail::PhysicsState> state_;
};

}  // namespace engine
