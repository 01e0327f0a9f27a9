/*
 * Answers body-tracking calls from a walking operator sampled at the time the caller passes in.
 * The mode calls store or ignore their argument and report success without affecting the pose.
 * Reading the pose also compares both ankles with the previous read to find landings, so which
 * step actions are raised depends on the order and spacing of the reads.
 */
#include "engine/xr/sim/sim_body_tracking.hpp"

#include <utility>

#include "engine/io/log.hpp"

namespace engine::xr::sim {
namespace {
constexpr std::int32_t kSimTrackerCount = 2;
// Reads further apart than this (a query at time 0, a jump) raise no step action.
constexpr double kMaxStepGapSeconds = 0.5;
}  // namespace

// An empty clock would throw when called, so a steady one starting now takes its place.
SimBodyTracking::SimBodyTracking(SimClock clock, WalkingOperator walker)
    : clock_(clock ? std::move(clock) : SteadyClockFromNow()), walker_(std::move(walker)) {}

std::int32_t SimBodyTracking::RequireTrackerMode(std::int32_t) {
    return kBodyTrackingSuccess;
}

std::int32_t SimBodyTracking::StartBodyTracking(BodyTrackingMode mode,
                                                const BodyTrackingBoneLength&) {
    mode_ = mode;
    return kBodyTrackingSuccess;
}

std::int32_t SimBodyTracking::SetBodyTrackingMode(BodyTrackingMode mode) {
    mode_ = mode;
    return kBodyTrackingSuccess;
}

void SimBodyTracking::GetCalibrationState(std::int32_t& state) {
    state = kTrackerCalibrated;
}

TrackerConnectionState SimBodyTracking::GetTrackerConnectionState() {
    return {kSimTrackerCount};
}

void SimBodyTracking::LaunchCalibrationApp() {
    Log::Info("[xr.sim] Calibration app: the simulated trackers are calibrated already");
}

double SimBodyTracking::GetPredictedDisplayTime() {
    return clock_() + kDisplayLeadSeconds;
}

std::int32_t SimBodyTracking::GetBodyPose(double time,
                                          std::span<TrackerJointRecord, kTrackerJointCount> out) {
    walker_.Sample(time, out);
    const std::uint32_t left = out[static_cast<int>(TrackerJointRole::LeftAnkle)].action;
    const std::uint32_t right = out[static_cast<int>(TrackerJointRole::RightAnkle)].action;
    // The first read, one that does not move forward in time and one after a long gap only renew
    // the history. Reads at 1.0 and 1.1 s are compared; reads at 1.0 and 1.6 s are not.
    const bool contiguous =
        lastReadTime_ && time > *lastReadTime_ && time - *lastReadTime_ <= kMaxStepGapSeconds;
    const std::uint32_t previousLeft = lastLeftAction_;
    const std::uint32_t previousRight = lastRightAction_;
    // Stored before any step action is raised, so a handler that reads the pose again is compared
    // with this read.
    lastReadTime_ = time;
    lastLeftAction_ = left;
    lastRightAction_ = right;
    if (contiguous) {
        // Looks for the bit going from clear to set, so a foot that stays down raises one action,
        // not one per read.
        auto landed = [](std::uint32_t before, std::uint32_t now) {
            return (now & TrackerJointActionFootDown) != 0 &&
                   (before & TrackerJointActionFootDown) == 0;
        };
        if (landed(previousLeft, left)) {
            RaiseStepAction(static_cast<std::int32_t>(TrackerJointRole::LeftAnkle),
                            TrackerJointActionFootDown);
        }
        if (landed(previousRight, right)) {
            RaiseStepAction(static_cast<std::int32_t>(TrackerJointRole::RightAnkle),
                            TrackerJointActionFootDown);
        }
    }
    return kBodyTrackingSuccess;
}

}  // namespace engine::xr::sim
