// Resident memory over a long teleoperation in fast forward: the frames run on a manual
// clock at `speed` times real time (frame time 1/72 s each), the walking operator on
// the same clock; the 100 Hz sender and the robot's replies run in real time. Prints
// the RSS once per simulated minute and the growth after the first minute.
//   app_memory_run [minutes=10] [speed=10]
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_body_tracking.hpp"
#include "teleoperating_app.hpp"

namespace {

double RssMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double speed = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (!(minutes > 0.0 && minutes <= 600.0 && speed > 0.0 && speed <= 1000.0)) {
        std::fputs("usage: app_memory_run [minutes 0..600] [speed 0..1000]\n", stderr);
        return 2;
    }
    engine::Log::Configure({"/tmp/app_memory_run.log", false, true});
    auto clock = std::make_unique<engine::ManualClock>();
    engine::ManualClock* frameClock = clock.get();
    engine::xr::Services::Install(std::make_shared<engine::xr::sim::SimBodyTracking>(
        [frameClock] { return frameClock->Now(); }));
    teleop::bench::TeleoperatingApp app(std::move(clock));

    constexpr double kDt = 1.0 / 72.0;
    const auto realInterval = std::chrono::duration<double>(kDt / speed);
    const long long framesPerMinute = 72 * 60;
    const long long total = static_cast<long long>(minutes * static_cast<double>(framesPerMinute));
    fmt::print("fast-forward teleoperation: {:.1f} simulated minutes at {:.0f}x\n", minutes, speed);
    fmt::print("  minute   RSS MiB   poses at robot   replies sent\n");
    fmt::print("  {:6.0f}   {:7.1f}   {:14}   {:12}\n", 0.0, RssMiB(), 0, 0);
    double firstMinute = 0.0;
    auto next = std::chrono::steady_clock::now();
    for (long long frame = 1; frame <= total; ++frame) {
        frameClock->Advance(kDt);
        app.app->Step();
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(realInterval);
        std::this_thread::sleep_until(next);
        if (frame % framesPerMinute == 0) {
            const double rss = RssMiB();
            if (frame == framesPerMinute) firstMinute = rss;
            const auto s = app.peer->Statistics();
            fmt::print("  {:6}   {:7.1f}   {:14}   {:12}\n", frame / framesPerMinute, rss,
                       s.fullBody.total, s.repliesSent);
            std::fflush(stdout);
        }
    }
    const double last = RssMiB();
    fmt::print("growth after the first minute: {:+.1f} MiB\n", last - firstMinute);
    app.app->Shutdown();
    engine::Log::Flush();
    return 0;
}
