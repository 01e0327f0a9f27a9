// The log under load; prints its figures.
//   log_timing [seconds=3]
// 1. Throughput: one thread, then four, writing as fast as they can into the log file
//    (async, rotated and compressed); lines a second offered, written and dropped.
// 2. Flood: eight threads write as fast as they can into a sink that takes 1 ms a line
//    (a stalled disk or terminal), so the queue stays full, while a 100 Hz thread writes
//    one line a tick; the Write() latencies of both and the 100 Hz thread's ticks a second.
#include <fmt/format.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"
#include "link/percentile.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using teleop::bench::Percentile;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Counts lines on the writer thread; optionally takes a while for each.
class CountingSink : public engine::LogSink {
  public:
    explicit CountingSink(std::chrono::microseconds cost = {}) : cost_(cost) {}
    void Write(engine::LogLevel, std::string_view text) override {
        if (cost_.count() > 0) std::this_thread::sleep_for(cost_);
        lines.fetch_add(1, std::memory_order_relaxed);
        if (text.find("lines were dropped") != std::string_view::npos) {
            // "[Log] N lines were dropped: ..."
            dropped.fetch_add(std::strtoull(text.data() + 6, nullptr, 10));
        }
    }
    std::atomic<std::uint64_t> lines{0};
    std::atomic<std::uint64_t> dropped{0};

  private:
    std::chrono::microseconds cost_;
};

// The run's files: the first, the numbered ones and their compressed copies.
std::uintmax_t FolderBytes(const std::filesystem::path& folder, int threads) {
    std::uintmax_t bytes = 0;
    const std::string prefix = fmt::format("throughput-{}", threads);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) bytes += entry.file_size();
    return bytes;
}

void Throughput(const std::filesystem::path& folder, int threads, double seconds) {
    auto sink = std::make_shared<CountingSink>();
    const std::string path = (folder / fmt::format("throughput-{}.log", threads)).string();
    const std::string problem = engine::Log::Configure(
        {.filePath = path, .mirrorToStderr = false, .async = true, .sink = sink});
    if (!problem.empty()) {
        fmt::print("cannot open {}\n", problem);
        return;
    }
    std::atomic<std::uint64_t> offered{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> writers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            std::uint64_t n = 0;
            while (Clock::now() < end) {
                // About the size of the link's per-datagram line.
                engine::Log::Info("[BodyTrackingUDPClient] Sent full body data: {0} bytes, ID: {1}",
                                  1184 + t, n++);
            }
            offered.fetch_add(n);
        });
    }
    for (auto& w : writers) w.join();
    const double elapsed = Seconds(Clock::now() - start);
    // A new configuration drains the old queue before it is released.
    engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
    const auto written = sink->lines.load() - (sink->dropped.load() > 0 ? 1 : 0);
    fmt::print(
        "throughput, {} writer thread(s), {:.1f} s: offered {:.2f} M lines/s, written {:.2f} M "
        "lines/s to the file, dropped {} ({:.1f} %), files {:.1f} MB (compressed as they fill)\n",
        threads, elapsed, static_cast<double>(offered.load()) / elapsed / 1e6,
        static_cast<double>(written) / elapsed / 1e6, sink->dropped.load(),
        100.0 * static_cast<double>(sink->dropped.load()) /
            static_cast<double>(std::max<std::uint64_t>(offered.load(), 1)),
        static_cast<double>(FolderBytes(folder, threads)) / 1e6);
}

void Flood(double seconds) {
    auto sink = std::make_shared<CountingSink>(std::chrono::microseconds(1000));
    // The end waits for the whole queue here (the default wait would give up on it).
    engine::Log::Configure({.filePath = "",
                            .mirrorToStderr = false,
                            .async = true,
                            .sink = sink,
                            .quitWait = std::chrono::seconds(120)});
    std::atomic<bool> running{true};
    constexpr int kFlooders = 8;
    std::vector<std::vector<double>> flooderLatencies(kFlooders);
    std::vector<std::thread> flooders;
    for (int t = 0; t < kFlooders; ++t) {
        flooders.emplace_back([&, t] {
            auto& latencies = flooderLatencies[static_cast<std::size_t>(t)];
            latencies.reserve(1 << 22);
            std::uint64_t n = 0;
            while (running.load(std::memory_order_relaxed)) {
                const auto before = Clock::now();
                engine::Log::Info("[tovin] Received bytes on port {0} from IP: {1}, Endpoint: {2}",
                                  10030 + t, "192.168.1.66", n++);
                if (latencies.size() < latencies.capacity())
                    latencies.push_back(Micros(Clock::now() - before));
            }
        });
    }
    // The 100 Hz thread: a line each 10 ms tick, on an absolute schedule, at real-time
    // priority where allowed (as the link's sender runs).
    std::vector<double> tickLatencies;
    std::vector<int> ticksPerSecond;
    bool realTime = false;
    std::thread tickThread([&] {
        sched_param param{};
        param.sched_priority = 10;
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        const auto start = Clock::now();
        auto next = start;
        int ticks = 0;
        auto secondEnd = start + std::chrono::seconds(1);
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            const auto before = Clock::now();
            engine::Log::Info("[UDP] Sent upper body data: {0} bytes, ID: {1}", 812, ticks);
            tickLatencies.push_back(Micros(Clock::now() - before));
            ++ticks;
            if (Clock::now() >= secondEnd) {
                ticksPerSecond.push_back(ticks);
                ticks = 0;
                secondEnd += std::chrono::seconds(1);
            }
        }
    });
    tickThread.join();
    running.store(false);
    for (auto& f : flooders) f.join();
    std::vector<double> all;
    std::uint64_t offered = 0;
    for (auto& l : flooderLatencies) {
        all.insert(all.end(), l.begin(), l.end());
        offered += l.size();
    }
    fmt::print(
        "flood, {} threads into a sink of 1 ms a line, {:.1f} s: {:.2f} M lines offered, {} "
        "written\n",
        kFlooders, seconds, static_cast<double>(offered) / 1e6, sink->lines.load());
    fmt::print("  flooders' Write(): median {:.2f} us, p99.9 {:.1f} us, max {:.0f} us\n",
               Percentile(all, 0.5), Percentile(all, 0.999), Percentile(all, 1.0));
    fmt::print("  100 Hz thread ({}):\n", realTime ? "SCHED_FIFO" : "normal priority");
    fmt::print("  100 Hz thread's Write(): median {:.2f} us, p99 {:.1f} us, max {:.0f} us\n",
               Percentile(tickLatencies, 0.5), Percentile(tickLatencies, 0.99),
               Percentile(tickLatencies, 1.0));
    const auto [fewest, most] = std::minmax_element(ticksPerSecond.begin(), ticksPerSecond.end());
    if (fewest != ticksPerSecond.end())
        fmt::print("  100 Hz thread's ticks a second: min {}, max {}\n", *fewest, *most);
    // Ends the flood's configuration: its queue (8192 lines at 1 ms) drains first.
    const auto drainStart = Clock::now();
    engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
    fmt::print("  reported dropped: {} lines; the last queue drained in {:.1f} s\n",
               sink->dropped.load(), Seconds(Clock::now() - drainStart));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::string pattern = (std::filesystem::temp_directory_path() / "log-timing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    Throughput(folder, 1, seconds);
    Throughput(folder, 4, seconds);
    Flood(seconds);
    std::filesystem::remove_all(folder);
    return 0;
}
