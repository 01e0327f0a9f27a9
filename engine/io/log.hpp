#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

// Receives every line on the log's writer thread (tests and benchmarks).
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;
    virtual void Flush() {}
};

struct LogConfig {
    std::string filePath;        // empty: no file
    bool mirrorToStderr = true;  // every level to stderr
    bool async = true;           // writes leave the calling thread at once
    // The file rotates: each Configure starts a new one and the earlier ones move to
    // name.1.ext, name.2.ext, ...; at most `maxFiles` files of `maxFileBytes` each are kept.
    std::size_t maxFileBytes = 20 * 1024 * 1024;
    std::size_t maxFiles = 5;
    // Lines waiting for the writer thread; when full the oldest are dropped and counted.
    std::size_t queueLines = 8192;
    std::shared_ptr<LogSink> sink = nullptr;
};

// The platform log: three levels, callable from any thread. Callers format with
// fmt syntax; bools are written through BoolText so they read "True"/"False".
class Log {
  public:
    template <typename... Args>
    static void Info(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Warning(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Error(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

    static void Write(LogLevel level, std::string text);

    // A failure the operator must know about: written to the log as an error and, when
    // the log does not already show errors on the terminal, to stderr at once.
    template <typename... Args>
    static void Alert(fmt::format_string<Args...> format, Args&&... args) {
        WriteAlert(fmt::format(format, std::forward<Args>(args)...));
    }
    static void WriteAlert(std::string text);

    // Replaces the sinks. Without a call, warnings and errors go to stderr
    // (TELEOP_LOG_STDERR=info shows every line). Returns an empty text, or why the file
    // cannot be used ("<path>: <reason>"); the log is then left as it was.
    //
    // Writing never waits for the sinks: a full queue drops its oldest lines, and a
    // warning with their number follows once the queue has room again. Errors flush
    // the file at most a few times a second; a flush every second covers the rest.
    static std::string Configure(const LogConfig& config);
    // Asks for a flush; with the async log it happens on the writer thread.
    static void Flush();
};

inline const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// While alive, every line written from any thread is also recorded here.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    std::vector<std::string> Texts(LogLevel level) const;
    // Lines whose text contains `fragment`.
    std::size_t Count(std::string_view fragment) const;
    std::size_t Count(LogLevel level, std::string_view fragment) const;
    bool Contains(std::string_view fragment) const { return Count(fragment) > 0; }
    bool Has(LogLevel level, std::string_view exactText) const;
    void Clear();

    void Record(LogLevel level, const std::string& text);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace engine
