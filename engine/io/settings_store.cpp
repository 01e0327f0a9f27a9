#include "engine/io/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/io/file_ops.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/io/user_folders.hpp"

namespace engine {

namespace {

constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
// Default(), once made: the end of the app only waits for a store that exists.
std::atomic<SettingsStore*> defaultStore{nullptr};

std::string SystemText(int code) {
    return std::strerror(code);
}

bool IsLink(const std::filesystem::path& path) {
    std::error_code code;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, code));
}

// Writes all of `text` to a new file of a unique name beside `target` and flushes
// it to the disk; two savers at once never share a temporary. `mode`, unless
// negative, are the permission bits of the file it replaces. The error texts leave
// out the random name, so a failure repeated for the same reason reads the same.
bool WriteTemporary(const std::filesystem::path& target, const std::string& text, int mode,
                    std::filesystem::path& temporary, std::string& error) {
    std::string pattern = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "create a temporary file beside " + ShownPath(target) + ": " + SystemText(errno);
        return false;
    }
    temporary = pattern;
    const auto fail = [&](const char* step) {
        error = std::string(step) + " a temporary file beside " + ShownPath(target) + ": " +
                SystemText(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            return fail("write");
        }
        written += static_cast<std::size_t>(step);
    }
    // A file system without modes refuses this; the settings matter more than the
    // bits, and the temporary's own 0600 is the tighter choice.
    if (mode >= 0) (void)::fchmod(fd, static_cast<mode_t>(mode));
    if (::fsync(fd) != 0) return fail("fsync");
    if (::close(fd) != 0) {
        error = "close a temporary file beside " + ShownPath(target) + ": " + SystemText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string TooLargeText() {
    return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
}

// Up to kMaxFileBytes of `fd`; else `error` says why not (a read failed, or the file
// grew past the limit since fstat).
void ReadBounded(int fd, std::string& content, std::string& error) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = "read: " + SystemText(errno);
            return;
        }
        if (got == 0) return;
        if (content.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            error = TooLargeText();
            return;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

// The path with every symbolic link of its last part followed (the folders are
// left as they are); a dangling link gives the file it names.
std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code code;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, code))) break;
        const std::filesystem::path next = std::filesystem::read_symlink(current, code);
        if (code) break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

// Makes the rename itself durable.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Temporaries a killed save left behind. Only old ones: a fresh one may belong to
// another instance saving right now.
void RemoveStaleTemporariesOf(const std::filesystem::path& target) {
    const std::string prefix = target.filename().string() + ".tmp-";
    RemoveStaleTemporaries(target.parent_path(), [&prefix](std::string_view name) {
        return name.size() == prefix.size() + 6 && name.starts_with(prefix);
    });
}

// Replaces `file` by one holding `entries`; "" when it worked, else why not.
std::string WriteSettings(const std::filesystem::path& file,
                          const std::map<std::string, std::string, std::less<>>& entries,
                          const std::string& notReplaced) {
    json::Json document = json::Json::object();
    for (const auto& [key, value] : entries) document[key] = value;
    const std::string text = json::Dump(document);

    // Through a symbolic link: its target is replaced, the link stays.
    const std::filesystem::path target = ResolveLinks(file);
    const std::filesystem::path folder = target.parent_path();
    struct stat info {};
    const bool present = ::stat(target.c_str(), &info) == 0;
    if (!notReplaced.empty()) return notReplaced;
    if (present && !S_ISREG(info.st_mode)) return ShownPath(target) + " is not a regular file";
    std::error_code code;
    if (!folder.empty()) std::filesystem::create_directories(folder, code);
    if (code) return "create " + ShownPath(folder) + ": " + code.message();
    const int mode = present ? static_cast<int>(info.st_mode & 0777) : -1;
    std::string error;
    std::filesystem::path temporary;
    if (!WriteTemporary(target, text, mode, temporary, error)) return error;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "rename to " + ShownPath(target) + ": " + SystemText(errno);
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolder(folder);
    return "";
}

}  // namespace

struct SettingsStore::Core {
    Core(std::filesystem::path path, WriteHook hook)
        : file(std::move(path)), beforeWrite(std::move(hook)) {}

    const std::filesystem::path file;
    const WriteHook beforeWrite;

    std::mutex mutex;
    std::condition_variable wake;     // a save to write, or the store closed
    std::condition_variable written;  // `done` moved on
    std::optional<Entries> pending;   // the newest entries not yet being written
    std::uint64_t asked = 0;          // saves asked for
    std::uint64_t done = 0;           // saves the last finished write covers
    bool lastOk = true;               // whether that write succeeded
    bool running = false;             // the writer thread was started
    bool closed = false;              // the store is gone: end once nothing is pending
    // Why the file at the path must not be replaced (it could not be read, or not be
    // kept aside); empty when saving may replace it.
    std::string notReplaced;

    // Held while the writer logs: once the app gave up on it, it stays silent, as the
    // log may be gone by the time a thawed disk lets it go on.
    std::mutex reportMutex;
    bool abandoned = false;
    // The reason of the failed save last told to the operator; empty after a success.
    // The writer's own.
    std::string toldFailure;

    static void Run(std::shared_ptr<Core> core);
    // Writes `pending` with `lock` (on `mutex`) let go meanwhile.
    void WritePending(std::unique_lock<std::mutex>& lock);
    void Report(const std::string& error);
};

void SettingsStore::Core::Run(std::shared_ptr<Core> core) {
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->wake.wait(lock, [&] { return core->pending.has_value() || core->closed; });
        if (!core->pending) return;
        core->WritePending(lock);
    }
}

void SettingsStore::Core::WritePending(std::unique_lock<std::mutex>& lock) {
    const Entries entries = std::move(*pending);
    pending.reset();
    const std::uint64_t covers = asked;
    const std::string keep = notReplaced;
    lock.unlock();
    if (beforeWrite) beforeWrite();
    const std::string error = WriteSettings(file, entries, keep);
    Report(error);
    lock.lock();
    done = covers;
    lastOk = error.empty();
    written.notify_all();
}

void SettingsStore::Core::Report(const std::string& error) {
    std::lock_guard lock(reportMutex);
    if (error.empty()) {
        toldFailure.clear();
        return;
    }
    if (abandoned) return;
    // The operator must learn that their changes will be gone at the next start, but
    // a save that keeps failing for the same reason is told once.
    if (error != toldFailure) {
        toldFailure = error;
        Log::Alert("[Settings] Failed to save {0}: {1}; the settings were not saved",
                   ShownPath(file), error);
    } else {
        Log::Error("[Settings] Failed to save {0}: {1}", ShownPath(file), error);
    }
}

SettingsStore::SettingsStore(std::filesystem::path file)
    : SettingsStore(std::move(file), WriteHook()) {}

SettingsStore::SettingsStore(std::filesystem::path file, WriteHook beforeWrite)
    : file_(std::move(file)), core_(std::make_shared<Core>(file_, std::move(beforeWrite))) {
    Load();
}

SettingsStore& SettingsStore::Default() {
    static SettingsStore store([] {
        std::string problem;
        std::filesystem::path path = DefaultPath(&problem);
        if (path.empty())
            Log::Alert(
                "[Settings] No folder for the settings file ({0}); settings are kept in "
                "memory only and will be lost at exit",
                problem);
        return path;
    }());
    defaultStore.store(&store, std::memory_order_release);
    return store;
}

bool SettingsStore::FinishDefault(std::chrono::milliseconds wait) {
    SettingsStore* store = defaultStore.load(std::memory_order_acquire);
    return store == nullptr || store->Finish(wait);
}

std::filesystem::path SettingsStore::DefaultPath(std::string* problem) {
    if (const char* path = std::getenv(kPathVariable); path != nullptr && path[0] != '\0')
        return path;
    const std::filesystem::path folder = AppFolder("XDG_DATA_HOME", ".local/share", problem);
    return folder.empty() ? folder : folder / "settings.json";
}

void SettingsStore::Load() {
    if (file_.empty()) return;  // in memory only
    const std::filesystem::path target = ResolveLinks(file_);
    // A link leads anywhere (a copy of a system file, a folder): what it leads to is the
    // settings file only when it reads as one, and otherwise is left as it is, with the
    // temporaries beside it that may be another program's.
    const bool linked = IsLink(file_);
    const auto leaveAlone = [&](const std::string& why) {
        values_.clear();
        Log::Alert(
            "[Settings] {0} links to {1}, which does not read as a settings file ({2}); it is "
            "left alone, and the settings are kept in memory only and will be lost at exit",
            ShownPath(file_), ShownPath(target), QuoteBounded(why));
        file_.clear();  // in memory only from here on: no save goes there
    };
    if (!linked) RemoveStaleTemporariesOf(target);
    // Non-blocking: a FIFO at the path must not hold up the start.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            // Nothing there to lose: a dangling link is where the settings are to go.
            if (linked) RemoveStaleTemporariesOf(target);
            Log::Info("[Settings] No settings file at {0}; starting empty", ShownPath(file_));
        } else if (linked) {
            leaveAlone("it could not be read: " + SystemText(error));
        } else {
            // What cannot be read is not replaced either: it may hold settings.
            core_->notReplaced = "it could not be read (" + SystemText(error) + ")";
            Log::Warning("[Settings] Cannot read {0} ({1}); starting empty", ShownPath(file_),
                         SystemText(error));
        }
        return;
    }
    std::string content;
    std::string problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = "fstat: " + SystemText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (linked)
            leaveAlone("it is not a regular file");
        else
            Log::Warning("[Settings] {0} is not a regular file; starting empty", ShownPath(file_));
        return;
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
        problem = TooLargeText();
    } else {
        ReadBounded(fd, content, problem);
    }
    ::close(fd);
    if (problem.empty()) {
        try {
            const auto document = json::Parse(content, {.maxDepth = 2, .maxBytes = kMaxFileBytes});
            if (!document.is_object()) throw json::ParseError("not a JSON object");
            std::size_t skipped = 0;
            for (const auto& [key, value] : document.items()) {
                if (value.is_string())
                    values_.emplace(key, value.get<std::string>());
                else
                    ++skipped;
            }
            if (skipped == 0) {
                if (linked) RemoveStaleTemporariesOf(target);
                return;
            }
            // This store writes strings only: a link's target with more is someone else's.
            if (linked) {
                leaveAlone(std::to_string(skipped) + " entries that are not strings");
                return;
            }
            Log::Warning("[Settings] {0}: skipped {1} entries that are not strings; {2}",
                         ShownPath(file_), skipped, KeepAside(target));
            return;
        } catch (const std::exception& failure) {
            problem = failure.what();
        }
    }
    if (linked) {
        leaveAlone(problem);
        return;
    }
    values_.clear();
    // The parser's reason quotes the file.
    Log::Warning("[Settings] Corrupt settings file {0} ({1}); starting empty; {2}",
                 ShownPath(file_), QuoteBounded(problem), KeepAside(target));
}

std::string SettingsStore::KeepAside(const std::filesystem::path& target) {
    // A second name for the same file: the next save replaces the path, the old
    // content stays where the warning says.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string failure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path kept = target;
        kept += ".corrupt-" + std::string(stamp);
        if (attempt > 0) kept += "-" + std::to_string(attempt);
        if (::link(target.c_str(), kept.c_str()) == 0)
            return "the file is kept as " + ShownPath(kept);
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return "no file was there to keep";
        // No hard links here: move it aside instead.
        if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP) {
            std::error_code exists;
            if (std::filesystem::exists(kept, exists)) continue;
            if (::rename(target.c_str(), kept.c_str()) == 0)
                return "the file is kept as " + ShownPath(kept);
        }
        failure = SystemText(errno);
        break;
    }
    if (failure.empty()) failure = "no free name";
    std::lock_guard lock(core_->mutex);
    core_->notReplaced = "the unreadable file there could not be kept aside";
    return "it could not be kept aside (" + failure + "), so it will not be overwritten";
}

std::string SettingsStore::KeepCopy() {
    std::lock_guard lock(mutex_);
    if (file_.empty()) return "the settings are in memory only";
    return KeepAside(ResolveLinks(file_));
}

std::string SettingsStore::GetString(std::string_view key) const {
    return GetString(key, "");
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    return found != values_.end() ? found->second : std::string(defaultValue);
}

void SettingsStore::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::string(value));
}

bool SettingsStore::HasKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.find(key) != values_.end();
}

void SettingsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

void SettingsStore::Save() {
    if (file_.empty()) return;  // in memory only, as told at the start
    bool start = false;
    {
        // Copy and hand-over under one lock: two savers at once never queue the older
        // copy last.
        std::lock_guard values(mutex_);
        std::lock_guard lock(core_->mutex);
        core_->pending = values_;
        ++core_->asked;
        start = !std::exchange(core_->running, true);
        core_->wake.notify_one();
    }
    if (!start) return;
    try {
        std::thread(&Core::Run, core_).detach();
    } catch (const std::system_error& failure) {
        // No thread to be had: written here rather than lost; the next save tries again.
        Log::Error("[Settings] No writer thread for {0} ({1}); saving on the caller's thread",
                   ShownPath(file_), failure.what());
        std::unique_lock lock(core_->mutex);
        core_->running = false;
        if (core_->pending) core_->WritePending(lock);
    }
}

bool SettingsStore::Flush(std::chrono::milliseconds wait) {
    if (file_.empty()) return false;
    std::unique_lock lock(core_->mutex);
    const std::uint64_t asked = core_->asked;
    return core_->written.wait_for(lock, wait, [&] { return core_->done >= asked; }) &&
           core_->lastOk;
}

bool SettingsStore::Finish(std::chrono::milliseconds wait) {
    if (file_.empty()) return false;
    {
        std::lock_guard report(core_->reportMutex);
        if (core_->abandoned) return false;
    }
    std::uint64_t asked = 0;
    {
        std::unique_lock lock(core_->mutex);
        asked = core_->asked;
        if (core_->written.wait_for(lock, wait, [&] { return core_->done >= asked; }))
            return core_->lastOk;
    }
    {
        std::lock_guard report(core_->reportMutex);
        std::lock_guard lock(core_->mutex);
        // Written in the meantime after all.
        if (core_->done >= asked) return core_->lastOk;
        core_->abandoned = true;
    }
    Log::Alert("[Settings] The settings were not saved to {0}: the disk does not answer",
               ShownPath(file_));
    return false;
}

SettingsStore::~SettingsStore() {
    Finish();
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    core_->wake.notify_one();
}

}  // namespace engine
