/*
 * Runs a sender thread that, on its own schedule, copies the latest body pose and sends it with
 * the controller input through the robot link. UpdateFromMainThread fills the pose under dataLock,
 * Initialize swaps the send settings under configLock, and the counters are atomics, so the two
 * threads share them through State. Without the predicate and link from Initialize a tick sends
 * nothing. StartSampling begins a run with its own stop flag, and StopSampling ends it from quit,
 * destroy or the destructor.
 */
#include "link/high_frequency_sampler.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "link/robot_link_core.hpp"
#include "link/steady_tick_source.hpp"

namespace teleop {

namespace {

using engine::Log;

// Bounds the wait in StopSampling, so a tick held up in a send delays the caller by about a second
// at most.
constexpr std::chrono::milliseconds kStopJoinLimit{1000};
constexpr std::int64_t kSpinMarginTicks = 50;

}  // namespace

// Everything the sender thread touches. The thread co-owns it, so a thread that
// misses the join limit still runs on valid state after the component is gone.
struct HighFrequencySampler::State {
    // What a tick sends through; replaced whole by Initialize.
    struct Config {
        // The client is only tested for presence on each tick; the link is taken from it once in
        // Initialize and co-owned, so the core lives as long as a tick uses it.
        engine::Ref<BodyTrackingUDPClient> client;
        std::shared_ptr<RobotLinkCore> link;
        TeleoperatingPredicate isTeleporting;
    };

    explicit State(std::shared_ptr<TickSource> source) : ticks(std::move(source)) {}

    // Copies the pointer under the lock, so a tick keeps one consistent set of settings alive even
    // if Initialize swaps in another halfway through.
    std::shared_ptr<const Config> CurrentConfig() {
        std::lock_guard lock(configLock);
        return config;
    }

    void SamplingLoop(const std::atomic<bool>& keepRunning, float targetHz,
                      const engine::xr::ControllerInput& controllers);
    void DoSample(std::vector<TrackerJointRecord>& copy, std::int64_t samplesBefore,
                  const engine::xr::ControllerInput& controllers);

    const std::shared_ptr<TickSource> ticks;
    std::atomic<bool> isRunning{false};
    std::atomic<bool> enableLogging{false};

    std::mutex dataLock;
    std::optional<std::vector<TrackerJointRecord>> extendedTrackingData;
    // Means that a pose has arrived at least once. DoSample doesn't clear it, so the same pose
    // goes out again when frames come slower than ticks.
    bool hasNewData = false;
    bool isCalibrated = false;

    std::mutex configLock;
    std::shared_ptr<const Config> config;

    std::atomic<std::int64_t> statsStartTicks{0};
    std::atomic<std::int64_t> sampleCount{0};
    std::atomic<float> actualFrequency{0.0f};
    std::atomic<std::int64_t> lastSampleTimeTicks{0};
    std::array<std::atomic<float>, kRecentIntervalCount> recentIntervals{};
    std::atomic<int> intervalIndex{0};
};

void HighFrequencySampler::State::SamplingLoop(const std::atomic<bool>& keepRunning, float targetHz,
                                               const engine::xr::ControllerInput& controllers) {
    engine::RaiseCurrentThreadPriority(engine::ThreadPriority::Highest);
    TickSource& counter = *ticks;
    const std::int64_t frequency = counter.Frequency();
    // With nanosecond ticks, 1,000,000,000 / 100 Hz gives 10,000,000 ticks, or 10 ms. The floor of
    // 1 keeps the schedule moving when the target exceeds the clock's frequency and the division
    // truncates to 0.
    const std::int64_t interval = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<float>(frequency) / targetHz));
    // Each run counts from 0; the first tick is due at once.
    const std::int64_t origin = counter.Now();
    auto elapsed = [&counter, origin] { return counter.Now() - origin; };
    std::int64_t next = elapsed();
    Log::Info("[HighFrequencySampler] Sampling loop started. Target interval: {} ticks ({:.2f}ms)",
              interval, 1000.0f / targetHz);

    // Reused across ticks, so a pose of the same size needs no new vector storage while dataLock
    // is held.
    std::vector<TrackerJointRecord> copy;
    while (keepRunning.load()) {
        std::int64_t now = 0;
        bool stopped = false;
        for (;;) {
            now = elapsed();
            if (now >= next) break;
            const double remainingMs =
                static_cast<double>(next - now) * 1000.0 / static_cast<double>(frequency);
            // Three stages trade CPU time for precision: sleep while more than 5 ms remain, yield
            // until 50 ticks before the due time, then spin. The clock is read again after each
            // stage, so with 8 ms left the loop sleeps in short steps until 5 ms or less remain.
            if (remainingMs > 5.0) {
                counter.SleepOneMillisecond();
            } else if (remainingMs > 0.5) {
                while (elapsed() < next - kSpinMarginTicks) counter.Yield();
            } else {
                while (elapsed() < next) {
                }
            }
            // Checked after each stage, so a stop request needn't wait for the tick to fall due.
            if (!keepRunning.load()) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;

        const std::int64_t last = lastSampleTimeTicks.load();
        if (last > 0) {
            const int index = intervalIndex.load();
            recentIntervals[static_cast<std::size_t>(index)].store(
                static_cast<float>(now - last) * 1000.0f / static_cast<float>(frequency));
            // After slot 99 the index wraps to 0, so the oldest interval is overwritten.
            intervalIndex.store((index + 1) % static_cast<int>(kRecentIntervalCount));
        }
        lastSampleTimeTicks.store(now);

        const std::int64_t samplesBefore = sampleCount.load();
        DoSample(copy, samplesBefore, controllers);
        // Counts ticks, not sends: the count rises even when DoSample returned early.
        sampleCount.store(samplesBefore + 1);

        // Small delays are caught up, large ones dropped. With a 10 ms interval and a tick due at
        // 50 ms, running at 75 ms sets the next to 60 ms, which is due at once; running at 85 ms
        // is past 50 + 30, so the next is 95 ms and no burst follows.
        if (now > next + 3 * interval) {
            next = now + interval;
            if (enableLogging.load()) {
                Log::Warning("[HighFrequencySampler] Reset timing baseline due to lag");
            }
        } else {
            next += interval;
        }

        // Whole milliseconds, as a stopwatch shows them.
        const std::int64_t elapsedMs = (counter.Now() - statsStartTicks.load()) * 1000 / frequency;
        // The first tick can end within the starting millisecond, which would divide by zero. 250
        // ticks in 2,500 ms give 100 Hz.
        if (elapsedMs > 0) {
            actualFrequency.store(static_cast<float>(sampleCount.load()) * 1000.0f /
                                  static_cast<float>(elapsedMs));
        }
    }
    Log::Info(
        "[HighFrequencySampler] Sampling loop ended. Total samples: {}, Avg frequency: {:.2f}Hz",
        sampleCount.load(), actualFrequency.load());
}

// Sends one pose and one controller reading, or nothing if a condition fails. The predicate runs
// before dataLock is taken and both sends run after it is released, so a slow link can't hold up
// UpdateFromMainThread. Exceptions end here, so a failed send costs one tick and the loop goes on.
void HighFrequencySampler::State::DoSample(std::vector<TrackerJointRecord>& copy,
                                           std::int64_t samplesBefore,
                                           const engine::xr::ControllerInput& controllers) {
    const std::shared_ptr<const Config> current = CurrentConfig();
    if (!current || !current->isTeleporting) return;
    try {
        if (!current->isTeleporting()) return;
    } catch (...) {
        return;  // a failing predicate counts as teleoperation off
    }
    try {
        bool taken = false;
        {
            std::lock_guard lock(dataLock);
            if (isCalibrated && hasNewData && extendedTrackingData) {
                copy.assign(extendedTrackingData->begin(), extendedTrackingData->end());
                taken = true;
            }
        }
        if (!taken) return;
        if (!current->link || current->client.get() == nullptr) return;
        current->link->SendBodyPoseDataOnly(copy);
        current->link->SendControllerDataOnly(controllers);
        // Matches counts 0, 100, 200 and so on, about one line a second at 100 Hz.
        if (enableLogging.load() && samplesBefore % 100 == 0) {
            Log::Info("[HighFrequencySampler] Sent sample #{}, Frequency: {:.1f}Hz", samplesBefore,
                      actualFrequency.load());
        }
    } catch (const std::exception& failure) {
        if (enableLogging.load()) {
            Log::Error("[HighFrequencySampler] Error in DoSample: {}", failure.what());
        }
    } catch (...) {
        if (enableLogging.load()) {
            Log::Error("[HighFrequencySampler] Error in DoSample: {}", "unknown failure");
        }
    }
}

// enableLogging refers to a flag inside State, so state_ must be initialized first; the header
// declares them in that order.
HighFrequencySampler::HighFrequencySampler(std::shared_ptr<TickSource> ticks)
    : state_(
          std::make_shared<State>(ticks ? std::move(ticks) : std::make_shared<SteadyTickSource>())),
      enableLogging(state_->enableLogging) {}

HighFrequencySampler::~HighFrequencySampler() {
    StopSampling();
}

// Can be called during a run: the settings are built in full outside the lock and published by
// swapping one pointer, which the next tick picks up.
void HighFrequencySampler::Initialize(engine::Ref<BodyTrackingUDPClient> client,
                                      TeleoperatingPredicate isTeleporting,
                                      ExtendedDataBuilder createExtendedData) {
    auto config = std::make_shared<State::Config>();
    config->client = client;
    if (BodyTrackingUDPClient* link = client.get()) config->link = link->core();
    config->isTeleporting = std::move(isTeleporting);
    {
        std::lock_guard lock(state_->configLock);
        state_->config = std::move(config);
    }
    {
        std::lock_guard lock(state_->dataLock);
        createExtendedDataFunc_ = std::move(createExtendedData);
    }
    Log::Info("[HighFrequencySampler] Initialized with target frequency: {}Hz", targetFrequencyHz);
}

void HighFrequencySampler::StartSampling() {
    if (state_->isRunning.load()) {
        Log::Warning("[HighFrequencySampler] Already running");
        return;
    }
    // Read once, so a later change of targetFrequencyHz takes effect at the next start.
    const float targetHz = targetFrequencyHz;
    // The negated comparison also rejects NaN, for which every ordering test is false.
    if (!(targetHz > 0.0f) || !std::isfinite(targetHz)) {
        Log::Error("[HighFrequencySampler] Invalid target frequency: {}Hz", targetHz);
        return;
    }
    state_->isRunning.store(true);
    // Reset before the thread exists, so its frequency figure covers this run only.
    state_->statsStartTicks.store(state_->ticks->Now());
    state_->sampleCount.store(0);
    // A flag for each run: a thread that missed the join limit still reads false after a new
    // start, where a shared flag would set it going again.
    auto run = std::make_shared<std::atomic<bool>>(true);
    try {
        // The run co-owns the controllers it reads: past the join limit it may outlive the
        // registry's entry (replaced, reset, or torn down at exit).
        samplingThread_ = engine::BackgroundThread::Start(
            "HighFrequencySampler", engine::ThreadPriority::AboveNormal,
            [state = state_, run, targetHz,
             controllers = engine::xr::Services::SharedControllers()] {
                state->SamplingLoop(*run, targetHz, *controllers);
            });
    } catch (const std::exception& failure) {
        state_->isRunning.store(false);
        Log::Error("[HighFrequencySampler] Failed to start sampling thread: {}", failure.what());
        return;
    }
    currentRun_ = std::move(run);
    Log::Info("[HighFrequencySampler] Started sampling thread");
}

// Does nothing when no run is active, so the quit, destroy and destructor calls may follow one
// another.
void HighFrequencySampler::StopSampling() {
    if (!state_->isRunning.load()) return;
    state_->isRunning.store(false);
    if (currentRun_) currentRun_->store(false);
    if (samplingThread_.Joinable() && !samplingThread_.JoinFor(kStopJoinLimit)) {
        Log::Warning("[HighFrequencySampler] Thread did not terminate gracefully");
    }
    // Dropped even after a missed join; that thread holds State and its stop flag through shared
    // pointers of its own.
    samplingThread_ = engine::BackgroundThread();
    currentRun_.reset();
    Log::Info("[HighFrequencySampler] Stopped sampling thread");
}

// The calibration flag is stored before the early return, so losing calibration stops the sending.
// The records only show that a pose exists; the data sent comes from the builder. It runs under
// dataLock, which isn't recursive, so it must not call this method or Initialize.
void HighFrequencySampler::UpdateFromMainThread(bool calibrated,
                                                std::span<const TrackerJointRecord> records) {
    std::lock_guard lock(state_->dataLock);
    state_->isCalibrated = calibrated;
    if (records.data() == nullptr || !calibrated) return;
    if (createExtendedDataFunc_) {
        try {
            state_->extendedTrackingData = createExtendedDataFunc_();
        } catch (const std::exception& failure) {
            // The previous array goes on being sent.
            Log::Error("[HighFrequencySampler] Failed to build extended tracking data: {}",
                       failure.what());
        }
    }
    state_->hasNewData = true;
}

bool HighFrequencySampler::IsRunning() const {
    return state_->isRunning.load();
}

float HighFrequencySampler::ActualFrequency() const {
    return state_->actualFrequency.load();
}

std::int64_t HighFrequencySampler::SampleCount() const {
    return state_->sampleCount.load();
}

// Takes its frequency from the recent intervals, whereas ActualFrequency averages over the run: a
// mean interval of 10 ms gives 1000 / 10 = 100 Hz.
std::string HighFrequencySampler::GetStatistics() const {
    const std::int64_t samples = state_->sampleCount.load();
    if (samples == 0) return "No samples yet";
    int n = 0;
    float sum = 0.0f;
    float minimum = std::numeric_limits<float>::max();
    float maximum = std::numeric_limits<float>::lowest();
    for (const auto& entry : state_->recentIntervals) {
        const float interval = entry.load();
        // Unfilled slots hold 0 and would pull the average and minimum down.
        if (!(interval > 0.0f)) continue;
        ++n;
        sum += interval;
        minimum = std::min(minimum, interval);
        maximum = std::max(maximum, interval);
    }
    // A single tick has no predecessor, so samples can exist without an interval.
    if (n == 0) {
        return fmt::format("Samples: {}, Frequency: {:.1f}Hz", samples,
                           state_->actualFrequency.load());
    }
    const float average = sum / static_cast<float>(n);
    return fmt::format(
        "Samples: {}, Avg Freq: {:.1f}Hz, Interval: avg={:.2f}ms, min={:.2f}ms, max={:.2f}ms",
        samples, 1000.0f / average, average, minimum, maximum);
}

void HighFrequencySampler::OnApplicationQuit() {
    StopSampling();
}

void HighFrequencySampler::OnDestroy() {
    StopSampling();
}

}  // namespace teleop
