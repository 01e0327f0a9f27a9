#include "wire/protobuf_log.hpp"

#include <fmt/format.h>
#include <google/protobuf/stubs/logging.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"

namespace teleop::wire {

namespace {

constexpr std::size_t kMaxMessageChars = 300;
// How long a fatal message waits for the log to be written before the runtime aborts.
constexpr auto kFatalDrain = std::chrono::milliseconds(500);

void ToOurLog(google::protobuf::LogLevel level, const char* filename, int line,
              const std::string& message) {
    try {
        if (level == google::protobuf::LOGLEVEL_FATAL) {
            // The runtime aborts once this returns, before the writer thread would get to
            // the line: the terminal has it at once and the log is written out first.
            engine::Log::WriteAlert("[protobuf] " +
                                    engine::QuoteBounded(message, kMaxMessageChars));
            engine::Log::Drain(kFatalDrain);
            return;
        }
        // Never destroyed: the runtime may log while the program ends.
        static auto* limiter = new engine::LogRateLimiter("[protobuf]");
        const char* slash = filename != nullptr ? std::strrchr(filename, '/') : nullptr;
        const char* file = slash != nullptr ? slash + 1 : (filename != nullptr ? filename : "");
        if (!limiter->Allow(fmt::format("{}:{}", file, line))) return;
        std::string text = "[protobuf] " + engine::QuoteBounded(message, kMaxMessageChars);
        switch (level) {
            case google::protobuf::LOGLEVEL_INFO:
                engine::Log::Write(engine::LogLevel::Info, std::move(text));
                break;
            case google::protobuf::LOGLEVEL_WARNING:
                engine::Log::Write(engine::LogLevel::Warning, std::move(text));
                break;
            default:
                engine::Log::Write(engine::LogLevel::Error, std::move(text));
        }
    } catch (...) {
        // The runtime's message is lost rather than an exception thrown into a parse.
    }
}

// Before main, while no thread parses yet (the runtime's handler is a plain global).
[[maybe_unused]] const bool installed = [] {
    InstallProtobufLogHandler();
    return true;
}();

}  // namespace

void InstallProtobufLogHandler() {
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(&ToOurLog); });
}

}  // namespace teleop::wire
