#include "host/interactive_run.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/core/world.hpp"
#include "host/operator_app.hpp"
#include "host/operator_console.hpp"

namespace teleop::host {
namespace {

// Complete lines typed so far, without blocking.
class StdinLines {
  public:
    bool Next(std::string& line) {
        Fill();
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos) return false;
        line = buffer_.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer_.erase(0, end + 1);
        return true;
    }

  private:
    void Fill() {
        if (closed_) return;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while (::poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP)) != 0) {
            char chunk[512];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) {
                closed_ = true;  // end of input: the app runs on until quit or Ctrl-C
                return;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
            if (buffer_.size() > kMaxLine && buffer_.find('\n') == std::string::npos) {
                buffer_.clear();  // an endless line is dropped, not kept
            }
        }
    }

    static constexpr std::size_t kMaxLine = 4096;
    std::string buffer_;
    bool closed_ = false;
};

}  // namespace

int RunInteractive(const HostOptions& options, const std::atomic<bool>& stop) {
    AppOptions appOptions;
    appOptions.frameRate = options.frameRate;
    appOptions.scene.withCamera = options.camera;
    OperatorApp app(std::move(appOptions));
    OperatorConsole console(app.world());
    std::fputs(console.View().c_str(), stdout);
    std::fputs("type `help` for the commands\n> ", stdout);
    std::fflush(stdout);

    StdinLines input;
    const auto start = std::chrono::steady_clock::now();
    long long frames = 0;
    bool quit = false;
    app.RunPaced([&] {
        ++frames;
        std::string line;
        while (!quit && input.Next(line)) {
            const auto outcome = console.Execute(line);
            if (!outcome.message.empty()) {
                std::printf("%s%s\n", outcome.ok ? "" : "! ", outcome.message.c_str());
            }
            quit = outcome.quit;
            if (!quit) std::printf("%s> ", console.View().c_str());
            std::fflush(stdout);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return quit || stop.load() || (options.seconds > 0 && elapsed >= options.seconds);
    });
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    app.Shutdown();
    std::printf("\nteleop-operator: %lld frames in %.2f s, %.1f frames/s (target %.1f)\n", frames,
                elapsed, static_cast<double>(frames) / elapsed, options.frameRate);
    return 0;
}

}  // namespace teleop::host
