#pragma once

#include "engine/core/behaviour.hpp"
#include "link/tracker_joint_record.hpp"

namespace teleop {

// Sits on each tracked bone: the bone's joint role and its latest record, kept
// by the body-pose sampler and read by the mini game.
class BodyTrackerJoint : public engine::Behaviour {
  public:
    BodyTrackerJoint() = default;

    TrackerJointRole bodyTrackerRole = TrackerJointRole::Pelvis;
    TrackerJointRecord TrackingData;
};

}  // namespace teleop
