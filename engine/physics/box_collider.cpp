/*
 * Builds the collider's world box afresh from its current transform on each call, storing nothing.
 */
#include "engine/physics/box_collider.hpp"

#include "engine/core/transform.hpp"

namespace engine {

OrientedBox BoxCollider::WorldBox() const {
    const Transform& t = transform();
    return OrientedBox::FromTransform(t.position(), t.rotation(), t.lossyScale(), center, size);
}

}  // namespace engine
