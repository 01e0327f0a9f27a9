#include "engine/io/settings_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/io/json.hpp"
#include "engine/io/log.hpp"

namespace engine {

namespace {

constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

std::string SystemText(int code) {
    return std::strerror(code);
}

// Writes all of `text` to a new file at `path` and flushes it to the disk.
bool WriteDurably(const std::filesystem::path& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "open " + path.string() + ": " + SystemText(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            error = "write " + path.string() + ": " + SystemText(errno);
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    if (::fsync(fd) != 0) {
        error = "fsync " + path.string() + ": " + SystemText(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = "close " + path.string() + ": " + SystemText(errno);
        return false;
    }
    return true;
}

// Makes the rename itself durable.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
    Load();
}

SettingsStore& SettingsStore::Default() {
    static SettingsStore store(DefaultPath());
    return store;
}

std::filesystem::path SettingsStore::DefaultPath() {
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    };
    if (const std::string path = variable(kPathVariable); !path.empty()) return path;
    std::filesystem::path base;
    if (const std::string data = variable("XDG_DATA_HOME"); !data.empty())
        base = data;
    else if (const std::string home = variable("HOME"); !home.empty())
        base = std::filesystem::path(home) / ".local" / "share";
    return base / "teleop-operator" / "settings.json";
}

void SettingsStore::Load() {
    std::error_code missing;
    if (!std::filesystem::exists(file_, missing)) {
        Log::Info("[Settings] No settings file at {0}; starting empty", file_.string());
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
        Log::Warning("[Settings] Cannot read {0}; starting empty", file_.string());
        return;
    }
    try {
        const auto document =
            json::Parse(content.str(), {.maxDepth = 2, .maxBytes = kMaxFileBytes});
        if (!document.is_object()) throw json::ParseError("not a JSON object");
        std::size_t skipped = 0;
        for (const auto& [key, value] : document.items()) {
            if (value.is_string())
                values_.emplace(key, value.get<std::string>());
            else
                ++skipped;
        }
        if (skipped > 0)
            Log::Warning("[Settings] {0}: skipped {1} entries that are not strings", file_.string(),
                         skipped);
    } catch (const std::exception& failure) {
        values_.clear();
        Log::Warning("[Settings] Corrupt settings file {0} ({1}); starting empty", file_.string(),
                     failure.what());
    }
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

bool SettingsStore::Save() {
    std::lock_guard lock(mutex_);
    json::Json document = json::Json::object();
    for (const auto& [key, value] : values_) document[key] = value;
    const std::string text = json::Dump(document);

    const std::filesystem::path folder = file_.parent_path();
    std::filesystem::path temporary = file_;
    temporary += ".tmp";
    std::string error;
    std::error_code code;
    if (!folder.empty()) std::filesystem::create_directories(folder, code);
    if (code) {
        error = "create " + folder.string() + ": " + code.message();
    } else if (WriteDurably(temporary, text, error)) {
        if (::rename(temporary.c_str(), file_.c_str()) == 0) {
            SyncFolder(folder);
            return true;
        }
        error = "rename to " + file_.string() + ": " + SystemText(errno);
    }
    ::unlink(temporary.c_str());
    Log::Error("[Settings] Failed to save {0}: {1}", file_.string(), error);
    return false;
}

}  // namespace engine
