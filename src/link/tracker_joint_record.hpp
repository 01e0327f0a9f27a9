#pragma once

#include "body_tracking_extended.pb.h"
#include "engine/xr/tracker_joint_record.hpp"

namespace teleop {

using engine::xr::kTrackerJointCount;
using engine::xr::TrackerJointAction;
using engine::xr::TrackerJointActionFootDown;
using engine::xr::TrackerJointActionHeel;
using engine::xr::TrackerJointActionKeepStill;
using engine::xr::TrackerJointActionName;
using engine::xr::TrackerJointActionNone;
using engine::xr::TrackerJointActionToe;
using engine::xr::TrackerJointArray;
using engine::xr::TrackerJointPose;
using engine::xr::TrackerJointRecord;
using engine::xr::TrackerJointRole;

// The robot gets the local pose only, unconverted: role, stamp, global pose,
// motion arrays and action bits stay on this side.
void FillPose(const TrackerJointRecord& record, Pose& pose);
Pose ToPose(const TrackerJointRecord& record);

}  // namespace teleop
