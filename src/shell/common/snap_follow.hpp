#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/transform.hpp"

namespace teleop {

// Makes its object follow a target transform without smoothing, late in each frame:
// position = target + offset, rotation looking at the target or copying it, with
// single axes that can be frozen. Snaps into place when enabled. Main thread only.
class SnapFollow : public engine::Behaviour {
  public:
    enum class PositionFollowMode : std::int32_t { None = 0, Follow = 1 };
    enum class RotationFollowMode : std::int32_t {
        None = 0,
        LookAt = 1,
        LookAtWithWorldUp = 2,
        Follow = 3
    };

    SnapFollow() = default;

    // Scene-set fields.
    engine::Ref<engine::Transform> m_Target;  // none at enabling: the main camera's
    glm::vec3 m_TargetOffset{0.0f, 0.0f, 0.5f};
    bool m_FollowInLocalSpace = false;
    bool m_ApplyTargetInLocalSpace = false;
    PositionFollowMode m_PositionFollowMode = PositionFollowMode::Follow;
    RotationFollowMode m_RotationFollowMode = RotationFollowMode::LookAt;
    bool m_SnapOnEnable = true;
    bool frozenPositionX = false;
    bool frozenPositionY = false;
    bool frozenPositionZ = false;
    bool frozenRotationX = false;
    bool frozenRotationY = false;
    bool frozenRotationZ = false;

    engine::Transform* target() const { return m_Target.get(); }
    void setTarget(engine::Transform* value) { m_Target = value; }
    bool followInLocalSpace() const { return m_FollowInLocalSpace; }
    void setFollowInLocalSpace(bool value);
    bool applyTargetInLocalSpace() const { return m_ApplyTargetInLocalSpace; }
    void setApplyTargetInLocalSpace(bool value) { m_ApplyTargetInLocalSpace = value; }
    PositionFollowMode positionFollowMode() const { return m_PositionFollowMode; }
    void setPositionFollowMode(PositionFollowMode value) { m_PositionFollowMode = value; }
    RotationFollowMode rotationFollowMode() const { return m_RotationFollowMode; }
    void setRotationFollowMode(RotationFollowMode value);
    bool snapOnEnable() const { return m_SnapOnEnable; }
    void setSnapOnEnable(bool value) { m_SnapOnEnable = value; }

    // The position to apply and whether to apply it.
    virtual bool TryGetThresholdTargetPosition(glm::vec3& newTarget);
    // The rotation to apply and whether to apply it. A zero look direction gives the
    // identity rotation (engine::LookRotation's fallback).
    virtual bool TryGetThresholdTargetRotation(glm::quat& newTarget);

    void UpdatePosition(glm::vec3 position);
    void UpdateRotation(glm::quat rotation);
    // Local-space following cannot look at the target: turns local following off.
    void ValidateFollowMode();
    // Offset = target's world position - own world position (for scene tooling).
    void ApplyOffset();

    void Awake() override;
    void OnEnable() override;
    void LateUpdate() override;

  private:
    void Follow();
};

}  // namespace teleop
