// Robot reply to main-thread dispatch: the peer sends control-mode changes, the
// app runs 72 Hz frames, and the time from the peer's send to the event raised
// in the link's frame step is printed.   link_reply_latency [seconds=10]
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "percentile.hpp"
#include "robot-sim/robot_replies.hpp"
#include "robot-sim/robot_sim.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using teleop::bench::Percentile;

}  // namespace

// The reply's index travels in its control-mode text: the peer stores a send time at sent[n] and
// sends "m" plus n, and the listener reads n back to find that time. The listener runs inside
// world.Frame(), so each latency includes the wait for the next frame.
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 10.0;
    teleop::robot_sim::RobotSim robot("127.0.5.2");
    engine::TestWorld world;
    auto& panel = world->CreateObject("RobotServerPanel");
    auto& link = panel.AddComponent<teleop::BodyTrackingUDPClient>();
    link.Initialize(robot.address(), nullptr);
    const engine::IpEndPoint to{"127.0.0.1", static_cast<std::uint16_t>(link.GetLocalPort())};

    // Guards both vectors below: the peer thread appends to sent while the listener reads it.
    std::mutex mutex;
    std::vector<Clock::time_point> sent;  // by reply number
    std::vector<double> latencies;
    link.OnControlModeChanged.AddListener([&](const std::string& mode) {
        // Taken before the lock, so waiting for the mutex does not count as latency.
        const auto now = Clock::now();
        // Drops the leading "m": "m12" gives 12.
        const std::size_t n = std::stoul(mode.substr(1));
        std::lock_guard lock(mutex);
        if (n < sent.size()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(now - sent[n]).count());
        }
    });

    std::atomic<bool> running{true};
    std::thread peer([&] {
        for (std::size_t n = 0; running.load(); ++n) {
            {
                // The time is stored before the send, so sent[n] exists by the time reply n can be
                // dispatched. The inner scope frees the lock before the send.
                std::lock_guard lock(mutex);
                sent.push_back(Clock::now());
            }
            robot.Send(teleop::robot_sim::Reply(
                           teleop::robot_sim::ControlModeReport("m" + std::to_string(n)), n + 1),
                       to);
            // Off the frame grid so sends land anywhere within a frame.
            std::this_thread::sleep_for(std::chrono::microseconds(47'300));
        }
    });

    const auto start = Clock::now();
    const auto frame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 72.0));
    // Frames follow an absolute schedule of about 13.89 ms steps, so sleep overshoot does not add
    // up; after a long frame the next sleeps return at once until the loop has caught up.
    auto next = start;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        next += frame;
        std::this_thread::sleep_until(next);
        world.Frame();
    }
    running.store(false);
    peer.join();
    // One more frame, to dispatch replies that arrived after the last one in the loop.
    world.Frame();

    std::lock_guard lock(mutex);
    fmt::print("replies: {} sent, {} dispatched\n", sent.size(), latencies.size());
    fmt::print(
        "send to main-thread event at 72 Hz frames, ms: p50 {:.2f}, p99 {:.2f}, max {:.2f}\n",
        Percentile(latencies, 0.5), Percentile(latencies, 0.99),
        latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    // Destroyed here because the listener refers to locals declared after world, which would be
    // gone before world's own destructor runs.
    world->DestroyImmediate(panel);
    return 0;
}
