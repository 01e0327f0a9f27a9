#pragma once

#include <fmt/format.h>

#include <chrono>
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
    bool mirrorToStderr = true;  // to stderr as well, from `stderrLevel` up
    bool async = true;           // writes leave the calling thread at once
    LogLevel stderrLevel = LogLevel::Info;
    // The run writes <stem>-<start time>-<pid><ext> beside `filePath` in place of the file
    // itself, so that runs side by side each have their own (see engine/io/log_file.hpp).
    bool runFileNames = false;
    // Each run starts a file of its own; past `maxFileBytes` it goes on in a numbered next
    // file and the full one is compressed. The folder's files of this name (every run's)
    // are kept within `maxTotalBytes` (0: no cap), oldest first.
    std::size_t maxFileBytes = 20 * 1024 * 1024;
    std::size_t maxTotalBytes = 0;
    bool compress = true;
    // Lines waiting for the writer thread; when full the oldest are dropped and counted.
    std::size_t queueLines = 8192;
    std::shared_ptr<LogSink> sink = nullptr;
    // How long the end of this configuration waits for the writer thread. A writer that
    // does not finish in time (a disk that hangs) is left behind with what it holds; the
    // lines it has not written are lost and stderr says how many.
    std::chrono::milliseconds quitWait{1200};
};

// The level from which lines reach the terminal when nothing else is asked: warnings,
// or every line with TELEOP_LOG_STDERR=info.
LogLevel TerminalLevel();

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

    // A failure the operator must know about: written to the log as an error and to
    // stderr at once, unless the log itself writes errors to stderr at once. A terminal
    // mirror behind the writer thread (which may wait for a disk that does not answer)
    // leaves it out, so the terminal shows it once.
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
    // Flushes and waits until every line written before is out, at most `wait`; false
    // when the writer did not get there in time.
    static bool Drain(std::chrono::milliseconds wait);
    // Ends the configuration (bounded by its quitWait); later lines go to the default log.
    static void Shutdown();
    // The file the current configuration started with; empty without one.
    static std::string FilePath();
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
