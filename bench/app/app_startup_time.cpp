// Time from the start of the app to its first frame: the world, the scenes, the shared
// camera holder, the full-body scene (sockets, threads, ping and camera listeners) and
// one frame. The first start pays the process's one-time costs; later ones show the
// steady figure.   app_startup_time [starts=5]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/io/log.hpp"
#include "host/operator_app.hpp"

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100) : 5;
    engine::Log::Configure({"/tmp/app_startup_time.log", false, true});
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        teleop::host::AppOptions options;
        options.scene.discoveryBindAddress = "127.0.81.1";
        options.scene.discoveryPort = 0;
        teleop::host::OperatorApp app(std::move(options));
        app.Step();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count());
        app.Shutdown();
    }
    fmt::print("start to first frame: first {:.2f} ms", ms.front());
    if (ms.size() > 1) {
        std::vector<double> later(ms.begin() + 1, ms.end());
        std::sort(later.begin(), later.end());
        fmt::print(", later median {:.2f} ms (min {:.2f}, max {:.2f})", later[later.size() / 2],
                   later.front(), later.back());
    }
    fmt::print("\n");
    engine::Log::Flush();
    return 0;
}
