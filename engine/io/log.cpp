#include "engine/io/log.hpp"

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace engine {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    std::vector<LogCapture*> captures;
};

Registry& registry() {
    static Registry r;
    return r;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

std::shared_ptr<spdlog::logger> DefaultLogger() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    const char* env = std::getenv("TELEOP_LOG_STDERR");
    const bool all = env != nullptr && std::string_view(env) == "info";
    sink->set_level(all ? spdlog::level::info : spdlog::level::warn);
    auto logger = std::make_shared<spdlog::logger>("teleop", sink);
    logger->set_level(spdlog::level::info);
    logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    return logger;
}

}  // namespace

void Log::Write(LogLevel level, std::string text) {
    auto& r = registry();
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(r.mutex);
        for (auto* capture : r.captures) capture->Record(level, text);
        if (!r.logger) r.logger = DefaultLogger();
        logger = r.logger;
    }
    logger->log(ToSpd(level), text);
}

void Log::Configure(const LogConfig& config) {
    std::vector<spdlog::sink_ptr> sinks;
    if (!config.filePath.empty()) {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.filePath, true));
    }
    if (config.mirrorToStderr) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    std::shared_ptr<spdlog::logger> logger;
    if (config.async) {
        static std::once_flag once;
        std::call_once(once, [] { spdlog::init_thread_pool(8192, 1); });
        logger = std::make_shared<spdlog::async_logger>("teleop", sinks.begin(), sinks.end(),
                                                        spdlog::thread_pool(),
                                                        spdlog::async_overflow_policy::block);
    } else {
        logger = std::make_shared<spdlog::logger>("teleop", sinks.begin(), sinks.end());
    }
    logger->set_level(spdlog::level::info);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l %v");
    logger->flush_on(spdlog::level::err);
    std::shared_ptr<spdlog::logger> previous;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        previous = std::exchange(r.logger, logger);
    }
    if (previous) previous->flush();
}

void Log::Flush() {
    std::shared_ptr<spdlog::logger> logger;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        logger = r.logger;
    }
    if (logger) logger->flush();
}

LogCapture::LogCapture() : state_(std::make_unique<State>()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.captures.push_back(this);
}

LogCapture::~LogCapture() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        std::erase(r.captures, this);
    }
}

void LogCapture::Record(LogLevel level, const std::string& text) {
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back({level, text});
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& l : state_->lines)
        if (l.level == level) out.push_back(l.text);
    return out;
}

std::size_t LogCapture::Count(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(
        state_->lines.begin(), state_->lines.end(),
        [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; }));
}

std::size_t LogCapture::Count(LogLevel level, std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->lines.begin(), state_->lines.end(), [&](const LogLine& l) {
            return l.level == level && l.text.find(fragment) != std::string::npos;
        }));
}

bool LogCapture::Has(LogLevel level, std::string_view exactText) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const LogLine& l) { return l.level == level && l.text == exactText; });
}

void LogCapture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace engine
