#pragma once

#include <optional>
#include <vector>

#include "engine/xr/body_tracking_service.hpp"

namespace engine::xr::sim {

// A body-tracking service for tests: every answer is set by the test and every
// call is recorded. Starts uncalibrated with no trackers and an all-zero pose.
class FakeBodyTracking : public BodyTrackingService {
  public:
    // Answers. A calibration state of nullopt leaves the caller's value untouched.
    void SetCalibrationState(std::optional<std::int32_t> state) { calibrationState_ = state; }
    void SetConnectedTrackers(std::int32_t count) { connected_ = count; }
    void SetJoints(const TrackerJointArray& joints) { joints_ = joints; }
    TrackerJointArray& joints() { return joints_; }
    // A non-zero code makes every pose read fail with it, writing nothing.
    void SetPoseResult(std::int32_t code) { poseResult_ = code; }
    void SetPredictedDisplayTime(double time) { predictedTime_ = time; }
    // Raises the step-action event now, on the calling thread.
    void FireStepAction(std::int32_t joint, std::uint32_t action) {
        RaiseStepAction(joint, action);
    }

    // What was asked.
    std::optional<std::int32_t> requiredTrackerCount() const { return requiredTrackers_; }
    std::optional<BodyTrackingMode> startedMode() const { return startedMode_; }
    const std::optional<BodyTrackingBoneLength>& startedBoneLength() const {
        return startedBoneLength_;
    }
    const std::vector<BodyTrackingMode>& modeChanges() const { return modeChanges_; }
    int calibrationLaunches() const { return calibrationLaunches_; }
    int calibrationQueries() const { return calibrationQueries_; }
    const std::vector<double>& poseReadTimes() const { return poseReadTimes_; }

    std::int32_t RequireTrackerMode(std::int32_t trackerCount) override;
    std::int32_t StartBodyTracking(BodyTrackingMode mode,
                                   const BodyTrackingBoneLength& boneLength) override;
    std::int32_t SetBodyTrackingMode(BodyTrackingMode mode) override;
    void GetCalibrationState(std::int32_t& state) override;
    TrackerConnectionState GetTrackerConnectionState() override;
    void LaunchCalibrationApp() override;
    double GetPredictedDisplayTime() override;
    std::int32_t GetBodyPose(double time,
                             std::span<TrackerJointRecord, kTrackerJointCount> out) override;

  private:
    std::optional<std::int32_t> calibrationState_ = 0;
    std::int32_t connected_ = 0;
    TrackerJointArray joints_{};
    std::int32_t poseResult_ = kBodyTrackingSuccess;
    double predictedTime_ = 0.0;

    std::optional<std::int32_t> requiredTrackers_;
    std::optional<BodyTrackingMode> startedMode_;
    std::optional<BodyTrackingBoneLength> startedBoneLength_;
    std::vector<BodyTrackingMode> modeChanges_;
    int calibrationLaunches_ = 0;
    int calibrationQueries_ = 0;
    std::vector<double> poseReadTimes_;
};

}  // namespace engine::xr::sim
