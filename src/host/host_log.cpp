#include "host/host_log.hpp"

#include <filesystem>

#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/io/user_folders.hpp"

namespace teleop::host {

namespace {

// Teleoperating with video writes about 140 KB of log a second, ~500 MB an hour, and
// full files gzip about 8x: an hour is ~63 MB compressed. Beside it the file being written
// and one being compressed (10 MB each) and the run's first file; 100 MB in all keeps
// about an hour and a half at that rate (less for a chattier robot) and the start of the
// run, and what is left of earlier runs fills the rest.
constexpr std::size_t kFileBytes = 10 * 1024 * 1024;
constexpr std::size_t kTotalBytes = 100 * 1024 * 1024;

}  // namespace

std::string DefaultLogPath(std::string* problem) {
    const std::filesystem::path folder =
        engine::AppFolder("XDG_STATE_HOME", ".local/state", problem);
    return folder.empty() ? std::string() : (folder / "teleop-operator.log").string();
}

std::string StartText(const HostLog& log) {
    if (!log.ok) return "teleop-operator: " + engine::EscapeControl(log.problem) + "\n";
    if (log.path.empty())
        return "teleop-operator: warning: " + engine::EscapeControl(log.problem) + "\n";
    return "teleop-operator: log in " + engine::EscapeControl(log.path) + "\n";
}

HostLog ConfigureHostLog(const std::string& requestedPath, bool mirrorToStderr) {
    engine::LogConfig config;
    config.mirrorToStderr = mirrorToStderr;
    config.async = true;
    config.maxFileBytes = kFileBytes;
    config.maxTotalBytes = kTotalBytes;

    HostLog result;
    if (!requestedPath.empty()) {
        config.filePath = requestedPath;
        if (std::string problem = engine::Log::Configure(config); !problem.empty()) {
            result.ok = false;
            result.problem = "cannot open the log file " + problem;
            return result;
        }
        result.path = engine::Log::FilePath();
        return result;
    }

    std::string problem;
    config.filePath = DefaultLogPath(&problem);
    if (!config.filePath.empty()) {
        // Runs side by side (two apps at once) each write a file of their own.
        config.runFileNames = true;
        problem = engine::Log::Configure(config);
        if (problem.empty()) {
            result.path = engine::Log::FilePath();
            return result;
        }
        problem = "cannot open the log file " + problem;
    } else {
        problem = "no folder for the log file: " + problem;
    }
    config.filePath.clear();
    // The terminal keeps its own level unless every line was asked for.
    config.stderrLevel = mirrorToStderr ? engine::LogLevel::Info : engine::TerminalLevel();
    config.mirrorToStderr = true;
    result.problem = problem + "; the log goes to stderr";
    if (std::string fallback = engine::Log::Configure(config); !fallback.empty()) {
        // Without a writer thread the default log (warnings and errors on stderr) stays.
        result.problem += " (" + fallback + ")";
    }
    return result;
}

}  // namespace teleop::host
