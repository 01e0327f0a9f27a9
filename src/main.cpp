// teleop-operator: the host program. Runs the engine's frame loop at the headset's rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"

namespace {

struct Options {
    double seconds = 3.0;
    double frameRate = 72.0;
};

void PrintHelp() {
    std::puts(
        "usage: teleop-operator [--seconds S] [--rate HZ]\n"
        "  --seconds S   run the frame loop for S seconds (default 3)\n"
        "  --rate HZ     frame rate of the loop (default 72, the headset's rate)");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](double& out) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            out = std::strtod(argv[++i], &end);
            return end != nullptr && *end == '\0' && out > 0;
        };
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (arg == "--seconds") {
            if (!value(options.seconds)) return false;
        } else if (arg == "--rate") {
            if (!value(options.frameRate)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintHelp();
        return 2;
    }

    engine::World world;
    using clock = std::chrono::steady_clock;
    const auto frameInterval = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / options.frameRate));
    const auto start = clock::now();
    const auto end = start + std::chrono::duration_cast<clock::duration>(
                                 std::chrono::duration<double>(options.seconds));
    auto next = start;
    long long frames = 0;
    while (clock::now() < end && !world.quitRequested()) {
        world.Step();
        ++frames;
        next += frameInterval;
        std::this_thread::sleep_until(next);
    }
    world.Quit();

    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    std::printf("teleop-operator: %lld frames in %.2f s, %.1f frames/s (target %.1f)\n", frames,
                elapsed, frames / elapsed, options.frameRate);
    engine::Log::Flush();
    return 0;
}
