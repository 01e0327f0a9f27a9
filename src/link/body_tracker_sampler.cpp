/*
 * Reads the tracked body pose once per frame and applies it to the scene's bones and marker cubes,
 * then hands it to the high-frequency sender. Awake prepares the per-bone state and Start looks up
 * the other components; after that Update runs Step, which does the frame's work.
 * m_BodyTrackerResult holds the latest records and is shared by the bones, the foot contact values
 * and the extended data built for the sender. Poses are applied only while the tracker reports
 * itself calibrated. Sending is switched on and off separately, and needs Start to have run.
 */
#include "link/body_tracker_sampler.hpp"

#include <fmt/format.h>

#include <atomic>

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/renderer.hpp"
#include "engine/xr/services.hpp"
#include "link/body_tracker_joint.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/collision_ground_detector.hpp"
#include "link/high_frequency_sampler.hpp"
#include "link/ui_robot_server.hpp"

namespace teleop {

using engine::Log;

BodyTrackerSampler::BodyTrackerSampler() : BonesList(kTrackerJointCount) {}

BodyTrackerSampler::~BodyTrackerSampler() = default;

// Null for an index past the list as well as for a bone left unassigned, so callers need a single
// check.
engine::Transform* BodyTrackerSampler::Bone(std::size_t index) const {
    return index < BonesList.size() ? BonesList[index].get() : nullptr;
}

engine::SceneObject* BodyTrackerSampler::MainCube(int index) const {
    const auto found = mainCubes.find(index);
    return found == mainCubes.end() ? nullptr : found->second.get();
}

std::shared_ptr<engine::Material> BodyTrackerSampler::FootMaterial(int index) const {
    const auto found = footMaterials.find(index);
    return found == footMaterials.end() ? nullptr : found->second;
}

HighFrequencySampler* BodyTrackerSampler::highFrequencySampler() const {
    return highFrequencySampler_.get();
}

CollisionGroundDetector* BodyTrackerSampler::groundDetector() const {
    return groundDetector_.get();
}

void BodyTrackerSampler::Awake() {
    m_BodyTrackerResult = TrackerJointArray{};
    // Sized like BonesList so that both share an index; entries for missing bones stay empty.
    _joints.assign(BonesList.size(), engine::Ref<BodyTrackerJoint>{});
    for (std::size_t i = 0; i < BonesList.size(); ++i) {
        engine::Transform* bone = BonesList[i].get();
        if (bone == nullptr) continue;
        const int index = static_cast<int>(i);
        if (BodyBonePrefab) {
            engine::SceneObject& cube = world().Instantiate(
                BodyBonePrefab, glm::vec3(0.0f), engine::IdentityQuat(), bonesParent.get());
            // Cubes start hidden and appear through SetBonesVisibility when the state changes to
            // calibrated.
            cube.SetActive(false);
            mainCubes[index] = &cube;
            for (int foot : FOOT_JOINT_INDICES) {
                if (foot == index) CreateFootMaterial(index, cube);
            }
        }
        // Recorded before the first Step turns the bone. Step multiplies the tracked rotation onto
        // this value, so reading it later would build an earlier pose into the result.
        _startRotationDic[index] = bone->rotation();
        auto* joint = bone->gameObject().GetComponent<BodyTrackerJoint>();
        if (joint == nullptr) {
            joint = &bone->gameObject().AddComponent<BodyTrackerJoint>();
            // Only a newly added component gets its role from the index; one already on the bone
            // keeps the role it was given.
            joint->bodyTrackerRole = static_cast<TrackerJointRole>(index);
        }
        _joints[i] = joint;
    }
    // Must stay after the loop, since Step uses the start rotations, joints and cubes collected
    // there. The sender is added later, in Start.
    Step();
}

void BodyTrackerSampler::CreateFootMaterial(int index, engine::SceneObject& cube) {
    auto* renderer = cube.GetComponent<engine::Renderer>();
    if (renderer == nullptr || !renderer->sharedMaterial()) return;
    // A copy of its own for this foot: colouring the shared material would also tint the other
    // objects that use it.
    auto material = std::make_shared<engine::Material>(*renderer->sharedMaterial());
    material->setColor(FOOT_COLOR_LIFTED);
    renderer->setMaterial(material);
    // The map and the renderer hold the same material, so a colour set later by UpdateFootColor
    // shows on the cube.
    footMaterials[index] = material;
    Log::Info("[BodyTrackerSampler] Created foot material for {} (index {}) - Color: {}",
              GetFootJointName(index), index, FOOT_COLOR_LIFTED.ToString());
}

// Either lookup may find nothing. Without a ground detector, GetFootGroundedState falls back on
// the tracker's actions; the robot panel is looked up again when sampling starts.
void BodyTrackerSampler::Start() {
    uiRobotServer = world().FindObjectOfType<UIRobotServer>();
    groundDetector_ = world().FindObjectOfType<CollisionGroundDetector>();
    highFrequencySampler_ = &gameObject().AddComponent<HighFrequencySampler>();
}

void BodyTrackerSampler::Update() {
    Step();
}

void BodyTrackerSampler::CheckCalibrationStatus() {
    std::int32_t state = 0;
    engine::xr::Services::BodyTracking().GetCalibrationState(state);
    const bool calibrated = state == engine::xr::kTrackerCalibrated;
    // The cubes are touched only when the state changes, so the comparison has to come before
    // isCalibrated_ is overwritten.
    if (calibrated != isCalibrated_) SetBonesVisibility(calibrated);
    isCalibrated_ = calibrated;
}

void BodyTrackerSampler::SetBonesVisibility(bool visible) {
    for (auto& [index, cube] : mainCubes) {
        if (engine::SceneObject* object = cube.get()) object->SetActive(visible);
    }
}

void BodyTrackerSampler::Step() {
    // Comes first because the check below relies on this frame's isCalibrated_.
    CheckCalibrationStatus();
    auto& service = engine::xr::Services::BodyTracking();
    const double displayTime = service.GetPredictedDisplayTime();
    const std::int32_t result = service.GetBodyPose(
        displayTime, std::span<TrackerJointRecord, kTrackerJointCount>(m_BodyTrackerResult));
    // On a failed read or without calibration, the bones, joint records and contact values keep
    // what the last good frame gave them, and the sender gets no update.
    if (result != engine::xr::kBodyTrackingSuccess || !isCalibrated_) return;

    // Joint 0 is the only bone that is moved; the others are just rotated, so their local
    // positions stay as the scene set them.
    if (engine::Transform* pelvis = Bone(0))
        pelvis->setLocalPosition(GetPosition(m_BodyTrackerResult[0]));

    for (std::size_t k = 0; k < BonesList.size() && k < kTrackerJointCount; ++k) {
        engine::Transform* bone = BonesList[k].get();
        if (bone == nullptr) continue;
        const int index = static_cast<int>(k);
        const TrackerJointPose& pose = m_BodyTrackerResult[k].localPose;
        const glm::quat q =
            engine::Quat(static_cast<float>(pose.rotQx), static_cast<float>(pose.rotQy),
                         static_cast<float>(pose.rotQz), static_cast<float>(pose.rotQw));
        const auto start = _startRotationDic.find(index);
        const glm::quat s =
            start == _startRotationDic.end() ? engine::IdentityQuat() : start->second;
        // World rotation, matching the rotation() read in Awake. With an identity q the bone
        // stands at its start rotation; any other q turns it from there.
        bone->setRotation(q * s);
        if (k < _joints.size()) {
            if (BodyTrackerJoint* joint = _joints[k].get())
                joint->TrackingData = m_BodyTrackerResult[k];
        }
        if (engine::SceneObject* cube = MainCube(index)) {
            // Positions are mirrored along z and shifted by Z_OFFSET: a posZ of 0.4 puts the cube
            // at Z_OFFSET - 0.4, while x and y pass through unchanged.
            cube->transform().setLocalPosition({static_cast<float>(pose.posX),
                                                static_cast<float>(pose.posY),
                                                static_cast<float>(Z_OFFSET - pose.posZ)});
            cube->transform().setLocalRotation(
                engine::Quat(static_cast<float>(pose.rotQx), static_cast<float>(pose.rotQy),
                             static_cast<float>(-pose.rotQz), static_cast<float>(pose.rotQw)));
        }
    }

    // Indices 7, 8, 10 and 11 are the feet and toes as GetFootJointName names them.
    // GetFootGroundedState uses these values when there is no ground detector.
    LeftTouchGroundAction = static_cast<int>(m_BodyTrackerResult[7].action);
    RightTouchGroundAction = static_cast<int>(m_BodyTrackerResult[8].action);
    LeftToeTouchGroundAction = static_cast<int>(m_BodyTrackerResult[10].action);
    RightToeTouchGroundAction = static_cast<int>(m_BodyTrackerResult[11].action);

    // Reached only after a good, calibrated pose, and skipped while the sender is absent or not
    // running.
    if (HighFrequencySampler* sender = highFrequencySampler_.get(); sender && sender->IsRunning()) {
        sender->UpdateFromMainThread(isCalibrated_, m_BodyTrackerResult);
    }
}

// The joint records come first in index order, followed by one record at index kTrackerJointCount
// that carries the foot contacts. A receiver must not read that last one as a joint.
std::vector<TrackerJointRecord> BodyTrackerSampler::CreateExtendedTrackingData() const {
    std::vector<TrackerJointRecord> records(kExtendedRecordCount);
    for (std::size_t i = 0; i < kTrackerJointCount; ++i) records[i] = m_BodyTrackerResult[i];
    records[kTrackerJointCount] = CreateFootStateTransform(GetFootGroundedState(FootType::Left),
                                                           GetFootGroundedState(FootType::Right));
    return records;
}

// Packs two flags into position fields: left grounded and right lifted gives posX 1.0 and posY
// 0.0.
TrackerJointRecord BodyTrackerSampler::CreateFootStateTransform(bool leftGrounded,
                                                                bool rightGrounded) {
    TrackerJointRecord record;  // all zero: role 0, rotation (0, 0, 0, 0), no motion arrays
    record.localPose.posX = leftGrounded ? 1.0 : 0.0;
    record.localPose.posY = rightGrounded ? 1.0 : 0.0;
    return record;
}

bool BodyTrackerSampler::GetFootGroundedState(FootType footType) const {
    // When a detector exists its answer is final, and the tracker's actions are not consulted.
    if (const CollisionGroundDetector* detector = groundDetector_.get()) {
        return footType == FootType::Left ? detector->IsLeftFootOnGround()
                                          : detector->IsRightFootOnGround();
    }
    // Foot or toe contact is enough: a foot action of 0 with a toe action of 1 counts as grounded.
    if (footType == FootType::Left)
        return LeftTouchGroundAction > 0 || LeftToeTouchGroundAction > 0;
    return RightTouchGroundAction > 0 || RightToeTouchGroundAction > 0;
}

void BodyTrackerSampler::UpdateFootColor(int jointIndex, bool isGrounded) {
    const auto found = footMaterials.find(jointIndex);
    // Joints without a foot material are ignored, which covers non-foot joints and cubes that had
    // no renderer or material.
    if (found == footMaterials.end() || !found->second) return;
    const engine::Color color = isGrounded ? FOOT_COLOR_GROUNDED : FOOT_COLOR_LIFTED;
    found->second->setColor(color);
    Log::Info("[BodyTrackerSampler] {} color updated: {} -> {}", GetFootJointName(jointIndex),
              isGrounded ? "grounded" : "lifted", color.ToString());
}

void BodyTrackerSampler::StartHighFrequencySampling() {
    HighFrequencySampler* sender = highFrequencySampler_.get();
    if (sender == nullptr) {
        Log::Error("[BodyTrackerSampler] HighFrequencySampler not initialized");
        return;
    }
    // The panel may not have existed when Start ran, so it is searched for again here.
    if (!uiRobotServer) uiRobotServer = world().FindObjectOfType<UIRobotServer>();
    UIRobotServer* panel = uiRobotServer.get();
    udpClient = panel != nullptr ? panel->GetUDPClient() : nullptr;
    if (!udpClient) {
        Log::Error("[BodyTrackerSampler] UDP Client not available for high frequency sampling");
        return;
    }
    // Runs on the sender thread: it reads the panel's flag, which outlives the panel
    // only as long as somebody holds it; a panel that is gone reads as not teleoperating.
    std::weak_ptr<const std::atomic<bool>> flag = panel->TeleportingFlag();
    // The sender gets the client, a test for whether teleoperation is on, and a source of records.
    // The record source captures this, so it may be called only while this component exists.
    sender->Initialize(
        udpClient,
        [flag] {
            const auto teleporting = flag.lock();
            return teleporting && teleporting->load();
        },
        [this] { return CreateExtendedTrackingData(); });
    // Follows Initialize, so the sender has its client and callbacks before sampling begins.
    sender->StartSampling();
    Log::Info("[BodyTrackerSampler] High frequency sampling started");
}

void BodyTrackerSampler::StopHighFrequencySampling() {
    HighFrequencySampler* sender = highFrequencySampler_.get();
    if (sender == nullptr) return;
    sender->StopSampling();
    Log::Info("[BodyTrackerSampler] High frequency sampling stopped");
}

std::string BodyTrackerSampler::GetSamplingStatistics() const {
    const HighFrequencySampler* sender = highFrequencySampler_.get();
    return sender == nullptr ? std::string("Sampler not initialized") : sender->GetStatistics();
}

// Narrows the tracker's doubles to floats without the mirroring and offset applied to the cubes;
// Step uses it for the pelvis.
glm::vec3 BodyTrackerSampler::GetPosition(const TrackerJointRecord& record) {
    return {static_cast<float>(record.localPose.posX), static_cast<float>(record.localPose.posY),
            static_cast<float>(record.localPose.posZ)};
}

// Names for log lines; an index outside the four foot joints falls back to a generic form, so 5
// gives "Joint5".
std::string BodyTrackerSampler::GetFootJointName(int jointIndex) {
    switch (jointIndex) {
        case 7:
            return "LeftFoot";
        case 8:
            return "RightFoot";
        case 10:
            return "LeftFootToe";
        case 11:
            return "RightFootToe";
        default:
            return fmt::format("Joint{}", jointIndex);
    }
}

}  // namespace teleop
