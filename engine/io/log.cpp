#include "engine/io/log.hpp"

#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "engine/io/log_file.hpp"

namespace engine {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
};

namespace {

using Clock = std::chrono::steady_clock;

// The ticker reports dropped lines and flushes a file left idle.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr int kTicksPerFlush = 4;
// The writer flushes after a line once this long has passed since the last flush ...
constexpr auto kFlushGap = std::chrono::seconds(1);
// ... and at once after an error, but not more often than this.
constexpr auto kErrorFlushGap = std::chrono::milliseconds(250);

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

LogLevel FromSpd(spdlog::level::level_enum level) {
    if (level >= spdlog::level::err) return LogLevel::Error;
    if (level == spdlog::level::warn) return LogLevel::Warning;
    return LogLevel::Info;
}

// Queued like a line, it asks the writer to flush and to say when it got there.
constexpr auto kMarker = spdlog::level::off;
// Tags a report of dropped lines (their number in the line field), so that the end of a
// stuck log does not count those lines again.
constexpr const char* kDropReport = "dropped lines";
// Tags an alert already written to stderr, which the terminal mirror then leaves out.
constexpr const char* kShownAlert = "alert shown";

void RecordInCaptures(LogLevel level, const std::string& text);

class ForwardSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit ForwardSink(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {}

  private:
    void sink_it_(const spdlog::details::log_msg& message) override {
        sink_->Write(FromSpd(message.level),
                     std::string_view(message.payload.data(), message.payload.size()));
    }
    void flush_() override { sink_->Flush(); }

    std::shared_ptr<LogSink> sink_;
};

// The logger's one sink: hands each line to the real sinks, flushes on its own schedule,
// and counts what it wrote, so the end of the log knows whether the writer got there.
class FanoutSink final : public spdlog::sinks::sink {
  public:
    FanoutSink(std::vector<spdlog::sink_ptr> sinks, spdlog::sink_ptr terminal)
        : sinks_(std::move(sinks)), terminal_(std::move(terminal)) {}

    void log(const spdlog::details::log_msg& message) override {
        std::lock_guard lock(mutex_);
        if (message.level == kMarker) {
            FlushAll();
            std::uint64_t marker = 0;
            std::from_chars(message.payload.data(), message.payload.data() + message.payload.size(),
                            marker);
            {
                std::lock_guard markerLock(markerMutex_);
                markerReached_ = std::max(markerReached_, marker);
            }
            markerSeen_.notify_all();
            return;
        }
        const bool shown = message.source.filename == kShownAlert;
        for (auto& sink : sinks_)
            if (sink->should_log(message.level) && !(shown && sink == terminal_))
                sink->log(message);
        written_.fetch_add(1, std::memory_order_relaxed);
        if (message.source.filename == kDropReport)
            reportedDrops_.fetch_add(static_cast<std::uint64_t>(message.source.line),
                                     std::memory_order_relaxed);
        dirty_.store(true, std::memory_order_relaxed);
        const auto now = Clock::now();
        if (now - lastFlush_ >= kFlushGap) {
            FlushAll();
        } else if (message.level >= spdlog::level::err && now - lastErrorFlush_ >= kErrorFlushGap) {
            lastErrorFlush_ = now;
            FlushAll();
        }
    }
    void flush() override {
        std::lock_guard lock(mutex_);
        FlushAll();
    }
    void set_pattern(const std::string& pattern) override {
        for (auto& sink : sinks_) sink->set_pattern(pattern);
    }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        for (auto& sink : sinks_) sink->set_formatter(formatter->clone());
    }

    bool dirty() const { return dirty_.load(std::memory_order_relaxed); }
    std::uint64_t written() const { return written_.load(std::memory_order_relaxed); }
    // Dropped lines that a written line reported.
    std::uint64_t reportedDrops() const { return reportedDrops_.load(std::memory_order_relaxed); }
    bool WaitForMarker(std::uint64_t marker, Clock::time_point deadline) {
        std::unique_lock lock(markerMutex_);
        return markerSeen_.wait_until(lock, deadline, [&] { return markerReached_ >= marker; });
    }

  private:
    void FlushAll() {
        dirty_.store(false, std::memory_order_relaxed);
        lastFlush_ = Clock::now();
        for (auto& sink : sinks_) sink->flush();
    }

    std::mutex mutex_;
    std::vector<spdlog::sink_ptr> sinks_;
    const spdlog::sink_ptr terminal_;  // the stderr mirror, if any
    Clock::time_point lastFlush_ = Clock::now();
    Clock::time_point lastErrorFlush_{};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> reportedDrops_{0};
    std::atomic<bool> dirty_{false};
    std::mutex markerMutex_;
    std::condition_variable markerSeen_;
    std::uint64_t markerReached_ = 0;
};

// What a writer that did not finish in time still touches: never freed.
void LeaveBehind(std::shared_ptr<void> held) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(held));
}

// One configuration of the log. Writers co-own it, so a Configure never pulls the
// sinks from under a line being written; the last owner drains the queue.
class Backend {
  public:
    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    ~Backend() {
        if (ticker_.joinable()) {
            {
                std::lock_guard lock(tickMutex_);
                stopping_ = true;
            }
            tickWake_.notify_all();
            ticker_.join();
        }
        if (!logger) return;
        try {
            ReportDrops(true);
        } catch (...) {
            // Out of memory at the end: the count is lost, the lines still drain.
        }
        if (!pool || Drain(quitWait)) {
            logger->flush();
            // The writer thread ends (after the queue is written) before the sinks go, so
            // the last of the logger is always released here.
            pool.reset();
            logger.reset();
            return;
        }
        // The writer is stuck (a disk that does not answer): joining it could take
        // forever, so it stays behind with its queue and sinks.
        // Every line taken in is written, reported as dropped in a written line, or lost.
        const std::uint64_t written = fanout->written() + fanout->reportedDrops();
        const std::uint64_t accepted = posted_.load();
        const std::string note = fmt::format(
            "teleop-operator: the log writer did not finish within {:.1f} s (the log file does "
            "not answer); {} log lines were not written\n",
            std::chrono::duration<double>(quitWait).count(),
            accepted > written ? accepted - written : 0);
        std::fwrite(note.data(), 1, note.size(), stderr);
        std::fflush(stderr);
        LeaveBehind(std::move(pool));
        LeaveBehind(std::move(logger));
    }

    void StartTicker() {
        ticker_ = std::thread([this] { RunTicker(); });
    }

    void Log(spdlog::level::level_enum level, const std::string& text, const char* tag) {
        posted_.fetch_add(1, std::memory_order_relaxed);
        if (tag != nullptr) {
            logger->log(spdlog::source_loc{tag, 0, ""}, level, text);
        } else {
            logger->log(level, text);
        }
    }

    bool Drain(std::chrono::milliseconds wait) {
        if (!pool) {
            logger->flush();
            return true;
        }
        const std::uint64_t marker = nextMarker_.fetch_add(1) + 1;
        logger->log(kMarker, fmt::format("{}", marker));
        return fanout->WaitForMarker(marker, Clock::now() + wait);
    }

    std::shared_ptr<spdlog::details::thread_pool> pool;  // async only
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<FanoutSink> fanout;
    std::size_t queueLines = 0;
    bool stderrShowsErrors = false;
    std::chrono::milliseconds quitWait{0};
    std::string filePath;

  private:
    void RunTicker() {
        std::unique_lock lock(tickMutex_);
        int ticks = 0;
        while (!tickWake_.wait_for(lock, kTick, [this] { return stopping_; })) {
            lock.unlock();
            try {
                ReportDrops(false);
                ++ticks;
                if (!pool) {
                    if (ticks % kTicksPerFlush == 0) logger->flush();
                } else if (fanout->dirty() && pool->queue_size() == 0) {
                    // The writer flushes while lines come; this covers the last of them.
                    logger->flush();
                }
            } catch (...) {
                // Out of memory while reporting: the next tick tries again.
            }
            lock.lock();
        }
    }

    // Written once the queue has room again, so the report is not dropped itself.
    void ReportDrops(bool final) {
        if (!pool) return;
        const std::size_t dropped = pool->overrun_counter();
        if (dropped <= reportedDrops_) return;
        if (!final && pool->queue_size() > queueLines / 2) return;
        const std::size_t count =
            std::min<std::size_t>(dropped - reportedDrops_, std::numeric_limits<int>::max());
        const std::string text = fmt::format(
            "[Log] {0} lines were dropped: they came faster than the log could write them", count);
        reportedDrops_ += count;
        RecordInCaptures(LogLevel::Warning, text);
        posted_.fetch_add(1, std::memory_order_relaxed);
        logger->log(spdlog::source_loc{kDropReport, static_cast<int>(count), ""},
                    spdlog::level::warn, text);
    }

    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> nextMarker_{0};
    std::size_t reportedDrops_ = 0;  // ticker thread, then the destructor
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool stopping_ = false;
    std::thread ticker_;
};

struct Registry {
    // Writers share it; only a Configure and the capture list take it alone.
    std::shared_mutex mutex;
    std::shared_ptr<Backend> backend;
    std::vector<LogCapture*> captures;
};

// The last backend drains its queue at exit. The registry itself is never destroyed: a
// thread left behind (a compression on a disk that hangs) may still write a line.
struct EndAtExit {
    ~EndAtExit() { Log::Shutdown(); }
};

Registry& registry() {
    static auto* r = new Registry();
    static EndAtExit end;
    return *r;
}

void RecordInCaptures(LogLevel level, const std::string& text) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    for (auto* capture : r.captures) capture->Record(level, text);
}

std::shared_ptr<Backend> DefaultBackend() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_level(ToSpd(TerminalLevel()));
    auto backend = std::make_shared<Backend>();
    backend->logger = std::make_shared<spdlog::logger>("teleop", sink);
    backend->logger->set_level(spdlog::level::info);
    backend->logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    backend->stderrShowsErrors = true;
    return backend;
}

// Empty when a log file can go at `path`, else why not. Never blocks: a FIFO or a device
// at the path is refused before anything opens it.
std::string CheckLogFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
        if (!S_ISREG(status.st_mode)) return "not a regular file";
    } else {
        const auto folder = std::filesystem::path(path).parent_path();
        std::error_code error;
        if (!folder.empty()) std::filesystem::create_directories(folder, error);
        if (error)
            return fmt::format("cannot create the folder {}: {}", folder.string(), error.message());
    }
    return {};
}

std::shared_ptr<Backend> Current() {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.backend;
}

void Post(LogLevel level, std::string text, const char* tag) {
    auto& r = registry();
    std::shared_ptr<Backend> backend;
    {
        std::shared_lock lock(r.mutex);
        for (auto* capture : r.captures) capture->Record(level, text);
        backend = r.backend;
    }
    if (!backend) {
        std::unique_lock lock(r.mutex);
        if (!r.backend) r.backend = DefaultBackend();
        backend = r.backend;
    }
    backend->Log(ToSpd(level), text, tag);
}

}  // namespace

void Log::Write(LogLevel level, std::string text) {
    Post(level, std::move(text), nullptr);
}

void Log::WriteAlert(std::string text) {
    const auto backend = Current();
    // A queued stderr line waits behind the file: a disk that does not answer would hold
    // it back, so only a log that writes stderr at once counts as showing it.
    const bool shown = backend == nullptr || (backend->stderrShowsErrors && !backend->pool);
    if (!shown) {
        const std::string line = "teleop-operator: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    Post(LogLevel::Error, std::move(text), shown ? nullptr : kShownAlert);
}

LogLevel TerminalLevel() {
    const char* env = std::getenv("TELEOP_LOG_STDERR");
    return env != nullptr && std::string_view(env) == "info" ? LogLevel::Info : LogLevel::Warning;
}

std::string Log::Configure(const LogConfig& config) {
    auto backend = std::make_shared<Backend>();
    try {
        std::vector<spdlog::sink_ptr> sinks;
        if (!config.filePath.empty()) {
            if (std::string problem = CheckLogFile(config.filePath); !problem.empty())
                return config.filePath + ": " + problem;
            logfile::Opened file = logfile::Open({.path = config.filePath,
                                                  .uniqueName = config.runFileNames,
                                                  .maxFileBytes = config.maxFileBytes,
                                                  .maxTotalBytes = config.maxTotalBytes,
                                                  .compress = config.compress});
            if (!file.sink) return file.problem;
            sinks.push_back(std::move(file.sink));
            backend->filePath = file.path;
        }
        spdlog::sink_ptr terminal;
        if (config.mirrorToStderr) {
            terminal = std::make_shared<spdlog::sinks::stderr_sink_mt>();
            terminal->set_level(ToSpd(config.stderrLevel));
            sinks.push_back(terminal);
        }
        backend->stderrShowsErrors = config.mirrorToStderr;
        if (config.sink) sinks.push_back(std::make_shared<ForwardSink>(config.sink));
        backend->fanout = std::make_shared<FanoutSink>(std::move(sinks), std::move(terminal));
        backend->quitWait = config.quitWait;
        if (config.async) {
            backend->queueLines = std::max<std::size_t>(config.queueLines, 1);
            backend->pool = std::make_shared<spdlog::details::thread_pool>(backend->queueLines, 1);
            backend->logger = std::make_shared<spdlog::async_logger>(
                "teleop", backend->fanout, backend->pool,
                spdlog::async_overflow_policy::overrun_oldest);
        } else {
            backend->logger = std::make_shared<spdlog::logger>("teleop", backend->fanout);
        }
        backend->logger->set_level(spdlog::level::info);
        backend->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l %v");
        backend->StartTicker();
    } catch (const std::exception& error) {
        return (config.filePath.empty() ? std::string("log") : config.filePath) + ": " +
               error.what();
    }
    std::shared_ptr<Backend> previous;
    {
        auto& r = registry();
        std::unique_lock lock(r.mutex);
        previous = std::exchange(r.backend, backend);
    }
    return {};
}

void Log::Flush() {
    if (auto backend = Current()) backend->logger->flush();
}

bool Log::Drain(std::chrono::milliseconds wait) {
    auto backend = Current();
    return backend == nullptr || backend->Drain(wait);
}

void Log::Shutdown() {
    std::shared_ptr<Backend> last;
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    last = std::exchange(r.backend, nullptr);
    lock.unlock();
}

std::string Log::FilePath() {
    auto backend = Current();
    return backend != nullptr ? backend->filePath : std::string();
}

LogCapture::LogCapture() : state_(std::make_unique<State>()) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.captures.push_back(this);
}

LogCapture::~LogCapture() {
    {
        auto& r = registry();
        std::unique_lock lock(r.mutex);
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
