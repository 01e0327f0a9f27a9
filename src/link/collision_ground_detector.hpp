#pragma once

#include <glm/vec3.hpp>
#include <map>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/template.hpp"
#include "link/foot_state.hpp"

namespace teleop {

class BodyTrackerSampler;

// Decides once per frame whether each foot is on the ground, from the trigger
// contact of a box that follows the toe and the toe's height above the ground
// plane; places the ground under the feet once they hold still.
class CollisionGroundDetector : public engine::Behaviour {
  public:
    using FootType = teleop::FootType;

    static constexpr const char* kLeftBoxName = "LeftFootCollision";
    static constexpr const char* kRightBoxName = "RightFootCollision";

    CollisionGroundDetector() = default;

    // Scene-set.
    float liftThreshold = 0.03f;
    engine::Ref<engine::SceneObject> ground;
    bool autoAdjustGround = true;
    float groundOffset = -0.05f;
    float soleHeight = 0.05f;
    engine::Ref<BodyTrackerSampler> bodyTrackerSampler;
    bool enableDebugLog = true;
    engine::Template footCollisionCubePrefab;

    // Raised on each accepted change; nothing in the app listens.
    engine::Event<FootType, FootState> OnFootStateChanged;

    FootState LeftFootState() const { return leftFootState; }
    FootState RightFootState() const { return rightFootState; }
    bool IsLeftFootOnGround() const { return leftFootState == FootState::OnGround; }
    bool IsRightFootOnGround() const { return rightFootState == FootState::OnGround; }
    bool IsAnyFootOnGround() const { return IsLeftFootOnGround() || IsRightFootOnGround(); }
    bool AreBothFeetOnGround() const { return IsLeftFootOnGround() && IsRightFootOnGround(); }
    bool IsTouching(FootType footType) const {
        return footType == FootType::Left ? leftFootTouchingGround : rightFootTouchingGround;
    }
    float groundHeight() const { return groundHeight_; }
    bool hasAutoAdjusted() const { return hasAutoAdjusted_; }
    float stateChangeCooldown() const { return stateChangeCooldown_; }
    // The foot box that follows a toe bone (10 left, 11 right); none without one.
    engine::SceneObject* FootCollisionCube(int boneIndex) const;

    void AdjustGroundToFeetPosition();
    void OnFootCollisionEnter(FootType footType);
    void OnFootCollisionExit(FootType footType);
    std::string GetFootStateDescription(FootType footType) const;

    // Developer tooling.
    void RecalibrateGroundPosition();
    void AdjustGroundToFeet();
    void ResetAutoAdjust();
    void PrintCurrentStates() const;

    void Start() override;
    void Update() override;

  private:
    void CreateFootCollisionCube(int boneIndex, const std::string& name);
    void TryAutoAdjustGround();
    void UpdateCollisionCubes();
    void CheckFootHeight(FootType footType);
    void UpdateFootJointColors(FootType footType, bool isGrounded);
    void ForceBothGrounded();
    engine::Transform* ToeBone(FootType footType) const;

    FootState leftFootState = FootState::InAir;
    FootState rightFootState = FootState::InAir;
    bool leftFootTouchingGround = false;
    bool rightFootTouchingGround = false;
    float groundHeight_ = 0.0f;
    bool hasAutoAdjusted_ = false;
    glm::vec3 lastValidFootPosition{0.0f};
    double leftFootLastChangeTime = 0.0;
    double rightFootLastChangeTime = 0.0;
    float stateChangeCooldown_ = 0.1f;
    std::map<int, engine::Ref<engine::SceneObject>> footCollisionCubes;
};

}  // namespace teleop
