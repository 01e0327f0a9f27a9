/*
 * Works out where the object should be and how it should be turned, then writes both to its
 * transform in one step. LateUpdate and OnEnable lead into Follow, which asks the two TryGet
 * methods for a goal and hands it to UpdatePosition and UpdateRotation. Position goes first, so a
 * look-at rotation is computed from the place the object has just been moved to. Separate flags
 * choose the space in which the target is read and the space in which the result is written.
 */
#include "shell/common/snap_follow.hpp"

#include <glm/geometric.hpp>

#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/camera.hpp"

namespace teleop {

namespace {

// Look direction from the target to the object; lengths of 1e-5 or less count as zero.
glm::vec3 AwayFromTarget(glm::vec3 own, glm::vec3 target) {
    // With own at (0, 0, 3) and target at (0, 0, 1), delta is (0, 0, 2) and the result (0, 0, 1):
    // forward points away from the target, not at it.
    const glm::vec3 delta = own - target;
    const float length = glm::length(delta);
    // Dividing by a zero length would put NaN into the rotation, so coinciding points give a zero
    // vector instead.
    return length > 1e-5f ? delta / length : glm::vec3(0.0f);
}

}  // namespace

void SnapFollow::setFollowInLocalSpace(bool value) {
    m_FollowInLocalSpace = value;
    ValidateFollowMode();
}

void SnapFollow::setRotationFollowMode(RotationFollowMode value) {
    m_RotationFollowMode = value;
    ValidateFollowMode();
}

void SnapFollow::ValidateFollowMode() {
    // Both setters end here, so the look-at modes win whichever is called last:
    // setFollowInLocalSpace(true) under LookAt leaves the flag false. A direct write to the public
    // fields skips the check until a setter or Awake runs it.
    if (m_FollowInLocalSpace && (m_RotationFollowMode == RotationFollowMode::LookAt ||
                                 m_RotationFollowMode == RotationFollowMode::LookAtWithWorldUp)) {
        m_FollowInLocalSpace = false;
        engine::Log::Warning(
            "Cannot follow in local space if Rotation Follow Mode set to look at the target. "
            "Turning off Follow In Local Space.");
    }
}

bool SnapFollow::TryGetThresholdTargetPosition(glm::vec3& newTarget) {
    engine::Transform* followed = m_Target.get();
    switch (m_PositionFollowMode) {
        case PositionFollowMode::Follow: {
            if (followed == nullptr) break;
            if (m_FollowInLocalSpace) {
                newTarget = followed->localPosition() + m_TargetOffset;
            } else {
                // In world space the offset goes through the target's transform first, so it turns
                // with the target; the local branch adds it as it stands.
                newTarget = followed->position() + followed->TransformVector(m_TargetOffset);
            }
            const glm::vec3 own = transform().position();
            // A frozen axis takes the object's own world coordinate. With a goal of (1, 2, 3), own
            // at (0, 5, 0) and only Y frozen, the result is (1, 5, 3).
            if (frozenPositionX) newTarget.x = own.x;
            if (frozenPositionY) newTarget.y = own.y;
            if (frozenPositionZ) newTarget.z = own.z;
            return true;
        }
        case PositionFollowMode::None:
            break;
        default:
            engine::Log::Error("Unhandled {}={}", "PositionFollowMode",
                               static_cast<std::int32_t>(m_PositionFollowMode));
            break;
    }
    // Mode None, a missing target and an unknown mode all arrive here. The output still receives
    // the current position, while false tells Follow not to apply it.
    newTarget = m_FollowInLocalSpace ? transform().localPosition() : transform().position();
    return false;
}

bool SnapFollow::TryGetThresholdTargetRotation(glm::quat& newTarget) {
    engine::Transform* followed = m_Target.get();
    switch (m_RotationFollowMode) {
        case RotationFollowMode::LookAt: {
            if (followed == nullptr) break;
            const glm::vec3 forward = AwayFromTarget(transform().position(), followed->position());
            newTarget = engine::LookRotation(forward, engine::kUp);
            return true;
        }
        case RotationFollowMode::LookAtWithWorldUp: {
            if (followed == nullptr) break;
            glm::vec3 forward = AwayFromTarget(transform().position(), followed->position());
            // Takes out the part along the up axis, so the object turns without tilting. With up
            // as (0, 1, 0), a direction of (0.6, 0.8, 0) becomes (0.6, 0, 0); an object straight
            // above its target is left with a zero direction.
            forward -= glm::dot(forward, engine::kUp) * engine::kUp;
            newTarget = engine::LookRotation(forward, engine::kUp);
            return true;
        }
        case RotationFollowMode::Follow: {
            if (followed == nullptr) break;
            newTarget = m_FollowInLocalSpace ? followed->localRotation() : followed->rotation();
            // Component-wise on purpose: w stays and the result is not normalised.
            const glm::quat own = transform().rotation();
            if (frozenRotationX) newTarget.x = own.x;
            if (frozenRotationY) newTarget.y = own.y;
            if (frozenRotationZ) newTarget.z = own.z;
            return true;
        }
        case RotationFollowMode::None:
            break;
        default:
            engine::Log::Error("Unhandled {}={}", "RotationFollowMode",
                               static_cast<std::int32_t>(m_RotationFollowMode));
            break;
    }
    newTarget = m_FollowInLocalSpace ? transform().localRotation() : transform().rotation();
    return false;
}

void SnapFollow::UpdatePosition(glm::vec3 position) {
    if (m_ApplyTargetInLocalSpace) {
        transform().setLocalPosition(position);
    } else {
        transform().setPosition(position);
    }
}

void SnapFollow::UpdateRotation(glm::quat rotation) {
    if (m_ApplyTargetInLocalSpace) {
        transform().setLocalRotation(rotation);
    } else {
        transform().setRotation(rotation);
    }
}

void SnapFollow::ApplyOffset() {
    if (engine::Transform* followed = m_Target.get())
        m_TargetOffset = followed->position() - transform().position();
}

void SnapFollow::Awake() {
    // Scene-set values do not pass through the setters, so their combination is checked here.
    ValidateFollowMode();
}

void SnapFollow::OnEnable() {
    if (!m_Target) {
        // The camera is looked up at enabling only. If there is none then, LateUpdate does nothing
        // until a target is set or the component is enabled again.
        if (engine::Camera* camera = engine::Camera::main()) m_Target = &camera->transform();
    }
    if (m_SnapOnEnable && m_Target) Follow();
}

void SnapFollow::LateUpdate() {
    if (m_Target) Follow();
}

void SnapFollow::Follow() {
    // Holds no meaningful value until the TryGet call fills it, so an override that returns true
    // must have written its output first.
    glm::vec3 position;
    if (m_PositionFollowMode != PositionFollowMode::None && TryGetThresholdTargetPosition(position))
        UpdatePosition(position);
    glm::quat rotation;
    if (m_RotationFollowMode != RotationFollowMode::None && TryGetThresholdTargetRotation(rotation))
        UpdateRotation(rotation);
}

}  // namespace teleop
