/*
 * Decides for each foot whether it stands on the ground, combining the contact of a small trigger
 * box that follows the toe bone with the toe's height above the ground. Start finds the sampler
 * that owns the bones and builds the boxes; contact callbacks merely set flags, and Update turns
 * flags and heights into states, events and joint colours. The ground object itself is moved under
 * the feet once their height has settled, or on request. groundHeight_ holds the height the feet
 * are judged against, so it has to change together with the ground object.
 */
#include "link/collision_ground_detector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/core/time.hpp"
#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/material.hpp"
#include "engine/render/primitive.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/shader.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/foot_collision_detector.hpp"

namespace teleop {

using engine::Log;

namespace {

// These must match the indexes behind the sampler's toe bone accessors. They also serve as the
// keys of footCollisionCubes.
constexpr int kLeftToe = 10;
constexpr int kRightToe = 11;
constexpr float kBoxScale = 0.1f;
// Half of kBoxScale for a cube of unit size. AdjustGroundToFeetPosition subtracts it from a box
// centre to get the underside, so the two constants change together.
constexpr float kBoxHalfHeight = 0.05f;
// Largest change in toe height between two successive checks, in metres, that still counts as
// standing still.
constexpr float kStableHeightDelta = 0.02f;
constexpr float kMinValidToeDistance = 0.1f;
// Below this squared length a vector counts as the zero vector.
constexpr float kZeroSquaredLength = 9.99999944e-11f;
// Blend factors of the transparent material: source alpha, one minus source alpha.
constexpr int kBlendSrcAlpha = 5;
constexpr int kBlendOneMinusSrcAlpha = 10;
constexpr float kTransparentMode = 3.0f;

// Comparing squares avoids the root; the limit corresponds to a length of about 0.00001.
bool IsZero(glm::vec3 v) {
    return glm::dot(v, v) < kZeroSquaredLength;
}

// Each nested pair of braces takes the precision from the argument after its value, hence the
// repeated decimals. Vec({1, 2.5, 3}, 2) gives "(1.00, 2.50, 3.00)".
std::string Vec(glm::vec3 v, int decimals) {
    return fmt::format("({:.{}f}, {:.{}f}, {:.{}f})", v.x, decimals, v.y, decimals, v.z, decimals);
}

// Keyed to the global frame count, so callers with the same n log in the same frame. n must not be
// zero.
bool EveryNthFrame(long long n) {
    return engine::Time::frameCount() % n == 0;
}

const char* Side(FootType footType) {
    return footType == FootType::Left ? "LEFT" : "RIGHT";
}

}  // namespace

engine::SceneObject* CollisionGroundDetector::FootCollisionCube(int boneIndex) const {
    const auto found = footCollisionCubes.find(boneIndex);
    return found == footCollisionCubes.end() ? nullptr : found->second.get();
}

// Asks the sampler on every call instead of caching the bone. Null means that the sampler or the
// bone is missing, and callers have to test for it.
engine::Transform* CollisionGroundDetector::ToeBone(FootType footType) const {
    const BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    if (sampler == nullptr) return nullptr;
    return footType == FootType::Left ? sampler->LeftFootToeBone() : sampler->RightFootToeBone();
}

// The sampler is taken from the scene assignment, then from this object, then from anywhere in the
// world. Without one there are no toes to follow, so the component disables itself. A missing
// ground only draws a warning: boxes are still made, and feet are judged against the groundHeight_
// already set.
void CollisionGroundDetector::Start() {
    if (!bodyTrackerSampler) bodyTrackerSampler = GetComponent<BodyTrackerSampler>();
    if (!bodyTrackerSampler) bodyTrackerSampler = world().FindObjectOfType<BodyTrackerSampler>();
    if (!bodyTrackerSampler) {
        Log::Error("[CollisionGroundDetector] BodyTrackerSampler not found!");
        setEnabled(false);
        return;
    }
    Log::Info("[CollisionGroundDetector] Foot colliders will be created automatically");

    engine::SceneObject* groundObject = ground.get();
    if (groundObject == nullptr) {
        Log::Warning("[CollisionGroundDetector] Ground object is not assigned");
    } else if (groundObject->GetComponent<engine::Collider>() == nullptr) {
        Log::Warning("[CollisionGroundDetector] Ground object '{}' needs a collider",
                     groundObject->name());
    }

    // The boxes come before any ground adjustment, because the adjustment looks them up by name
    // and measures from their undersides.
    CreateFootCollisionCube(kLeftToe, kLeftBoxName);
    CreateFootCollisionCube(kRightToe, kRightBoxName);

    if (groundObject != nullptr) {
        groundHeight_ = groundObject->transform().position().y;
        const engine::Transform* left = ToeBone(FootType::Left);
        const engine::Transform* right = ToeBone(FootType::Right);
        // Placing the ground at once needs both toes away from the origin, whereas the later
        // attempts in Update accept a single valid foot. Success here sets hasAutoAdjusted_, so
        // Update does not wait for a stable height any more.
        if (autoAdjustGround && left != nullptr && right != nullptr && !IsZero(left->position()) &&
            !IsZero(right->position())) {
            Log::Info(
                "[CollisionGroundDetector] Initial foot positions valid, adjusting ground "
                "immediately");
            AdjustGroundToFeetPosition();
            hasAutoAdjusted_ = true;
        }
    }
    Log::Info("[CollisionGroundDetector] Initialized - Ground Height: {}m, Lift Threshold: {}m",
              groundHeight_, liftThreshold);
}

void CollisionGroundDetector::CreateFootCollisionCube(int boneIndex, const std::string& name) {
    BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    engine::Transform* bone =
        sampler == nullptr
            ? nullptr
            : (boneIndex == kLeftToe ? sampler->LeftFootToeBone() : sampler->RightFootToeBone());
    // A bone can only come from an existing sampler, so this test also covers the use of sampler
    // further down.
    if (bone == nullptr) {
        Log::Error(
            "[CollisionGroundDetector] Cannot create {} - bodyTrackerSampler or bone is null",
            name);
        return;
    }
    const glm::vec3 bonePosition = bone->position();
    engine::SceneObject& box =
        footCollisionCubePrefab
            ? world().Instantiate(footCollisionCubePrefab, bonePosition, engine::IdentityQuat())
            : engine::Primitive::CreateCube(world(), name);
    // An instance of the prefab need not carry this name, yet AdjustGroundToFeetPosition finds the
    // box by it under bonesParent.
    box.setName(name);
    box.transform().SetParent(sampler->bonesParent.get(), true);
    // The scale is local, so the edge measures 0.1 m in the world only while bonesParent is
    // unscaled. kBoxHalfHeight relies on that.
    box.transform().setLocalScale(glm::vec3(kBoxScale));
    // A world position, set after parenting. UpdateCollisionCubes applies the same soleHeight
    // offset, so the box does not jump in the first frame.
    box.transform().setPosition({bonePosition.x, bonePosition.y - soleHeight, bonePosition.z});

    if (auto* collider = box.GetComponent<engine::BoxCollider>()) {
        collider->isTrigger = true;
        Log::Info("[CollisionGroundDetector] {} collider set as trigger", name);
    } else {
        Log::Error("[CollisionGroundDetector] {} has no BoxCollider", name);
    }

    // A body that came with the prefab is reused. It is kinematic and free of gravity because
    // UpdateCollisionCubes dictates the position each frame, and the simulation must not move the
    // box as well.
    auto* body = box.GetComponent<engine::Rigidbody>();
    if (body == nullptr) body = &box.AddComponent<engine::Rigidbody>();
    body->isKinematic = true;
    body->useGravity = false;
    Log::Info("[CollisionGroundDetector] {} rigidbody set kinematic without gravity", name);

    if (auto* renderer = box.GetComponent<engine::Renderer>()) {
        // Each box gets its own material, since the tints differ: blue for the left foot, red for
        // the right.
        auto material = std::make_shared<engine::Material>(engine::Shader::Find("Lit"));
        const engine::Color tint = boneIndex == kLeftToe ? engine::Color(0.0f, 0.0f, 1.0f, 0.5f)
                                                         : engine::Color(1.0f, 0.0f, 0.0f, 0.5f);
        material->setColor(tint);
        material->SetFloat("_Mode", kTransparentMode);
        // With the tint's alpha of 0.5, both blend factors come to 0.5, an even mix of the box and
        // what lies behind it.
        material->SetInt("_SrcBlend", kBlendSrcAlpha);
        material->SetInt("_DstBlend", kBlendOneMinusSrcAlpha);
        material->SetInt("_ZWrite", 0);
        material->DisableKeyword("_ALPHATEST_ON");
        material->EnableKeyword("_ALPHABLEND_ON");
        material->DisableKeyword("_ALPHAPREMULTIPLY_ON");
        material->setRenderQueue(engine::Shader::kTransparentQueue);
        renderer->setMaterial(material);
    }

    // A relay already on the prefab is reused, which avoids two of them on one box. Either way it
    // must be told its detector and its foot.
    auto* relay = box.GetComponent<FootCollisionDetector>();
    if (relay == nullptr) relay = &box.AddComponent<FootCollisionDetector>();
    relay->Initialize(this, boneIndex == kLeftToe ? FootType::Left : FootType::Right);

    footCollisionCubes[boneIndex] = &box;
    Log::Info(
        "[CollisionGroundDetector] Created foot collision cube for bone {}: {} at position: {}",
        boneIndex, name, Vec(box.transform().position(), 2));
}

// The ground is placed first, so that both height checks of the same frame already use the new
// groundHeight_.
void CollisionGroundDetector::Update() {
    if (autoAdjustGround && !hasAutoAdjusted_) TryAutoAdjustGround();
    UpdateCollisionCubes();
    CheckFootHeight(FootType::Left);
    CheckFootHeight(FootType::Right);
}

void CollisionGroundDetector::TryAutoAdjustGround() {
    if (!bodyTrackerSampler || !ground) {
        if (enableDebugLog && EveryNthFrame(60)) {
            Log::Warning(
                "[CollisionGroundDetector] TryAutoAdjustGround failed - bodyTrackerSampler: {}, "
                "ground: {}",
                engine::BoolText(static_cast<bool>(bodyTrackerSampler)),
                engine::BoolText(static_cast<bool>(ground)));
        }
        return;
    }
    const engine::Transform* left = ToeBone(FootType::Left);
    const engine::Transform* right = ToeBone(FootType::Right);
    if (left == nullptr || right == nullptr) {
        if (enableDebugLog && EveryNthFrame(60)) {
            Log::Warning(
                "[CollisionGroundDetector] Foot bones not found - leftFoot: {}, rightFoot: {}",
                engine::BoolText(left != nullptr), engine::BoolText(right != nullptr));
        }
        return;
    }
    const glm::vec3 leftPosition = left->position();
    const glm::vec3 rightPosition = right->position();
    // An untracked bone rests at the origin.
    const bool leftValid =
        !IsZero(leftPosition) && glm::length(leftPosition) > kMinValidToeDistance;
    const bool rightValid =
        !IsZero(rightPosition) && glm::length(rightPosition) > kMinValidToeDistance;
    if (enableDebugLog && EveryNthFrame(120)) {
        Log::Info(
            "[CollisionGroundDetector] Foot positions - Left: {}, Right: {}, Valid: L={}, R={}",
            Vec(leftPosition, 2), Vec(rightPosition, 2), engine::BoolText(leftValid),
            engine::BoolText(rightValid));
    }
    // One tracked foot is enough to go on.
    if (!leftValid && !rightValid) return;

    // Toes at 0.10 and 0.14 m give 0.12 m. When a foot becomes valid or is lost between two
    // frames, the change of formula can itself look like movement and postpone the adjustment.
    const float height = leftValid && rightValid ? (leftPosition.y + rightPosition.y) / 2.0f
                         : leftValid             ? leftPosition.y
                                                 : rightPosition.y;
    // The zero vector stands for nothing recorded yet, and ResetAutoAdjust restores it to start
    // over. Only the y component carries a height.
    if (IsZero(lastValidFootPosition)) {
        lastValidFootPosition = {0.0f, height, 0.0f};
        Log::Info("[CollisionGroundDetector] Initial foot position recorded: {:.3f}m", height);
        return;
    }
    const float difference = std::fabs(height - lastValidFootPosition.y);
    if (enableDebugLog && EveryNthFrame(60)) {
        Log::Info(
            "[CollisionGroundDetector] Height check - Current: {:.3f}m, Last: {:.3f}m, Diff: "
            "{:.3f}m",
            height, lastValidFootPosition.y, difference);
    }
    if (difference < kStableHeightDelta) {
        Log::Info("[CollisionGroundDetector] Foot position stable, triggering auto-adjustment...");
        AdjustGroundToFeetPosition();
        // Ground, sampler and both toes were checked above, so the adjustment cannot have returned
        // early and the flag may be set.
        hasAutoAdjusted_ = true;
    } else {
        // The reference follows the newest height, so the feet need to settle at some height and
        // not return to the first one.
        lastValidFootPosition.y = height;
    }
}

// Puts the ground under the lower foot and declares both feet grounded. It returns silently when
// the ground, the sampler or a toe is missing. hasAutoAdjusted_ is left to the callers, so a
// manual call does not cancel an automatic adjustment still pending.
void CollisionGroundDetector::AdjustGroundToFeetPosition() {
    engine::SceneObject* groundObject = ground.get();
    BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    const engine::Transform* left = ToeBone(FootType::Left);
    const engine::Transform* right = ToeBone(FootType::Right);
    if (groundObject == nullptr || sampler == nullptr || left == nullptr || right == nullptr)
        return;

    const engine::Transform* parent = sampler->bonesParent.get();
    const engine::Transform* leftBox = parent == nullptr ? nullptr : parent->Find(kLeftBoxName);
    const engine::Transform* rightBox = parent == nullptr ? nullptr : parent->Find(kRightBoxName);
    float leftBottom = 0.0f;
    float rightBottom = 0.0f;
    // Both boxes are required; with one missing, both feet are measured from the toes, so the two
    // bottoms are always comparable.
    if (leftBox != nullptr && rightBox != nullptr) {
        const float leftY = leftBox->position().y;
        const float rightY = rightBox->position().y;
        // The box centre already sits soleHeight below the toe. With a soleHeight of 0.05, a toe
        // at 0.12 m has its box centre at 0.07 m and the underside at 0.02 m.
        leftBottom = leftY - kBoxHalfHeight;
        rightBottom = rightY - kBoxHalfHeight;
        Log::Info(
            "[CollisionGroundDetector] Using cube bottom positions - Left: {:.3f}m (bottom: "
            "{:.3f}m), Right: {:.3f}m (bottom: {:.3f}m)",
            leftY, leftBottom, rightY, rightBottom);
    } else {
        const float leftY = left->position().y;
        const float rightY = right->position().y;
        leftBottom = leftY - soleHeight;
        rightBottom = rightY - soleHeight;
        Log::Info(
            "[CollisionGroundDetector] Using foot bottom positions - Left: {:.3f}m (bottom: "
            "{:.3f}m), Right: {:.3f}m (bottom: {:.3f}m)",
            leftY, leftBottom, rightY, rightBottom);
    }
    const float lowest = std::min(leftBottom, rightBottom);
    glm::vec3 groundPosition = groundObject->transform().position();
    // Undersides at 0.02 and 0.10 m with an offset of 0.01 put the ground at 0.03 m. Its x and z
    // are kept.
    groundPosition.y = lowest + groundOffset;
    groundObject->transform().setPosition(groundPosition);
    // CheckFootHeight reads this copy and not the object, so it must be updated with every move.
    groundHeight_ = groundPosition.y;

    ForceBothGrounded();
    Log::Info(
        "[CollisionGroundDetector] Ground adjusted to Y: {:.3f}m (Lowest foot bottom: {:.3f}m, "
        "Offset: {:.3f}m)",
        groundHeight_, lowest, groundOffset);
}

// Placement decides contact itself: no change events, change times untouched.
void CollisionGroundDetector::ForceBothGrounded() {
    // The touch flags are set along with the states. Otherwise CheckFootHeight could lift a foot
    // again in the same frame if its toe lies above the threshold. They stay set until an exit
    // callback clears them.
    leftFootState = FootState::OnGround;
    rightFootState = FootState::OnGround;
    leftFootTouchingGround = true;
    rightFootTouchingGround = true;
    UpdateFootJointColors(FootType::Left, true);
    UpdateFootJointColors(FootType::Right, true);
}

void CollisionGroundDetector::UpdateCollisionCubes() {
    const bool logNow = EveryNthFrame(60);
    for (auto& [boneIndex, cube] : footCollisionCubes) {
        engine::SceneObject* box = cube.get();
        const engine::Transform* toe =
            ToeBone(boneIndex == kLeftToe ? FootType::Left : FootType::Right);
        // A missing box or toe skips that foot only; the other one keeps following.
        if (box == nullptr || toe == nullptr) continue;
        const glm::vec3 toePosition = toe->position();
        box->transform().setPosition({toePosition.x, toePosition.y - soleHeight, toePosition.z});
        if (logNow) {
            Log::Info("[CollisionGroundDetector] {} cube updated - Foot: {}, Cube: {}",
                      boneIndex == kLeftToe ? "Left" : "Right", Vec(toePosition, 3),
                      Vec(box->transform().position(), 3));
        }
    }
}

void CollisionGroundDetector::CheckFootHeight(FootType footType) {
    const engine::Transform* toe = ToeBone(footType);
    if (toe == nullptr) return;
    const bool left = footType == FootType::Left;
    // References to the chosen foot's members, so the assignments below write straight into the
    // detector.
    FootState& state = left ? leftFootState : rightFootState;
    double& lastChange = left ? leftFootLastChangeTime : rightFootLastChangeTime;
    const bool touching = left ? leftFootTouchingGround : rightFootTouchingGround;
    const float y = toe->position().y;
    // With a groundHeight_ of 0.02 and a liftThreshold of 0.1, a toe at 0.10 m is 0.08 above and
    // keeps its state without contact; at 0.15 m it is 0.13 above and becomes a lift.
    const float above = y - groundHeight_;

    // Only contact grounds a foot; only a lift beyond the threshold without contact
    // lifts it; in between the state holds.
    const FootState candidate = touching                ? FootState::OnGround
                                : above > liftThreshold ? FootState::InAir
                                                        : state;
    if (candidate == state) return;
    const double now = engine::Time::time();
    const double elapsed = now - lastChange;
    // A blocked change is not stored. The candidate is worked out afresh each frame, so it takes
    // effect after the cooldown only if its condition still holds. With a cooldown of 0.2 s, a
    // change at 5.0 s holds off the next one until 5.2 s, which suppresses flicker at the edge of
    // contact.
    if (elapsed >= static_cast<double>(stateChangeCooldown_)) {
        const FootState previous = state;
        // State and time are written before the event, so a listener that queries the detector
        // sees the new state. The old value is kept for the log line.
        state = candidate;
        lastChange = now;
        OnFootStateChanged.Invoke(footType, candidate);
        UpdateFootJointColors(footType, candidate == FootState::OnGround);
        if (enableDebugLog) {
            Log::Info(
                "[CollisionGroundDetector] {} foot: {} \u2192 {} (Height: {:.3f}m, Above Ground: "
                "{:.3f}m, Collision: {})",
                Side(footType), FootStateName(previous), FootStateName(candidate), y, above,
                engine::BoolText(touching));
        }
    } else if (enableDebugLog) {
        Log::Info(
            "[CollisionGroundDetector] {} foot state change blocked by cooldown: {} \u2192 {} "
            "(Time "
            "since last change: {:.3f}s, Cooldown: {}s)",
            Side(footType), FootStateName(state), FootStateName(candidate), elapsed,
            stateChangeCooldown_);
    }
}

// Only records the contact. The state follows in the next CheckFootHeight, where the cooldown
// applies.
void CollisionGroundDetector::OnFootCollisionEnter(FootType footType) {
    (footType == FootType::Left ? leftFootTouchingGround : rightFootTouchingGround) = true;
    Log::Info("[CollisionGroundDetector] *** {} foot collision ENTER ***", Side(footType));
}

// Losing contact does not lift the foot by itself; the toe must also rise beyond liftThreshold.
void CollisionGroundDetector::OnFootCollisionExit(FootType footType) {
    (footType == FootType::Left ? leftFootTouchingGround : rightFootTouchingGround) = false;
    Log::Info("[CollisionGroundDetector] *** {} foot collision EXIT ***", Side(footType));
}

// Each foot colours two joints, 7 and 10 on the left, 8 and 11 on the right, which are the
// sampler's foot and toe bones.
void CollisionGroundDetector::UpdateFootJointColors(FootType footType, bool isGrounded) {
    BodyTrackerSampler* sampler = bodyTrackerSampler.get();
    if (sampler == nullptr) return;
    if (footType == FootType::Left) {
        sampler->UpdateFootColor(7, isGrounded);
        sampler->UpdateFootColor(10, isGrounded);
    } else {
        sampler->UpdateFootColor(8, isGrounded);
        sampler->UpdateFootColor(11, isGrounded);
    }
}

// Leaves hasAutoAdjusted_ alone, so an automatic adjustment that is still waiting can move the
// ground again afterwards.
void CollisionGroundDetector::RecalibrateGroundPosition() {
    if (!bodyTrackerSampler || !ground) {
        Log::Warning(
            "[CollisionGroundDetector] Cannot recalibrate - missing bodyTrackerSampler or ground");
        return;
    }
    AdjustGroundToFeetPosition();
    // The adjustment forces contact too, but not when it returns early over a missing toe bone.
    // This call covers that case and otherwise repeats the same values.
    ForceBothGrounded();
    Log::Info("[CollisionGroundDetector] Manual ground recalibration completed");
}

void CollisionGroundDetector::AdjustGroundToFeet() {
    AdjustGroundToFeetPosition();
}

// Both values have to be reset. With the old height kept, the first valid frame could match it and
// move the ground before the feet had settled. It takes effect only while autoAdjustGround is on.
void CollisionGroundDetector::ResetAutoAdjust() {
    hasAutoAdjusted_ = false;
    lastValidFootPosition = glm::vec3(0.0f);
    Log::Info(
        "[CollisionGroundDetector] Auto-adjust reset - will re-adjust when feet position "
        "stabilizes");
}

// The height is read live while the state is the last one decided, so the two may seem to disagree
// during the cooldown or while the toe is below the lift threshold.
std::string CollisionGroundDetector::GetFootStateDescription(FootType footType) const {
    const engine::Transform* toe = ToeBone(footType);
    if (toe == nullptr) return "Foot joint not found";
    const float y = toe->position().y;
    const FootState state = footType == FootType::Left ? leftFootState : rightFootState;
    return fmt::format("{} (Height: {:.3f}m, Above Ground: {:.3f}m, Touching: {})",
                       FootStateName(state), y, y - groundHeight_,
                       engine::BoolText(IsTouching(footType)));
}

// Prints regardless of enableDebugLog, as it runs on request.
void CollisionGroundDetector::PrintCurrentStates() const {
    Log::Info("[CollisionGroundDetector] === Current Foot States ===");
    Log::Info("[CollisionGroundDetector] Ground Height: {:.3f}m, Lift Threshold: {:.3f}m",
              groundHeight_, liftThreshold);
    Log::Info("[CollisionGroundDetector] Left Foot: {}", GetFootStateDescription(FootType::Left));
    Log::Info("[CollisionGroundDetector] Right Foot: {}", GetFootStateDescription(FootType::Right));
    Log::Info("[CollisionGroundDetector] Any On Ground: {}, Both On Ground: {}",
              engine::BoolText(IsAnyFootOnGround()), engine::BoolText(AreBothFeetOnGround()));
}

}  // namespace teleop
