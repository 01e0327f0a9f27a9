#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace engine {

// Persistent key-value store of strings: one JSON object of strings in one file.
// Changes stay in memory until Save(), which takes a copy of the entries and returns;
// a writer thread of the store's own then replaces the file atomically (a temporary
// file of its own in the same folder, flushed to disk, then renamed over it), so a
// disk that does not answer never holds up the caller, and a crash leaves either the
// old or the new content. Saves asked for while one is being written make one later
// write of the newest entries. The new file keeps the old one's permission bits. A
// path that is a symbolic link is written through when its target reads as a settings
// file or is missing: the target is replaced (or made), the link stays. A link to
// anything else (another program's file, a folder, an empty file) is left alone: nothing
// is loaded, the settings stay in memory only, and the terminal says why. A missing file
// loads as empty. A corrupt one (or one over 16 MB) at the path itself loads as empty
// with a warning and is kept beside it as <name>.corrupt-<time>; something that is not
// a regular file is neither read nor replaced. An empty path keeps the settings in
// memory only. A failed save is told to the operator on the terminal, once for each new
// reason. Safe to use from several threads. Destroying the store waits for its pending
// write as Finish does.
class SettingsStore {
  public:
    static constexpr const char* kPathVariable = "TELEOP_SETTINGS_PATH";

    // How long the end of the app waits for a pending write (a healthy disk's fsync takes
    // tens of ms; a writer given up on still finishes while the log ends).
    static constexpr std::chrono::milliseconds kEndWait{500};
    // Runs on the writer thread before each write of the file (tests hold a write up).
    using WriteHook = std::function<void()>;

    explicit SettingsStore(std::filesystem::path file);
    SettingsStore(std::filesystem::path file, WriteHook beforeWrite);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The process-wide store of the app, at DefaultPath(); created on first use.
    static SettingsStore& Default();
    // $TELEOP_SETTINGS_PATH; else $XDG_DATA_HOME, else $HOME/.local/share, plus
    // teleop-operator/settings.json. Relative values of the two folders are ignored;
    // without a folder the path is empty and `problem` (when given) says why.
    static std::filesystem::path DefaultPath(std::string* problem = nullptr);
    // Finish(wait) on the process-wide store when it was ever made; true when not.
    static bool FinishDefault(std::chrono::milliseconds wait = kEndWait);

    std::string GetString(std::string_view key) const;  // "" when missing
    std::string GetString(std::string_view key, std::string_view defaultValue) const;
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    // Asks for every entry, as it is now, to be written to the file; returns at once.
    // A failed write is logged as an error (see Flush for the result). With an empty
    // path or a link left alone it does nothing.
    void Save();
    // Waits up to `wait` until the saves asked for so far are written; true when they
    // were and the file holds them, false when a write failed, the time ran out, the
    // path is empty or a link left alone.
    bool Flush(std::chrono::milliseconds wait);
    // The app's end: Flush, and when the writer does not get there in time (a disk
    // that does not answer) it is left behind with what it holds, the operator is told
    // on the terminal that the settings were not saved, and later calls (the
    // destructor's too) no longer wait.
    bool Finish(std::chrono::milliseconds wait = kEndWait);
    // Keeps the file as it is now under a second name beside it, so that a save does
    // not take what it holds (a value in it turned out unusable); the text for the
    // caller's warning. When that fails the file is not replaced by later saves.
    std::string KeepCopy();

    // The file the settings go to; empty when they stay in memory.
    const std::filesystem::path& Path() const { return file_; }

  private:
    using Entries = std::map<std::string, std::string, std::less<>>;
    // What the writer thread shares with the store; the thread holds it too, so a
    // writer left behind on a hung disk never touches a destroyed store.
    struct Core;

    void Load();
    // Gives the unreadable file a second name beside it; the text for the warning.
    std::string KeepAside(const std::filesystem::path& target);

    std::filesystem::path file_;  // empty: in memory only (also a link left alone)
    mutable std::mutex mutex_;  // values_; taken before the core's own
    Entries values_;
    std::shared_ptr<Core> core_;
};

}  // namespace engine
