/*
 * Passes a foot box's trigger contacts on to the ground detector. Initialize ties the box to a
 * detector and a foot; from then on the enter and exit callbacks log each contact and forward it
 * only if the other object is the detector's ground.
 */
#include "link/foot_collision_detector.hpp"

#include <string>

#include "engine/io/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "link/collision_ground_detector.hpp"

namespace teleop {

using engine::Log;

namespace {

// Gives an empty name when the detector or its ground is unset, so the log lines need no checks of
// their own.
std::string GroundName(const CollisionGroundDetector* detector) {
    if (detector == nullptr) return {};
    const engine::SceneObject* ground = detector->ground.get();
    return ground == nullptr ? std::string() : ground->name();
}

}  // namespace

void FootCollisionDetector::Initialize(CollisionGroundDetector* detector, FootType type) {
    groundDetector = detector;
    footType = type;
    const auto* box = GetComponent<engine::BoxCollider>();
    Log::Info("[CollisionGroundDetector] {} initialized - isTrigger: {}, Ground: {}",
              FootTypeName(footType), box == nullptr ? "" : engine::BoolText(box->isTrigger),
              GroundName(detector));
}

// Compares object addresses, not names, so a second object with the ground's name doesn't count.
bool FootCollisionDetector::IsGround(const engine::Collider& other) const {
    const CollisionGroundDetector* detector = groundDetector.get();
    return detector != nullptr && detector->ground.get() == &other.gameObject();
}

void FootCollisionDetector::OnTriggerEnter(engine::Collider& other) {
    CollisionGroundDetector* detector = groundDetector.get();
    Log::Info("[CollisionGroundDetector] {} foot trigger enter: {} (ground: {})",
              FootTypeName(footType), other.gameObject().name(), GroundName(detector));
    // IsGround is false without a detector, so the pointer can be used here unchecked.
    if (IsGround(other)) detector->OnFootCollisionEnter(footType);
}

void FootCollisionDetector::OnTriggerExit(engine::Collider& other) {
    CollisionGroundDetector* detector = groundDetector.get();
    Log::Info("[CollisionGroundDetector] {} foot trigger exit: {} (ground: {})",
              FootTypeName(footType), other.gameObject().name(), GroundName(detector));
    if (IsGround(other)) detector->OnFootCollisionExit(footType);
}

}  // namespace teleop
