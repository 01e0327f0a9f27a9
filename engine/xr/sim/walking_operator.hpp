#pragma once

#include <array>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <span>

#include "engine/xr/controller_input.hpp"
#include "engine/xr/tracker_joint_record.hpp"

namespace engine::xr::sim {

// A procedural operator for the host: marches in place (alternate feet lifted,
// arms swinging, a little pelvis bob and sway), pausing now and then to stand still.
// Every value is a pure function of the time argument. Tracking space: metres,
// left-handed, y up, z forward; the operator stands at the origin facing +z.
// Rotations are relative to a T-pose (arms along x, legs down).
class WalkingOperator {
  public:
    struct Config {
        double stepsPerSecond = 1.6;
        double toeLift = 0.08;      // rise of the foot joint at mid-swing
        double heelPitch = 0.15;    // radians the heel tips up at mid-swing
        double armSwing = 0.35;     // radians either way
        double walkSeconds = 10.0;  // rounded to whole cycles; 0: never stands
        double standSeconds = 2.5;
    };

    // Heights of the foot joints while the foot is flat on the ground.
    static constexpr double kAnkleRestHeight = 0.08;
    static constexpr double kFootRestHeight = 0.05;
    // The load part of a foot joint's action while the foot touches the ground (0.96 of
    // full load); the low four bits stay the contact bits.
    static constexpr std::uint32_t kFootLoadAction = 0x3C0;
    static constexpr std::uint32_t kContactBitsMask = 0xF;
    static constexpr double kPelvisRestHeight = 0.95;
    static constexpr double kHeadRestHeight = 1.65;

    WalkingOperator();
    explicit WalkingOperator(const Config& config);

    const Config& config() const { return config_; }
    double CycleSeconds() const { return 2.0 / config_.stepsPerSecond; }
    bool IsWalking(double time) const;

    // The 24 joints in role order at `time` (seconds), with action bits, velocity,
    // acceleration and angular velocity (three values each).
    void Sample(double time, std::span<TrackerJointRecord, kTrackerJointCount> out) const;
    TrackerJointArray Sample(double time) const;

    struct HandPose {
        glm::vec3 position;
        glm::quat rotation;
    };
    // Where a controller held in that hand is.
    HandPose Hand(double time, ControllerHand hand) const;

  private:
    struct Pose {
        std::array<glm::dvec3, kTrackerJointCount> position;
        std::array<glm::dquat, kTrackerJointCount> rotation;
        std::array<std::uint32_t, kTrackerJointCount> action;
    };
    struct GaitPhase {
        bool walking;
        double phase;  // 0..1 within the two-step cycle
    };
    GaitPhase PhaseAt(double time) const;
    Pose PoseAt(double time) const;

    Config config_;
};

}  // namespace engine::xr::sim
