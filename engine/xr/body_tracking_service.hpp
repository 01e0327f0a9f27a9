#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "engine/xr/tracker_joint_record.hpp"

namespace engine::xr {

// Modes of the body-tracking service: 0 full body low, 1 full body high.
enum class BodyTrackingMode : std::int32_t { FullBodyLow = 0, FullBodyHigh = 1 };

// Bone lengths handed to the start of body tracking (metres); all zero lets the
// service measure them itself.
struct BodyTrackingBoneLength {
    float headLength = 0.0f;
    float neckLength = 0.0f;
    float torsoLength = 0.0f;
    float hipLength = 0.0f;
    float upperLegLength = 0.0f;
    float lowerLegLength = 0.0f;
    float footLength = 0.0f;
    float shoulderLength = 0.0f;
    float upperArmLength = 0.0f;
    float lowerArmLength = 0.0f;
    float handLength = 0.0f;
};

struct TrackerConnectionState {
    std::int32_t connectedCount = 0;  // trackers connected right now
};

inline constexpr std::int32_t kTrackerCalibrated = 1;
inline constexpr std::int32_t kBodyTrackingSuccess = 0;

// The headset's body-tracking service. Called from the main thread.
class BodyTrackingService {
  public:
    // Step action: joint role (7 left ankle, 8 right ankle, ...) and its action value.
    using StepActionHandler = std::function<void(std::int32_t joint, std::uint32_t action)>;
    using HandlerId = std::uint64_t;

    BodyTrackingService();
    virtual ~BodyTrackingService();
    BodyTrackingService(const BodyTrackingService&) = delete;
    BodyTrackingService& operator=(const BodyTrackingService&) = delete;

    // Asks for the body-tracking tracker mode with `trackerCount` trackers.
    virtual std::int32_t RequireTrackerMode(std::int32_t trackerCount) = 0;
    virtual std::int32_t StartBodyTracking(BodyTrackingMode mode,
                                           const BodyTrackingBoneLength& boneLength) = 0;
    virtual std::int32_t SetBodyTrackingMode(BodyTrackingMode mode) = 0;
    // Writes the state into `state` (1 calibrated); leaves it untouched when the
    // service has no answer, so callers preset it.
    virtual void GetCalibrationState(std::int32_t& state) = 0;
    virtual TrackerConnectionState GetTrackerConnectionState() = 0;
    virtual void LaunchCalibrationApp() = 0;
    // Service time (seconds) at which the coming frame is shown.
    virtual double GetPredictedDisplayTime() = 0;
    // Fills the caller's 24 records in role order; 0 on success, else `out` is undefined.
    virtual std::int32_t GetBodyPose(double time,
                                     std::span<TrackerJointRecord, kTrackerJointCount> out) = 0;

    // The step-action event. Raised on the main thread; handlers may add or remove
    // handlers while it is raised.
    HandlerId AddStepActionHandler(StepActionHandler handler);
    void RemoveStepActionHandler(HandlerId id);
    std::size_t StepActionHandlerCount() const;

  protected:
    void RaiseStepAction(std::int32_t joint, std::uint32_t action);

  private:
    struct Entry {
        HandlerId id;
        std::shared_ptr<StepActionHandler> handler;
    };
    mutable std::mutex handlersMutex_;
    std::vector<Entry> handlers_;
    HandlerId nextId_ = 1;
};

}  // namespace engine::xr
