/*
 * Runs the teleoperation app with a text console on the terminal. The app's paced loop calls back
 * after each frame, and that callback samples the console, runs the command lines that have
 * arrived and decides whether the loop ends. Once the loop has ended, a pending snapshot is
 * settled first and the app is shut down after it, because the shutdown destroys the world the
 * console works on.
 */
#include "host/interactive_run.hpp"

#include <unistd.h>

#include <chrono>
#include <string>

#include "engine/core/world.hpp"
#include "host/console_input.hpp"
#include "host/operator_app.hpp"
#include "host/operator_console.hpp"

namespace teleop::host {

namespace {

void PrintOutcome(const OperatorConsole::Outcome& outcome, std::FILE* out) {
    if (outcome.message.empty()) return;
    // A refusal is marked with a leading "! ". The newline is added only where it is missing, so a
    // message that already ends its last line, such as the help text, gets no blank line after it.
    std::string text = outcome.ok ? outcome.message : "! " + outcome.message;
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), out);
}

}  // namespace

bool ServeConsole(LineReader& input, OperatorConsole& console, std::FILE* out) {
    // Kept so that the check at the end reports only the drops counted during this call, not those
    // of earlier frames.
    const std::size_t droppedBefore = input.dropped();
    if (const auto written = console.SnapshotOutcome()) {
        PrintOutcome(*written, out);
        std::fputs("> ", out);
    }
    std::string line;
    bool quit = false;
    // The order of the tests matters: Next comes last, so after `quit` or during a wait no line is
    // taken from the input and lost.
    while (!quit && !console.Waiting() && input.Next(line)) {
        const auto outcome = console.Execute(line);
        PrintOutcome(outcome, out);
        quit = outcome.quit;
        if (outcome.show) {
            std::fputs(console.View().c_str(), out);
        } else if (!outcome.panel.empty()) {
            // The panel is looked up again by name after the command ran. If the command removed
            // it, PanelView gives nothing and only the outcome's message is printed.
            if (auto panel = console.PanelView(outcome.panel)) std::fputs(panel->c_str(), out);
        }
        if (!quit) std::fputs("> ", out);
    }
    if (input.dropped() != droppedBefore) {
        std::fprintf(out, "! a line longer than %zu bytes was dropped\n> ", LineReader::kMaxLine);
    }
    std::fflush(out);
    return quit;
}

void FinishConsole(OperatorConsole& console, std::FILE* out) {
    if (const auto written = console.EndSnapshot(kSnapshotQuitSeconds)) {
        PrintOutcome(*written, out);
        std::fflush(out);
    }
}

int RunInteractive(const HostOptions& options, const std::atomic<bool>& stop) {
    AppOptions appOptions;
    appOptions.frameRate = options.frameRate;
    appOptions.scene.withCamera = options.camera;
    OperatorApp app(std::move(appOptions));
    OperatorConsole::Options consoleOptions;
    consoleOptions.snapshotFolder = DefaultSnapshotFolder(options.logFile);
    OperatorConsole console(app.world(), consoleOptions);
    LineReader input(STDIN_FILENO);
    const auto start = std::chrono::steady_clock::now();
    long long frames = 0;
    bool quit = false;
    app.RunPaced([&] {
        if (++frames == 1) {  // the scene as its first frame left it
            std::fputs(console.View().c_str(), stdout);
            std::fputs("type `help` for the commands\n> ", stdout);
        }
        console.Tick();
        // Once quit is set, the short circuit keeps further lines from being run.
        quit = quit || ServeConsole(input, console, stdout);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return quit || stop.load() || (options.seconds > 0 && elapsed >= options.seconds);
    });
    // Taken before FinishConsole, so time spent waiting for a snapshot does not lower the printed
    // rate: 720 frames in 10 s print as 72.0.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FinishConsole(console, stdout);
    app.Shutdown();
    std::printf("\nteleop-operator: %lld frames in %.2f s, %.1f frames/s (target %.1f)\n", frames,
                elapsed, static_cast<double>(frames) / elapsed, options.frameRate);
    return 0;
}

}  // namespace teleop::host
