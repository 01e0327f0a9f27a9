// Cost of one frame of the full-body scene: idle (nothing connected) and while
// teleoperating a robot peer on loopback (poses out at 100 Hz, currents in at 50 Hz,
// bars, ping, ground contact, camera listener).
#include <benchmark/benchmark.h>

#include "engine/io/log.hpp"
#include "teleoperating_app.hpp"

namespace {

void RunFrames(benchmark::State& state, bool teleoperate) {
    teleop::bench::TeleoperatingApp app(nullptr, teleoperate);
    for (auto _ : state) app.app->Step();
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameIdle(benchmark::State& state) {
    RunFrames(state, false);
}
void BM_FrameTeleoperating(benchmark::State& state) {
    RunFrames(state, true);
}

BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FrameTeleoperating)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The log goes to a file, as in the host: the link writes hundreds of lines a second.
    engine::Log::Configure({"/tmp/app_frame_bench.log", false, true});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine::Log::Flush();
    return 0;
}
