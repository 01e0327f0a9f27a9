#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace engine {

// Persistent key-value store of strings: one JSON object of strings in one file.
// Changes stay in memory until Save(), which replaces the file atomically (a
// temporary file of its own in the same folder, flushed to disk, then renamed over
// it), so a crash leaves either the old or the new content; the new file keeps the
// old one's permission bits. A path that is a symbolic link is written through: its
// target is replaced, the link stays. A missing file loads as empty. A corrupt one
// (or one over 16 MB) loads as empty with a warning and is kept beside it as
// <name>.corrupt-<time>; something that is not a regular file is neither read nor
// replaced. An empty path keeps the settings in memory only. A failed save is told
// to the operator on the terminal, once for each new reason. Safe to use from
// several threads.
class SettingsStore {
  public:
    static constexpr const char* kPathVariable = "TELEOP_SETTINGS_PATH";

    explicit SettingsStore(std::filesystem::path file);

    // The process-wide store of the app, at DefaultPath(); created on first use.
    static SettingsStore& Default();
    // $TELEOP_SETTINGS_PATH; else $XDG_DATA_HOME, else $HOME/.local/share, plus
    // teleop-operator/settings.json. Relative values of the two folders are ignored;
    // without a folder the path is empty and `problem` (when given) says why.
    static std::filesystem::path DefaultPath(std::string* problem = nullptr);

    std::string GetString(std::string_view key) const;  // "" when missing
    std::string GetString(std::string_view key, std::string_view defaultValue) const;
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    // Writes every entry to the file now; false (and an error line) when it failed,
    // and always false for an empty path.
    bool Save();
    // Keeps the file as it is now under a second name beside it, so that a save does
    // not take what it holds (a value in it turned out unusable); the text for the
    // caller's warning. When that fails the file is not replaced by later saves.
    std::string KeepCopy();

    const std::filesystem::path& Path() const { return file_; }

  private:
    void Load();
    // Gives the unreadable file a second name beside it; the text for the warning.
    std::string KeepAside(const std::filesystem::path& target);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
    // Why the file at the path must not be replaced (it could not be read, or not be
    // kept aside); empty when saving may replace it.
    std::string notReplaced_;
    // The reason of the failed save last told to the operator; empty after a success.
    std::string toldFailure_;
};

}  // namespace engine
