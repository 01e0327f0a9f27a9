#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/thread/background_thread.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/tick_source.hpp"
#include "link/tracker_joint_record.hpp"

namespace teleop {

// Streams the full body and both controllers to the robot on a fixed 100 Hz
// schedule of its own thread, whatever the frame rate. The main thread hands
// the latest pose over under a lock once per frame; each tick sends a copy.
// Added at run time to the body-pose sampler's object.
class HighFrequencySampler : public engine::Behaviour {
  public:
    using TeleoperatingPredicate = std::function<bool()>;
    using ExtendedDataBuilder = std::function<std::vector<TrackerJointRecord>()>;

    static constexpr std::size_t kRecentIntervalCount = 100;

    // Without a tick source the steady clock is used (ns ticks).
    explicit HighFrequencySampler(std::shared_ptr<TickSource> ticks = nullptr);
    ~HighFrequencySampler() override;

    // Main thread. The predicate runs on the sender thread each tick: let it read
    // an atomic flag that outlives whatever set it, not a scene object.
    void Initialize(engine::Ref<BodyTrackingUDPClient> client, TeleoperatingPredicate isTeleporting,
                    ExtendedDataBuilder createExtendedData);
    void StartSampling();
    void StopSampling();
    void UpdateFromMainThread(bool calibrated, std::span<const TrackerJointRecord> records);

    bool IsRunning() const;
    float ActualFrequency() const;
    std::int64_t SampleCount() const;
    std::string GetStatistics() const;

    void OnApplicationQuit() override;
    void OnDestroy() override;

    float targetFrequencyHz = 100.0f;

  private:
    struct State;
    std::shared_ptr<State> state_;

  public:
    // Gates the per-100-samples line, the lag warning and the sample error line.
    std::atomic<bool>& enableLogging;

  private:
    ExtendedDataBuilder createExtendedDataFunc_;
    engine::BackgroundThread samplingThread_;
    std::shared_ptr<std::atomic<bool>> currentRun_;  // the running thread's own stop flag
};

}  // namespace teleop
