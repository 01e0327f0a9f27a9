#include "engine/io/log.hpp"

#include <fcntl.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

namespace engine {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<LogLine> lines;
};

namespace {

using Clock = std::chrono::steady_clock;

// The ticker reports dropped lines; every few ticks it flushes the sinks.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr int kTicksPerFlush = 4;
// Errors flush at once, but not more often than this.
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
        logger->flush();
        // The writer thread ends (after the queue is written) before the sinks go, so
        // the last of the logger is always released here.
        pool.reset();
        logger.reset();
    }

    void StartTicker() {
        ticker_ = std::thread([this] { RunTicker(); });
    }

    void FlushForError() {
        const auto now = Clock::now().time_since_epoch().count();
        auto last = lastErrorFlush_.load(std::memory_order_relaxed);
        const auto gap = std::chrono::duration_cast<Clock::duration>(kErrorFlushGap).count();
        if (now - last < gap) return;
        if (!lastErrorFlush_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
        logger->flush();
    }

    std::shared_ptr<spdlog::details::thread_pool> pool;  // async only
    std::shared_ptr<spdlog::logger> logger;
    std::size_t queueLines = 0;
    bool stderrShowsErrors = false;

  private:
    void RunTicker() {
        std::unique_lock lock(tickMutex_);
        int ticks = 0;
        while (!tickWake_.wait_for(lock, kTick, [this] { return stopping_; })) {
            lock.unlock();
            try {
                ReportDrops(false);
                if (++ticks % kTicksPerFlush == 0) logger->flush();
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
        const std::string text = fmt::format(
            "[Log] {0} lines were dropped: they came faster than the log could write them",
            dropped - reportedDrops_);
        reportedDrops_ = dropped;
        RecordInCaptures(LogLevel::Warning, text);
        logger->log(spdlog::level::warn, text);
    }

    std::atomic<Clock::rep> lastErrorFlush_{std::numeric_limits<Clock::rep>::min() / 2};
    std::size_t reportedDrops_ = 0;  // ticker thread, then the destructor
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool stopping_ = false;
    std::thread ticker_;
};

struct Registry {
    // The last backend drains its queue while the registry is still whole.
    ~Registry() {
        std::shared_ptr<Backend> last;
        {
            std::unique_lock lock(mutex);
            last = std::move(backend);
        }
    }

    // Writers share it; only a Configure and the capture list take it alone.
    std::shared_mutex mutex;
    std::shared_ptr<Backend> backend;
    std::vector<LogCapture*> captures;
};

Registry& registry() {
    static Registry r;
    return r;
}

void RecordInCaptures(LogLevel level, const std::string& text) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    for (auto* capture : r.captures) capture->Record(level, text);
}

std::shared_ptr<Backend> DefaultBackend() {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    const char* env = std::getenv("TELEOP_LOG_STDERR");
    const bool all = env != nullptr && std::string_view(env) == "info";
    sink->set_level(all ? spdlog::level::info : spdlog::level::warn);
    auto backend = std::make_shared<Backend>();
    backend->logger = std::make_shared<spdlog::logger>("teleop", sink);
    backend->logger->set_level(spdlog::level::info);
    backend->logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    backend->stderrShowsErrors = true;
    return backend;
}

// Empty when `path` can be written as a log file, else why not. Never blocks: a FIFO
// or a device at the path is refused before anything opens it.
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
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

std::shared_ptr<Backend> Current() {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.backend;
}

}  // namespace

void Log::Write(LogLevel level, std::string text) {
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
    backend->logger->log(ToSpd(level), text);
    if (level == LogLevel::Error) backend->FlushForError();
}

void Log::WriteAlert(std::string text) {
    const auto backend = Current();
    const bool shown = backend == nullptr || backend->stderrShowsErrors;
    if (!shown) {
        const std::string line = "teleop-operator: " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    Write(LogLevel::Error, std::move(text));
}

std::string Log::Configure(const LogConfig& config) {
    auto backend = std::make_shared<Backend>();
    try {
        std::vector<spdlog::sink_ptr> sinks;
        if (!config.filePath.empty()) {
            if (std::string problem = CheckLogFile(config.filePath); !problem.empty())
                return config.filePath + ": " + problem;
            // spdlog counts the files besides the current one.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                config.filePath, std::max<std::size_t>(config.maxFileBytes, 1),
                config.maxFiles > 0 ? config.maxFiles - 1 : 0, true));
        }
        if (config.mirrorToStderr) {
            sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        }
        backend->stderrShowsErrors = config.mirrorToStderr;
        if (config.sink) sinks.push_back(std::make_shared<ForwardSink>(config.sink));
        if (config.async) {
            backend->queueLines = std::max<std::size_t>(config.queueLines, 1);
            backend->pool = std::make_shared<spdlog::details::thread_pool>(backend->queueLines, 1);
            backend->logger = std::make_shared<spdlog::async_logger>(
                "teleop", sinks.begin(), sinks.end(), backend->pool,
                spdlog::async_overflow_policy::overrun_oldest);
        } else {
            backend->logger =
                std::make_shared<spdlog::logger>("teleop", sinks.begin(), sinks.end());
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
