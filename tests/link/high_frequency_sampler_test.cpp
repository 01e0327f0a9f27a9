// The 100 Hz sender: its fixed-rate schedule driven by a scripted tick counter
// (counts per simulated time, no real timing), and short real runs against the
// robot peer for what it sends and when it stays silent.
#include "link/high_frequency_sampler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"
#include "engine/xr/controller_input.hpp"
#include "engine/xr/services.hpp"
#include "link_test_support.hpp"
#include "scripted_ticks.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
constexpr std::int64_t kMs = ScriptedTicks::kMillisecond;

std::vector<TrackerJointRecord> ExtendedData(double marker) {
    std::vector<TrackerJointRecord> records(25);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].localPose.posX = marker;
        records[i].localPose.posZ = static_cast<double>(i);
    }
    return records;
}

// A sampler on a scripted counter whose predicate records each tick's start
// (and can make one tick slow). Without a link nothing is sent; the schedule
// is all there is to see.
struct ScheduleRun {
    explicit ScheduleRun(std::int64_t slowTickIndex = -1, std::int64_t slowBy = 0,
                         bool logging = false) {
        object = &world->CreateObject("BodyTrackerSampler");
        sampler = &object->AddComponent<HighFrequencySampler>(ticks);
        sampler->enableLogging = logging;
        sampler->Initialize(
            nullptr,
            [this, slowTickIndex, slowBy] {
                std::lock_guard lock(mutex);
                starts.push_back(ticks->LastReading());
                if (static_cast<std::int64_t>(starts.size()) - 1 == slowTickIndex) {
                    ticks->Advance(slowBy);
                }
                return false;
            },
            nullptr);
    }
    // Runs until the simulated clock passes `until`, then stops; tick starts
    // relative to the first one.
    std::vector<std::int64_t> RunUntil(std::int64_t until) {
        sampler->StartSampling();
        EXPECT_TRUE(WaitFor([&] { return ticks->Peek() > until + 20 * kMs; }, 20s));
        sampler->StopSampling();
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> relative;
        for (std::int64_t start : starts) {
            if (start - starts.front() < until) relative.push_back(start - starts.front());
        }
        return relative;
    }

    engine::TestWorld world;
    std::shared_ptr<ScriptedTicks> ticks = std::make_shared<ScriptedTicks>();
    engine::SceneObject* object = nullptr;
    HighFrequencySampler* sampler = nullptr;
    std::mutex mutex;
    std::vector<std::int64_t> starts;
};

// Each start within a read or two of its due time.
void ExpectNear(std::int64_t actual, std::int64_t due, const std::string& what) {
    EXPECT_GE(actual, due) << what;
    EXPECT_LT(actual, due + kMs / 10) << what;
}

TEST(HighFrequencySamplerSchedule, TicksEveryTenMillisecondsWithSleepsThenSpins) {
    ScheduleRun run;
    const auto starts = run.RunUntil(200 * kMs);
    ASSERT_EQ(starts.size(), 20u);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        ExpectNear(starts[k], static_cast<std::int64_t>(k) * 10 * kMs, "tick " + std::to_string(k));
    }
    // 1 ms sleeps while more than 5 ms remain: five per interval, then spinning.
    const std::int64_t ticks = run.sampler->SampleCount();
    EXPECT_GE(run.ticks->Sleeps(), 5 * (ticks - 1));
    EXPECT_LE(run.ticks->Sleeps(), 5 * ticks);
    EXPECT_GT(run.ticks->Yields(), 0);
}

// A slow tick: up to three intervals late the missed ticks follow back to back
// until the schedule is met; more than three restarts the schedule from then.
TEST(HighFrequencySamplerSchedule, CatchesUpAfterALagAndResetsAfterMoreThanThreeIntervals) {
    struct Case {
        const char* name;
        std::int64_t slowBy;            // added to tick 2 (due at 20 ms)
        std::vector<std::int64_t> due;  // expected starts in ms up to 100 ms
    };
    const std::vector<Case> cases = {
        // Tick 2 ends at ~55 ms: ticks 3, 4, 5 at once, then 60, 70, ...
        {"35 ms slow: catch up", 35 * kMs, {0, 10, 20, 55, 55, 55, 60, 70, 80, 90}},
        // Tick 2 ends at ~60.02 ms: the tick due at 30 is just past three intervals late.
        {"40 ms slow: reset", 40 * kMs, {0, 10, 20, 60, 70, 80, 90}},
    };
    for (const Case& c : cases) {
        for (bool logging : {false, true}) {
            LogCapture log;
            ScheduleRun run(2, c.slowBy, logging);
            const auto starts = run.RunUntil(100 * kMs);
            ASSERT_EQ(starts.size(), c.due.size()) << c.name;
            for (std::size_t k = 0; k < starts.size(); ++k) {
                ExpectNear(starts[k], c.due[k] * kMs,
                           std::string(c.name) + " tick " + std::to_string(k));
            }
            const bool reset = c.due.size() < 10;
            EXPECT_EQ(log.Count(LogLevel::Warning,
                                "[HighFrequencySampler] Reset timing baseline due to lag"),
                      reset && logging ? 1u : 0u)
                << c.name << (logging ? " logging" : "");
        }
    }
}

TEST(HighFrequencySamplerLifecycle, StartTwiceRunsOneThreadAndStopWhenIdleDoesNothing) {
    ScheduleRun run;
    LogCapture log;
    run.sampler->StopSampling();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(run.sampler->GetStatistics(), "No samples yet");

    run.sampler->StartSampling();
    run.sampler->StartSampling();
    EXPECT_TRUE(run.sampler->IsRunning());
    ASSERT_TRUE(WaitFor([&] { return run.sampler->SampleCount() >= 30; }));
    run.sampler->StopSampling();
    EXPECT_FALSE(run.sampler->IsRunning());
    EXPECT_EQ(log.Count(LogLevel::Warning, "[HighFrequencySampler] Already running"), 1u);
    EXPECT_EQ(log.Count("[HighFrequencySampler] Started sampling thread"), 1u);
    EXPECT_EQ(log.Count("[HighFrequencySampler] Sampling loop started. Target interval: 10000000 "
                        "ticks (10.00ms)"),
              1u);
    EXPECT_EQ(log.Count("[HighFrequencySampler] Stopped sampling thread"), 1u);
    EXPECT_EQ(log.Count(fmt::format(
                  "[HighFrequencySampler] Sampling loop ended. Total samples: {}, Avg frequency: ",
                  run.sampler->SampleCount())),
              1u);
    // Every interval of the steady run is 10 ms.
    const std::string stats = run.sampler->GetStatistics();
    EXPECT_EQ(stats.rfind(fmt::format("Samples: {}, Avg Freq: 100.0Hz, Interval: avg=10.00ms, "
                                      "min=10.00ms, max=10.0",
                                      run.sampler->SampleCount()),
                          0),
              0u)
        << stats;
}

// A thread that misses the 1 s join limit runs on, on state it co-owns, after
// the component is gone.
TEST(HighFrequencySamplerLifecycle, AThreadPastTheJoinLimitOutlivesTheComponentSafely) {
    engine::TestWorld world;
    engine::SceneObject& object = world->CreateObject("BodyTrackerSampler");
    auto& sampler = object.AddComponent<HighFrequencySampler>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    sampler.Initialize(
        nullptr,
        [release, entered] {
            entered->store(true);
            while (!release->load()) std::this_thread::sleep_for(1ms);
            return false;
        },
        nullptr);
    sampler.StartSampling();
    ASSERT_TRUE(WaitFor([&] { return entered->load(); }));
    LogCapture log;
    sampler.StopSampling();
    EXPECT_TRUE(
        log.Has(LogLevel::Warning, "[HighFrequencySampler] Thread did not terminate gracefully"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[HighFrequencySampler] Stopped sampling thread"));
    world->DestroyImmediate(object);
    release->store(true);
    // The thread ends on its own and lets the predicate (and the state) go.
    EXPECT_TRUE(WaitFor([&] { return release.use_count() == 1; }));
}

// Short real runs against the robot peer.
struct SenderFixture : LinkFixture {
    explicit SenderFixture(int index) : LinkFixture(index) {
        engine::SceneObject& object = world->CreateObject("BodyTrackerSampler");
        sampler = &object.AddComponent<HighFrequencySampler>();
        sampler->Initialize(
            link, [flag = teleoperating] { return flag->load(); },
            [this] { return ExtendedData(marker.load()); });
    }
    ~SenderFixture() { sampler->StopSampling(); }

    // A command from the main thread; everything the sender sent before it is
    // in front of it (one socket, one peer). Returns its index.
    std::size_t Marker() {
        link->SendWeightRequest();
        std::size_t index = 0;
        EXPECT_TRUE(robot.WaitUntil([&](const auto& received) {
            for (std::size_t i = received.size(); i-- > 0;) {
                if (received[i].message && received[i].message->has_vr_command() &&
                    received[i].message->header().id() > lastMarkerId) {
                    index = i;
                    lastMarkerId = received[i].message->header().id();
                    return true;
                }
            }
            return false;
        }));
        return index;
    }
    bool WaitTicks(std::int64_t ticks) {
        const std::int64_t until = sampler->SampleCount() + ticks;
        return WaitFor([&] { return sampler->SampleCount() >= until; });
    }
    std::size_t PoseDatagramsBetween(std::size_t from, std::size_t to) {
        const auto received = robot.Received();
        std::size_t count = 0;
        for (std::size_t i = from + 1; i < to; ++i) {
            if (received[i].message && !received[i].message->has_vr_command()) ++count;
        }
        return count;
    }

    std::shared_ptr<std::atomic<bool>> teleoperating = std::make_shared<std::atomic<bool>>(true);
    std::atomic<double> marker{1.0};
    HighFrequencySampler* sampler = nullptr;
    std::int64_t lastMarkerId = 0;
};

// Controllers whose next reading, once armed, waits for the test; what each side
// learns lives in the test's Gate, so a reading cut short by the object's end shows.
struct Gate {
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> destroyedWhileReading{false};
};

class GatedControllers : public engine::xr::ControllerInput {
  public:
    static constexpr float kGrip = 0.25f;

    explicit GatedControllers(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~GatedControllers() override {
        if (reading_.load()) gate_->destroyedWhileReading.store(true);
    }

    engine::xr::ControllerDevice GetDevice(engine::xr::ControllerHand hand) const override {
        return hand == engine::xr::ControllerHand::Left ? left_ : right_;
    }
    bool IsValid(engine::xr::ControllerDevice device) const override {
        return device == left_ || device == right_;
    }
    bool TryReadState(engine::xr::ControllerDevice device,
                      engine::xr::ControllerState& out) const override {
        reading_.store(true);
        if (gate_->armed.exchange(false)) {
            gate_->entered.store(true);
            while (!gate_->release.load()) std::this_thread::sleep_for(1ms);
        }
        const bool valid = IsValid(device);
        if (valid) out.grip = grip_;
        reading_.store(false);
        return valid;
    }
    std::int32_t ControllerDeviceType() const override { return 0; }
    bool RecenterInputSources() override { return true; }
    engine::xr::InputAction& GripAction(engine::xr::ControllerHand) override { return gripAction_; }

  private:
    const std::shared_ptr<Gate> gate_;
    const engine::xr::ControllerDevice left_{0x7E57'0001}, right_{0x7E57'0002};
    const float grip_ = kGrip;
    mutable std::atomic<bool> reading_{false};
    engine::xr::InputAction gripAction_;
};

// A thread held inside a controller reading past the 1 s join limit, while the registry
// lets those controllers go (replaced, or reset as at exit): it finishes the reading on
// controllers it still co-owns, sends them, and lets them go when it ends.
TEST(HighFrequencySamplerLifecycle, AThreadPastTheJoinLimitKeepsTheControllersItReads) {
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "registry entry replaced" : "registry reset");
        SenderFixture f(43);
        auto gate = std::make_shared<Gate>();
        std::weak_ptr<GatedControllers> watch;
        {
            auto gated = std::make_shared<GatedControllers>(gate);
            watch = gated;
            engine::xr::Services::Install(std::move(gated));  // the registry's alone
        }
        const TrackerJointArray read{};
        f.sampler->UpdateFromMainThread(true, read);
        f.sampler->StartSampling();
        ASSERT_TRUE(f.WaitTicks(3));
        gate->armed.store(true);
        ASSERT_TRUE(WaitFor([&] { return gate->entered.load(); }));
        {
            LogCapture log;
            f.sampler->StopSampling();
            ASSERT_TRUE(log.Has(LogLevel::Warning,
                                "[HighFrequencySampler] Thread did not terminate gracefully"));
        }
        const std::size_t sentBefore = f.robot.Count();
        if (replaced) {
            InstallControllers();
        } else {
            engine::xr::Services::Reset();
        }
        gate->release.store(true);

        // Its last datagram carries both hands of the controllers it was reading.
        ASSERT_TRUE(f.robot.WaitUntil([&](const auto& received) {
            for (std::size_t i = sentBefore; i < received.size(); ++i) {
                if (received[i].message && received[i].message->has_controller()) return true;
            }
            return false;
        }));
        const auto received = f.robot.Received();
        for (std::size_t i = sentBefore; i < received.size(); ++i) {
            if (!received[i].message || !received[i].message->has_controller()) continue;
            const auto& states = received[i].message->controller().controllers();
            EXPECT_EQ(states.left().grip_value(), GatedControllers::kGrip);
            EXPECT_EQ(states.right().grip_value(), GatedControllers::kGrip);
        }
        EXPECT_FALSE(gate->destroyedWhileReading.load());
        EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
    }
}

TEST(HighFrequencySamplerSends, NothingLeavesBeforeTheFirstCalibratedPoseThenBodyAndControllers) {
    SenderFixture f(40);
    const TrackerJointArray read{};
    f.sampler->StartSampling();
    f.sampler->UpdateFromMainThread(false, read);  // not calibrated: no hand-over
    ASSERT_TRUE(f.WaitTicks(20));
    const std::size_t before = f.Marker();
    EXPECT_EQ(before, 0u) << "not even controller data before the first calibrated pose";

    f.sampler->UpdateFromMainThread(true, read);
    ASSERT_TRUE(f.WaitTicks(5));
    const std::size_t after = f.Marker();
    const auto received = f.robot.Received();
    ASSERT_GE(after - before - 1, 8u);
    // Pairs: the body first (25 poses of the latest array), then both controllers.
    std::size_t i = before + 1;
    while (i < after && !received[i].message->has_full_body()) ++i;
    for (; i + 1 < after; i += 2) {
        ASSERT_TRUE(received[i].message->has_full_body()) << i;
        EXPECT_EQ(received[i].message->full_body().full_body_size(), 25);
        EXPECT_EQ(received[i].message->full_body().full_body(3).pos_x(), 1.0);
        EXPECT_TRUE(received[i + 1].message->has_controller()) << i + 1;
    }
}

TEST(HighFrequencySamplerSends, TicksGoOnSilentWhileNotTeleoperatingAndTheLastPoseKeepsGoing) {
    SenderFixture f(41);
    const TrackerJointArray read{};
    f.sampler->StartSampling();
    f.sampler->UpdateFromMainThread(true, read);
    ASSERT_TRUE(f.WaitTicks(3));

    f.teleoperating->store(false);
    ASSERT_TRUE(f.WaitTicks(2));
    const std::size_t quietFrom = f.Marker();
    const std::int64_t ticksBefore = f.sampler->SampleCount();
    ASSERT_TRUE(f.WaitTicks(20));
    const std::size_t quietTo = f.Marker();
    EXPECT_EQ(f.PoseDatagramsBetween(quietFrom, quietTo), 0u);
    EXPECT_GE(f.sampler->SampleCount() - ticksBefore, 20);

    // No new hand-over since: the robot keeps getting the last array.
    f.marker.store(2.0);
    f.teleoperating->store(true);
    ASSERT_TRUE(f.WaitTicks(5));
    const std::size_t resumed = f.Marker();
    EXPECT_GE(f.PoseDatagramsBetween(quietTo, resumed), 6u);
    const auto received = f.robot.Received();
    for (std::size_t i = quietTo + 1; i < resumed; ++i) {
        if (received[i].message->has_full_body()) {
            EXPECT_EQ(received[i].message->full_body().full_body(0).pos_x(), 1.0);
        }
    }
}

TEST(HighFrequencySamplerSends, EnableLoggingGatesTheSampleLine) {
    for (bool logging : {false, true}) {
        SenderFixture f(42);
        f.sampler->enableLogging = logging;
        const TrackerJointArray read{};
        f.sampler->UpdateFromMainThread(true, read);
        LogCapture log;
        f.sampler->StartSampling();
        ASSERT_TRUE(f.WaitTicks(3));
        f.sampler->StopSampling();
        EXPECT_EQ(log.Count(LogLevel::Info, "[HighFrequencySampler] Sent sample #0, Frequency: "),
                  logging ? 1u : 0u);
    }
}

}  // namespace
}  // namespace teleop::test
