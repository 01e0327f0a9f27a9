#include "engine/io/log_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/io/file_ops.hpp"
#include "engine/io/log.hpp"
#include "engine/thread/background_thread.hpp"

namespace engine::logfile {

namespace {

namespace fs = std::filesystem;

// Written out in pieces of this size between flushes.
constexpr std::size_t kBufferBytes = 64 * 1024;

std::string Errno(int error = errno) {
    return std::strerror(error);
}

std::string Stamp(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// <YYYYMMDD>-<HHMMSS>-<pid>[-<n>]
bool IsRunId(std::string_view id) {
    if (id.size() < 17 || !AllDigits(id.substr(0, 8)) || id[8] != '-' ||
        !AllDigits(id.substr(9, 6)) || id[15] != '-')
        return false;
    const std::string_view rest = id.substr(16);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return AllDigits(rest);
    return AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1));
}

struct Name {
    std::string run;  // empty: a file of its own (the given name, or an older scheme's)
    bool first = true;
    bool compressed = false;
    bool partial = false;  // a compression that did not finish
};

// Which run a file in the folder belongs to, if it is one of ours.
std::optional<Name> ParseName(std::string_view name, std::string_view stem, std::string_view ext) {
    if (!name.starts_with(stem)) return std::nullopt;
    std::string_view rest = name.substr(stem.size());
    Name parsed;
    if (rest.ends_with(".tmp")) {
        parsed.partial = true;
        rest.remove_suffix(4);
    }
    if (rest.ends_with(".gz")) {
        parsed.compressed = true;
        rest.remove_suffix(3);
    }
    if (!rest.ends_with(ext)) return std::nullopt;
    rest.remove_suffix(ext.size());
    if (const auto dot = rest.rfind('.'); dot != std::string_view::npos) {
        if (!AllDigits(rest.substr(dot + 1))) return std::nullopt;
        parsed.first = false;
        rest = rest.substr(0, dot);
    }
    if (rest.empty()) return parsed;
    if (rest[0] != '-' || !IsRunId(rest.substr(1))) return std::nullopt;
    parsed.run = std::string(rest.substr(1));
    return parsed;
}

bool SameFile(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A new file (readable too, for its compression), held with a lock while it is written; -1 with
// `error` set when it cannot be.
int CreateHeld(const std::string& path, std::string* error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            *error = Errno();
            return -1;
        }
        // Only a clean-up holds it before us, and only for a moment.
        if (::flock(fd, LOCK_EX) == 0 && SameFile(fd, path)) return fd;
        ::close(fd);
    }
    *error = "it was removed while it was created";
    return -1;
}

// Whether another open file (any process, this one included) holds a lock on `path`.
bool IsHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Removes `path` only when nobody holds it.
bool RemoveUnheld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// How much of `data` reached the file; short, with `error` set, when a write failed.
std::size_t WriteSome(int fd, std::string_view data, std::string* error) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = Errno();
            break;
        }
        if (n == 0) {
            *error = Errno(EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// <file>.gz from the held file `fd`; the raw file goes only once the copy is whole.
bool Compress(const std::string& path, int fd, std::string* error) {
    const std::string target = path + ".gz";
    const std::string partial = target + ".tmp";
    // Left by a compression that was killed; one still running holds it and keeps it.
    RemoveUnheld(partial);
    const int out = CreateHeld(partial, error);
    if (out < 0) return false;
    const int gzFd = ::dup(out);
    gzFile gz = gzFd >= 0 ? ::gzdopen(gzFd, "wb") : nullptr;
    bool ok = gz != nullptr;
    if (!ok) {
        if (gzFd >= 0) ::close(gzFd);
        *error = "cannot start the compression";
    }
    std::vector<char> chunk(256 * 1024);
    for (off_t offset = 0; ok;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Errno();
            ok = false;
            break;
        }
        if (n == 0) break;
        offset += n;
        if (::gzwrite(gz, chunk.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
            int code = 0;
            const char* message = ::gzerror(gz, &code);
            *error = code == Z_ERRNO ? Errno() : std::string(message ? message : "gzip failed");
            ok = false;
        }
    }
    if (gz != nullptr) {
        const int closed = ::gzclose(gz);
        if (ok && closed != Z_OK) {
            *error = closed == Z_ERRNO ? Errno() : "gzip failed";
            ok = false;
        }
    }
    // The copy keeps the time of its lines, by which the budget ranks the files.
    struct stat raw {};
    if (ok && ::fstat(fd, &raw) == 0) {
        const timespec times[2] = {raw.st_atim, raw.st_mtim};
        ::futimens(out, times);
    }
    if (ok && ::fdatasync(out) != 0) {
        *error = Errno();
        ok = false;
    }
    // Never over a file already there (an earlier run's of the same name): the raw one stays.
    if (ok) {
        if (const int renamed = RenameNoReplace(partial, target); renamed != 0) {
            *error = ShownPath(target) + ": " + Errno(renamed);
            ok = false;
        }
    }
    if (!ok) {
        ::unlink(partial.c_str());
    } else if (SameFile(fd, path)) {
        ::unlink(path.c_str());
    }
    ::close(out);
    return ok;
}

// Compresses the files a run leaves and keeps the folder within its budget, on a thread
// of its own. Shared with that thread, which may outlive the sink on a disk that hangs.
class Archiver {
  public:
    struct Job {
        std::string path;
        int fd = -1;  // held; -1: only a clean-up
    };

    Archiver(std::string folder, std::string stem, std::string ext, std::size_t budget,
             bool compress)
        : folder_(std::move(folder)),
          stem_(std::move(stem)),
          ext_(std::move(ext)),
          budget_(budget),
          compress_(compress) {}

    static void Start(const std::shared_ptr<Archiver>& self) {
        self->thread_ =
            BackgroundThread::Start("LogArchiver", ThreadPriority::Normal, [self] { self->Run(); });
    }

    void Post(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

    // Lets the files handed over be compressed, within `wait`; past it the thread is left
    // behind with what it holds and goes on while the program lasts.
    void Stop(std::chrono::milliseconds wait) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.JoinFor(wait);
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) break;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            Do(job);
            lock.lock();
        }
        for (const Job& job : jobs_)
            if (job.fd >= 0) ::close(job.fd);
        jobs_.clear();
    }

    void Do(const Job& job) {
        try {
            if (job.fd >= 0) {
                std::string error;
                if (compress_ && !Compress(job.path, job.fd, &error))
                    Log::Warning("[Log] {0} could not be compressed ({1}); it is kept as it is",
                                 ShownPath(job.path), error);
                ::close(job.fd);
            }
            CleanUp(folder_, stem_, ext_, budget_, compress_);
        } catch (...) {
            // Out of memory: the files stay, the next job tries again.
        }
    }

    const std::string folder_, stem_, ext_;
    const std::size_t budget_;
    const bool compress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    BackgroundThread thread_;
};

// Nothing here logs through the logger: it is called with the logger's sinks locked. A
// failure goes into the file as a line of its own once it can be written, and a write
// failure to the terminal at once as well.
class RunFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    RunFileSink(const Options& options, std::string folder, std::string stem, std::string ext,
                std::string run, std::string firstPath, int fd, bool keepFirst)
        : maxFileBytes_(std::max<std::size_t>(options.maxFileBytes, 1)),
          quitWait_(options.quitWait),
          folder_(std::move(folder)),
          stem_(std::move(stem)),
          ext_(std::move(ext)),
          run_(std::move(run)),
          path_(std::move(firstPath)),
          fd_(fd),
          keepFirst_(keepFirst),
          archiver_(std::make_shared<Archiver>(folder_, stem_, ext_, options.maxTotalBytes,
                                               options.compress)) {
        struct stat status {};
        if (::fstat(fd_, &status) == 0) size_ = static_cast<std::size_t>(status.st_size);
        Archiver::Start(archiver_);
        archiver_->Post({});
    }

    ~RunFileSink() override {
        try {
            WriteOut();
            if (lostTotal_ > 0)
                Tell(fmt::format("{0} log lines were lost: {1}", lostTotal_, failure_));
        } catch (...) {
            // Out of memory at the end: what is left of the buffer is lost.
        }
        // The clean-up ends while the run's files are still held, so it never takes them
        // for a finished run's.
        archiver_->Stop(quitWait_);
        ::close(fd_);
        if (firstFd_ >= 0) ::close(firstFd_);
    }

  private:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        // A file that cannot be written is not followed by another while it fails.
        if (!failing_ && size_ > 0 && size_ + formatted.size() > maxFileBytes_ &&
            size_ >= nextAttempt_)
            Rotate();
        buffer_.append(formatted.data(), formatted.size());
        size_ += formatted.size();
        if (buffer_.size() >= kBufferBytes) WriteOut();
    }

    void flush_() override { WriteOut(); }

    // A line of the log's own, formatted as the others.
    std::string Line(spdlog::level::level_enum level, std::string_view text) {
        const spdlog::details::log_msg message(spdlog::source_loc{}, "teleop", level, text);
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        return std::string(formatted.data(), formatted.size());
    }

    static void Tell(const std::string& text) {
        const std::string line = "teleop-operator: [Log] " + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

    static std::size_t CountLines(std::string_view text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Writes the buffer, after the rest of a line a failed write cut and the note of what
    // was lost. On a failure the lines not begun are lost and counted; the rest of a cut
    // line waits, so the file holds whole lines once the disk takes them again.
    void WriteOut() {
        if (buffer_.empty() && !failing_) return;
        std::string head = std::exchange(cut_, {});
        const std::size_t noteStart = head.size();
        if (lost_ > 0)
            head += Line(spdlog::level::warn,
                         fmt::format("[Log] {0} can be written again; {1} lines were lost ({2})",
                                     ShownPath(path_), lost_, reason_));
        const bool hasNote = head.size() > noteStart;
        std::string error;
        const std::size_t headDone = WriteSome(fd_, head, &error);
        std::size_t bufferDone = 0;
        if (headDone == head.size()) bufferDone = WriteSome(fd_, buffer_, &error);
        // A note begun is finished with the cut line, so its lines count as reported.
        if (hasNote && headDone > noteStart) lost_ = 0;
        if (headDone == head.size() && bufferDone == buffer_.size()) {
            size_ += head.size();
            failing_ = false;
            buffer_.clear();
            return;
        }
        std::size_t newlyLost = 0;
        const auto keepCut = [this](std::string_view from, std::size_t done) {
            if (done == 0 || from[done - 1] == '\n') return std::size_t{0};
            const std::size_t end = from.find('\n', done);
            const std::size_t stop = end == std::string_view::npos ? from.size() : end + 1;
            cut_.assign(from.substr(done, stop - done));
            return stop;
        };
        if (headDone < noteStart) {
            cut_ = head.substr(headDone, noteStart - headDone);
            newlyLost = CountLines(buffer_);
        } else if (headDone < head.size()) {
            keepCut(head, headDone);
            newlyLost = CountLines(buffer_);
        } else {
            const std::size_t from = keepCut(buffer_, bufferDone);
            newlyLost = CountLines(std::string_view(buffer_).substr(std::max(from, bufferDone)));
        }
        lost_ += newlyLost;
        lostTotal_ += newlyLost;
        buffer_.clear();
        struct stat status {};
        if (::fstat(fd_, &status) == 0) size_ = static_cast<std::size_t>(status.st_size);
        reason_ = error;
        failure_ = ShownPath(path_) + ": " + error;
        if (!failing_) {
            failing_ = true;
            Tell(fmt::format("cannot write {0}; log lines are lost until it can be written again",
                             failure_));
        }
    }

    void Rotate() {
        WriteOut();
        const std::string next =
            (fs::path(folder_) / fmt::format("{}-{}.{}{}", stem_, run_, index_ + 1, ext_)).string();
        std::string error;
        const int fd = CreateHeld(next, &error);
        if (fd < 0) {
            // Goes on in this file; tries again a quarter of a file later.
            nextAttempt_ = size_ + maxFileBytes_ / 4;
            buffer_ += Line(spdlog::level::err,
                            fmt::format("[Log] cannot start the log file {0}: {1}; {2} goes on",
                                        ShownPath(next), error, ShownPath(path_)));
            return;
        }
        if (keepFirst_ && index_ == 1) {
            firstFd_ = fd_;  // the given file keeps its name and stays held all the run
        } else {
            archiver_->Post({path_, fd_});
        }
        fd_ = fd;
        path_ = next;
        ++index_;
        size_ = 0;
        nextAttempt_ = 0;
    }

    const std::size_t maxFileBytes_;
    const std::chrono::milliseconds quitWait_;
    const std::string folder_, stem_, ext_, run_;
    std::string path_;
    int fd_;
    int firstFd_ = -1;
    const bool keepFirst_;
    int index_ = 1;
    std::size_t size_ = 0;
    std::size_t nextAttempt_ = 0;
    std::string buffer_;
    // While writes fail: the rest of the line a write cut, the lines lost since the file
    // last took a line (and in the whole run), and the last failure.
    bool failing_ = false;
    std::string cut_;
    std::size_t lost_ = 0;
    std::size_t lostTotal_ = 0;
    std::string reason_;
    std::string failure_;  // "<path>: <reason>"
    std::shared_ptr<Archiver> archiver_;
};

// A run name no earlier configuration of this process used.
std::string NewRunId() {
    static std::atomic<int> configurations{0};
    const int n = ++configurations;
    std::string id = fmt::format("{}-{}", Stamp(std::time(nullptr)), ::getpid());
    if (n > 1) id += fmt::format("-{}", n);
    return id;
}

}  // namespace

std::size_t CleanUp(const std::string& folder, const std::string& stem, const std::string& ext,
                    std::size_t maxTotalBytes, bool compressLeftovers) {
    struct File {
        std::string path;
        Name name;
        std::size_t size = 0;
        std::int64_t modified = 0;
        bool held = false;
    };
    std::vector<File> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string filename = entry.path().filename().string();
        auto name = ParseName(filename, stem, ext);
        if (!name) continue;
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        files.push_back(
            {entry.path().string(), *name, static_cast<std::size_t>(status.st_size),
             static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
             IsHeld(entry.path().string())});
    }
    std::vector<std::string> running;
    for (const File& f : files)
        if (f.held && !f.name.run.empty()) running.push_back(f.name.run);
    const auto isRunning = [&](const File& f) {
        return f.held || (!f.name.run.empty() &&
                          std::find(running.begin(), running.end(), f.name.run) != running.end());
    };

    if (compressLeftovers) {
        // The last file of a finished run was never handed over: compressed here, then
        // the folder is looked at again.
        bool compressed = false;
        for (const File& f : files) {
            if (f.name.run.empty() || f.name.compressed || f.name.partial || isRunning(f)) continue;
            const int fd =
                ::open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
            if (fd < 0) continue;
            std::string problem;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, f.path)) {
                if (Compress(f.path, fd, &problem)) {
                    compressed = true;
                } else {
                    Log::Warning("[Log] {0} could not be compressed ({1}); it is kept as it is",
                                 ShownPath(f.path), problem);
                }
            }
            ::close(fd);
        }
        if (compressed) return CleanUp(folder, stem, ext, maxTotalBytes, false);
    }

    std::size_t removed = 0;
    std::size_t total = 0;
    std::vector<const File*> finished, earlier;
    for (const File& f : files) {
        if (f.name.partial && !isRunning(f) && RemoveUnheld(f.path)) {
            ++removed;  // left by a compression that never finished
            continue;
        }
        total += f.size;
        // A held file is refused at its removal, where the lock is taken.
        if (!isRunning(f)) {
            finished.push_back(&f);
        } else if (!f.name.first) {
            earlier.push_back(&f);
        }
    }
    if (maxTotalBytes == 0 || total <= maxTotalBytes) return removed;
    const auto oldestFirst = [](const File* a, const File* b) { return a->modified < b->modified; };
    std::sort(finished.begin(), finished.end(), oldestFirst);
    std::sort(earlier.begin(), earlier.end(), oldestFirst);
    for (const auto* group : {&finished, &earlier}) {
        for (const File* f : *group) {
            if (total <= maxTotalBytes) return removed;
            if (RemoveUnheld(f->path)) {
                total -= f->size;
                ++removed;
            }
        }
    }
    return removed;
}

Opened Open(const Options& options) {
    Opened result;
    const fs::path given(options.path);
    const std::string folder = given.parent_path().empty() ? "." : given.parent_path().string();
    const std::string stem = given.stem().string();
    const std::string ext = given.extension().string();
    const std::string run = NewRunId();
    int fd = -1;
    std::string error;
    if (options.uniqueName) {
        result.path = (fs::path(folder) / fmt::format("{}-{}{}", stem, run, ext)).string();
        fd = CreateHeld(result.path, &error);
        if (fd < 0) {
            result.problem = result.path + ": " + error;
            return result;
        }
    } else {
        result.path = options.path;
        fd = ::open(options.path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                ::close(fd);
                result.problem = options.path + ": not a regular file";
                return result;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                result.problem = options.path + ": another running instance writes it";
                return result;
            }
            if (status.st_size > 0) {
                // The earlier run's file moves aside under its own time; it is never
                // truncated, and left as it is when it cannot move.
                const std::string base =
                    (fs::path(folder) / fmt::format("{}-{}-0", stem, Stamp(status.st_mtime)))
                        .string();
                int moved = EEXIST;  // 0 once moved, else the last errno
                for (int n = 1; n <= 100 && moved == EEXIST; ++n) {
                    const std::string aside =
                        n == 1 ? base + ext : fmt::format("{}-{}{}", base, n, ext);
                    // The name is free only when its compressed copy is too: an earlier
                    // file of that name may have been compressed already.
                    struct stat taken {};
                    if (::lstat((aside + ".gz").c_str(), &taken) == 0) continue;
                    moved = RenameNoReplace(options.path, aside);
                }
                ::close(fd);
                if (moved != 0) {
                    result.problem = options.path + ": cannot move the previous log aside (" +
                                     Errno(moved) + "); it is left as it was";
                    return result;
                }
                fd = CreateHeld(options.path, &error);
                if (fd < 0) {
                    result.problem =
                        options.path + ": " +
                        (error == Errno(EEXIST) ? "another running instance writes it" : error);
                    return result;
                }
            }
        } else if (errno == ENOENT) {
            fd = CreateHeld(options.path, &error);
            if (fd < 0) {
                result.problem = options.path + ": " + error;
                return result;
            }
        } else {
            result.problem = options.path + ": " + Errno();
            return result;
        }
        // Written by the rest of the run through O_APPEND; the writer never blocks on it.
        ::fcntl(fd, F_SETFL, O_APPEND);
    }
    try {
        result.sink = std::make_shared<RunFileSink>(options, folder, stem, ext, run, result.path,
                                                    fd, !options.uniqueName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return result;
}

}  // namespace engine::logfile
