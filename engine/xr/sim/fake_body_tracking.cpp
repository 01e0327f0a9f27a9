/*
 * Answers from values the test has set and records the requests made. The three calls that set up
 * tracking report success regardless of their arguments; only GetBodyPose can return a failure
 * code.
 */
#include "engine/xr/sim/fake_body_tracking.hpp"

#include <algorithm>

namespace engine::xr::sim {

std::int32_t FakeBodyTracking::RequireTrackerMode(std::int32_t trackerCount) {
    requiredTrackers_ = trackerCount;
    return kBodyTrackingSuccess;
}

std::int32_t FakeBodyTracking::StartBodyTracking(BodyTrackingMode mode,
                                                 const BodyTrackingBoneLength& boneLength) {
    startedMode_ = mode;
    startedBoneLength_ = boneLength;
    return kBodyTrackingSuccess;
}

std::int32_t FakeBodyTracking::SetBodyTrackingMode(BodyTrackingMode mode) {
    modeChanges_.push_back(mode);
    return kBodyTrackingSuccess;
}

void FakeBodyTracking::GetCalibrationState(std::int32_t& state) {
    ++calibrationQueries_;
    // Without a set state the query is still counted, but the caller keeps whatever value it
    // passed in.
    if (calibrationState_) state = *calibrationState_;
}

TrackerConnectionState FakeBodyTracking::GetTrackerConnectionState() {
    return {connected_};
}

void FakeBodyTracking::LaunchCalibrationApp() {
    ++calibrationLaunches_;
}

double FakeBodyTracking::GetPredictedDisplayTime() {
    return predictedTime_;
}

std::int32_t FakeBodyTracking::GetBodyPose(double time,
                                           std::span<TrackerJointRecord, kTrackerJointCount> out) {
    // Recorded before the result check, so failed reads appear in the list too. The time does not
    // affect the pose returned.
    poseReadTimes_.push_back(time);
    if (poseResult_ != kBodyTrackingSuccess) return poseResult_;
    std::copy(joints_.begin(), joints_.end(), out.begin());
    return kBodyTrackingSuccess;
}

}  // namespace engine::xr::sim
