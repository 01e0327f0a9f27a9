// teleop-operator: the host program (see --help). The parts live in src/host.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/io/log.hpp"
#include "engine/io/settings_store.hpp"
#include "host/demo_run.hpp"
#include "host/host_log.hpp"
#include "host/host_options.hpp"
#include "host/interactive_run.hpp"
#include "host/video_watch.hpp"
#include "wire/protobuf_log.hpp"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) {
    stopRequested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed =
        teleop::host::ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fputs((parsed.message + "\n").c_str(), parsed.help ? stdout : stderr);
        return parsed.help ? 0 : 2;
    }
    teleop::host::HostOptions options = *parsed.options;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Already done before main where the message code is linked; start-up does not rely on it.
    teleop::wire::InstallProtobufLogHandler();
    const teleop::host::HostLog log =
        teleop::host::ConfigureHostLog(options.logFile, options.logToStderr);
    if (!log.ok) {
        std::fputs(teleop::host::StartText(log).c_str(), stderr);
        return 2;
    }
    if (log.path.empty()) {
        std::fputs(teleop::host::StartText(log).c_str(), stderr);
    } else {
        std::fputs(teleop::host::StartText(log).c_str(), stdout);
        // Snapshots go next to the log actually in use.
        options.logFile = log.path;
    }
    std::fflush(stdout);

    int code = 0;
    if (options.demo) {
        teleop::host::DemoOptions demo;
        demo.robotAddress = options.robotAddress;
        demo.camera = options.camera;
        demo.shortRun = options.shortDemo;
        demo.frameRate = options.frameRate;
        demo.stop = &stopRequested;
        demo.snapshotFolder = teleop::host::DefaultSnapshotFolder(log.path);
        demo.progress = [](const std::string& line) {
            std::puts(line.c_str());
            std::fflush(stdout);
        };
        const auto report = teleop::host::RunDemo(demo);
        std::fputs(report.Text().c_str(), stdout);
        code = report.ok ? 0 : 1;
    } else {
        code = teleop::host::RunInteractive(options, stopRequested);
    }
    // Bounded: a settings disk that does not answer costs the unsaved settings (the
    // operator is told), not the quit.
    engine::SettingsStore::FinishDefault();
    // Bounded: a log disk that does not answer costs its unwritten lines, not the quit.
    engine::Log::Shutdown();
    return code;
}
