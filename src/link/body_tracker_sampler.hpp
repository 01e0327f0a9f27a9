#pragma once

#include <array>
#include <cstddef>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/template.hpp"
#include "engine/core/transform.hpp"
#include "engine/render/color.hpp"
#include "engine/render/material.hpp"
#include "link/foot_state.hpp"
#include "link/tracker_joint_record.hpp"

namespace teleop {

class BodyTrackerJoint;
class BodyTrackingUDPClient;
class CollisionGroundDetector;
class HighFrequencySampler;
class UIRobotServer;

// Reads the 24 tracked joints once per frame, drives the scene bones and a
// preview skeleton of cubes from them, publishes the foot touch-ground bits,
// and hands the latest pose to the 100 Hz sender while it runs. Lives on the
// avatar object of the full-body scene.
class BodyTrackerSampler : public engine::Behaviour {
  public:
    // Metres; double so that the depth subtraction stays exact (0.3 m lands on 1.0).
    static constexpr double Z_OFFSET = 1.3;
    static constexpr std::array<int, 4> FOOT_JOINT_INDICES{7, 8, 10, 11};
    static constexpr engine::Color FOOT_COLOR_GROUNDED{0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr engine::Color FOOT_COLOR_LIFTED{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr std::size_t kExtendedRecordCount = kTrackerJointCount + 1;

    BodyTrackerSampler();
    ~BodyTrackerSampler() override;

    // Scene-set: index = joint role; bone 0 is the root of the skeleton.
    std::vector<engine::Ref<engine::Transform>> BonesList;
    engine::Ref<engine::Transform> bonesParent;
    std::map<int, glm::quat> _startRotationDic;
    float soleHeight = 0.05f;
    int LeftTouchGroundAction = 0;
    int RightTouchGroundAction = 0;
    int LeftToeTouchGroundAction = 0;
    int RightToeTouchGroundAction = 0;
    engine::Template BodyBonePrefab;

    engine::Transform* LeftFootBone() const { return Bone(7); }
    engine::Transform* RightFootBone() const { return Bone(8); }
    engine::Transform* LeftFootToeBone() const { return Bone(10); }
    engine::Transform* RightFootToeBone() const { return Bone(11); }

    bool isCalibrated() const { return isCalibrated_; }
    const TrackerJointArray& bodyTrackerResult() const { return m_BodyTrackerResult; }
    // The preview cube of a bone, none without one.
    engine::SceneObject* MainCube(int index) const;
    // The own material of a foot cube, none for other indexes.
    std::shared_ptr<engine::Material> FootMaterial(int index) const;
    HighFrequencySampler* highFrequencySampler() const;
    CollisionGroundDetector* groundDetector() const;

    // Main thread, from the connection panel as teleoperation starts and stops.
    void StartHighFrequencySampling();
    void StopHighFrequencySampling();

    void UpdateFootColor(int jointIndex, bool isGrounded);
    bool GetFootGroundedState(FootType footType) const;
    std::vector<TrackerJointRecord> CreateExtendedTrackingData() const;
    // The foot-contact pseudo-joint: only local x (left) and y (right) carry flags.
    static TrackerJointRecord CreateFootStateTransform(bool leftGrounded, bool rightGrounded);
    std::string GetSamplingStatistics() const;
    static glm::vec3 GetPosition(const TrackerJointRecord& record);
    static std::string GetFootJointName(int jointIndex);

    void Awake() override;
    void Start() override;
    void Update() override;

  private:
    engine::Transform* Bone(std::size_t index) const;
    void CreateFootMaterial(int index, engine::SceneObject& cube);
    void Step();
    void CheckCalibrationStatus();
    void SetBonesVisibility(bool visible);

    bool isCalibrated_ = false;
    TrackerJointArray m_BodyTrackerResult{};
    std::vector<engine::Ref<BodyTrackerJoint>> _joints;
    engine::Ref<BodyTrackingUDPClient> udpClient;
    engine::Ref<UIRobotServer> uiRobotServer;
    std::map<int, engine::Ref<engine::SceneObject>> mainCubes;
    std::map<int, std::shared_ptr<engine::Material>> footMaterials;
    engine::Ref<CollisionGroundDetector> groundDetector_;
    engine::Ref<HighFrequencySampler> highFrequencySampler_;
};

}  // namespace teleop
