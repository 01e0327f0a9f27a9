#include "host/host_log.hpp"

#include <cstdlib>
#include <filesystem>

#include "engine/io/log.hpp"

namespace teleop::host {

namespace {

constexpr std::size_t kFileBytes = 20 * 1024 * 1024;
constexpr std::size_t kFiles = 5;

// Relative values are ignored, as the base-directory convention asks.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

}  // namespace

std::string DefaultLogPath(std::string* problem) {
    std::filesystem::path state = AbsoluteFromEnvironment("XDG_STATE_HOME");
    if (state.empty()) {
        const std::filesystem::path home = AbsoluteFromEnvironment("HOME");
        if (home.empty()) {
            if (problem != nullptr) *problem = "neither XDG_STATE_HOME nor HOME names a folder";
            return {};
        }
        state = home / ".local" / "state";
    }
    return (state / "teleop-operator" / "teleop-operator.log").string();
}

HostLog ConfigureHostLog(const std::string& requestedPath, bool mirrorToStderr) {
    engine::LogConfig config;
    config.mirrorToStderr = mirrorToStderr;
    config.async = true;
    config.maxFileBytes = kFileBytes;
    config.maxFiles = kFiles;

    HostLog result;
    if (!requestedPath.empty()) {
        config.filePath = requestedPath;
        if (std::string problem = engine::Log::Configure(config); !problem.empty()) {
            result.ok = false;
            result.problem = "cannot open the log file " + problem;
            return result;
        }
        result.path = requestedPath;
        return result;
    }

    std::string problem;
    config.filePath = DefaultLogPath(&problem);
    if (!config.filePath.empty()) {
        problem = engine::Log::Configure(config);
        if (problem.empty()) {
            result.path = config.filePath;
            return result;
        }
        problem = "cannot open the log file " + problem;
    } else {
        problem = "no folder for the log file: " + problem;
    }
    config.filePath.clear();
    config.mirrorToStderr = true;
    result.problem = problem + "; the log goes to stderr";
    if (std::string fallback = engine::Log::Configure(config); !fallback.empty()) {
        // Without a writer thread the default log (warnings and errors on stderr) stays.
        result.problem += " (" + fallback + ")";
    }
    return result;
}

}  // namespace teleop::host
