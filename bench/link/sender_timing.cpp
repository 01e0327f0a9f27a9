// The 100 Hz sender against the robot peer on loopback for a while, with the
// main thread handing poses over at 72 Hz; prints datagrams per second, the
// tick intervals, how often a tick starts late, and the sender's CPU time.
//   link_sender_timing [seconds=10] [--busy]   (--busy: a spinning thread per core)
#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/high_frequency_sampler.hpp"
#include "percentile.hpp"
#include "robot-sim/robot_sim.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using teleop::bench::Percentile;

// CPU time used so far on the given clock, in seconds, or 0 if it cannot be read; 2 s and
// 500,000,000 ns give 2.5.
double ThreadCpuSeconds(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    bool busy = false;
    // Arguments may come in any order, and the last number wins. Other text goes to std::stod,
    // which throws if it does not start with a number.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else {
            seconds = std::stod(argv[i]);
        }
    }

    std::atomic<bool> stopBusy{false};
    std::vector<std::thread> spinners;
    if (busy) {
        // hardware_concurrency() may return 0 when the count is unknown; at least one spinner is
        // started then.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            spinners.emplace_back([&stopBusy] {
                // Volatile, so the compiler has to carry out each increment.
                volatile std::uint64_t n = 0;
                while (!stopBusy.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
    }

    engine::xr::Services::Install(std::make_shared<engine::xr::sim::SimControllers>());
    teleop::robot_sim::RobotSim robot("127.0.5.1");
    engine::TestWorld world;
    auto& panel = world->CreateObject("RobotServerPanel");
    auto& link = panel.AddComponent<teleop::BodyTrackingUDPClient>();
    link.Initialize(robot.address(), nullptr);

    // Tick starts as the sender sees them (the predicate runs first in each tick).
    const std::size_t capacity = static_cast<std::size_t>(seconds * 100.0 * 1.5) + 100;
    // Sized up front so the sender only writes into existing slots and never allocates here: a 10
    // s run gets 1600 slots for about 1000 ticks.
    std::vector<Clock::time_point> starts(capacity);
    // Written by the sender alone. Its release store pairs with the acquire load after the run,
    // which makes the recorded starts visible to the main thread.
    std::atomic<std::size_t> tickCount{0};
    std::atomic<clockid_t> senderClock{};
    std::atomic<int> senderPolicy{-1};
    // Set last, so once the main thread sees true, the clock and policy are already stored.
    std::atomic<bool> haveClock{false};

    auto& sampled = world->CreateObject("BodyTrackerSampler");
    auto& sampler = sampled.AddComponent<teleop::HighFrequencySampler>();
    sampler.Initialize(
        &link,
        [&] {
            const std::size_t k = tickCount.load(std::memory_order_relaxed);
            // Only the sender can name itself through pthread_self(), so its first tick publishes
            // its CPU clock and scheduling policy for the main thread.
            if (k == 0) {
                clockid_t clock{};
                pthread_getcpuclockid(pthread_self(), &clock);
                senderClock.store(clock);
                senderPolicy.store(sched_getscheduler(0));
                haveClock.store(true);
            }
            // Ticks past the end of the array are still counted but not timed.
            if (k < starts.size()) starts[k] = Clock::now();
            tickCount.store(k + 1, std::memory_order_release);
            return true;
        },
        [] { return std::vector<teleop::TrackerJointRecord>(25); });

    const teleop::TrackerJointArray read{};
    // Hands over a pose before the sender starts, so its first tick does not depend on the frame
    // loop having run.
    sampler.UpdateFromMainThread(true, read);
    sampler.StartSampling();
    while (!haveClock.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read after the first tick has begun, so the cost of starting the thread stays out of the
    // figure.
    const double cpuStart = ThreadCpuSeconds(senderClock.load());
    const auto runStart = Clock::now();
    const auto frame = std::chrono::duration<double>(1.0 / 72.0);
    auto nextFrame = runStart;
    while (Clock::now() - runStart < std::chrono::duration<double>(seconds)) {
        nextFrame += std::chrono::duration_cast<Clock::duration>(frame);
        std::this_thread::sleep_until(nextFrame);
        sampler.UpdateFromMainThread(true, read);
        world.Frame();
    }
    // Read before StopSampling(), because a thread's CPU clock can be read only while the thread
    // exists.
    const double cpuEnd = ThreadCpuSeconds(senderClock.load());
    const double elapsed = std::chrono::duration<double>(Clock::now() - runStart).count();
    sampler.StopSampling();
    stopBusy.store(true);
    for (auto& t : spinners) t.join();

    // Capped at the array size, since the counter can run past the slots that were filled.
    const std::size_t ticks = std::min(tickCount.load(std::memory_order_acquire), starts.size());
    std::vector<double> intervals;
    std::size_t late = 0;
    double worstLate = 0.0;
    // Starts at 1 because an interval needs a previous tick; with fewer than two ticks the list
    // stays empty and the figures below fall back to 0.
    for (std::size_t k = 1; k < ticks; ++k) {
        intervals.push_back(
            std::chrono::duration<double, std::milli>(starts[k] - starts[k - 1]).count());
        // Lateness is measured against a 10 ms grid fixed at tick 0, not against the previous
        // tick, so a lasting delay counts on each later tick. Tick 3 starting 30.7 ms after tick 0
        // is 0.7 ms late and is counted; an early tick comes out negative and leaves the worst
        // value alone.
        const double lateMs =
            std::chrono::duration<double, std::milli>(starts[k] - starts[0]).count() -
            10.0 * static_cast<double>(k);
        worstLate = std::max(worstLate, lateMs);
        if (lateMs > 0.5) ++late;
    }
    std::size_t body = 0;
    for (const auto& d : robot.Received()) {
        // The message pointer is tested before it is used, so a datagram without one is not
        // counted as a body.
        if (d.message && d.message->has_full_body()) ++body;
    }
    const char* policy = senderPolicy.load() == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_OTHER";
    fmt::print("load: {}, sender policy: {}, run {:.1f} s\n",
               busy ? fmt::format("busy ({} spinning threads)", spinners.size()) : "idle", policy,
               elapsed);
    fmt::print("datagrams at the peer: {:.1f}/s ({:.1f} body/s), ticks {:.1f}/s\n",
               static_cast<double>(robot.Count()) / elapsed, static_cast<double>(body) / elapsed,
               static_cast<double>(ticks) / elapsed);
    fmt::print("tick interval ms: p50 {:.3f}, p99 {:.3f}, max {:.3f}\n", Percentile(intervals, 0.5),
               Percentile(intervals, 0.99),
               intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()));
    // The share is taken over the intervals, which leaves tick 0 out as the reference: 5 late of
    // 1000 prints 0.50%.
    fmt::print("ticks more than 0.5 ms late: {:.2f}% (worst {:.3f} ms)\n",
               intervals.empty()
                   ? 0.0
                   : 100.0 * static_cast<double>(late) / static_cast<double>(intervals.size()),
               worstLate);
    // CPU milliseconds per second of run: 0.05 CPU seconds over 10 s prints 5.0.
    fmt::print("sender thread CPU: {:.1f} ms per second\n", 1000.0 * (cpuEnd - cpuStart) / elapsed);
    // The sampler was given a pointer to the link, so it goes before the panel that owns the link.
    world->DestroyImmediate(sampled);
    world->DestroyImmediate(panel);
    // Comes after both objects are destroyed, so the controllers stay installed for as long as the
    // components exist.
    engine::xr::Services::Reset();
    return 0;
}
