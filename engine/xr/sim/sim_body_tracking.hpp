#pragma once

#include <optional>

#include "engine/xr/body_tracking_service.hpp"
#include "engine/xr/sim/sim_clock.hpp"
#include "engine/xr/sim/walking_operator.hpp"

namespace engine::xr::sim {

// The body-tracking service of the host: two calibrated trackers and the walking
// operator. Reading the pose raises a step action (action 8, joint 7 or 8) when a
// foot has come down since the previous read.
class SimBodyTracking : public BodyTrackingService {
  public:
    explicit SimBodyTracking(SimClock clock = SteadyClockFromNow(),
                             WalkingOperator walker = WalkingOperator{});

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

    const WalkingOperator& walker() const { return walker_; }
    BodyTrackingMode mode() const { return mode_; }

    // One frame of a 90 Hz display ahead of the clock.
    static constexpr double kDisplayLeadSeconds = 1.0 / 90.0;

  private:
    SimClock clock_;
    WalkingOperator walker_;
    BodyTrackingMode mode_ = BodyTrackingMode::FullBodyHigh;
    std::optional<double> lastReadTime_;
    std::uint32_t lastLeftAction_ = 0;
    std::uint32_t lastRightAction_ = 0;
};

}  // namespace engine::xr::sim
