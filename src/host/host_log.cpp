#include "host/host_log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "engine/io/log.hpp"

namespace teleop::host {

std::string ConfigureHostLog(const std::string& requestedPath, bool mirrorToStderr) {
    std::string path = requestedPath;
    if (path.empty()) {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error) folder = "/tmp";
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        path = (folder / fmt::format("teleop-operator-{:%Y%m%d-%H%M%S}-{}.log", now, ::getpid()))
                   .string();
    }
    engine::LogConfig config;
    config.filePath = path;
    config.mirrorToStderr = mirrorToStderr;
    config.async = true;
    engine::Log::Configure(config);
    return path;
}

}  // namespace teleop::host
