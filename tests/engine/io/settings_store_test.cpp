#include "engine/io/settings_store.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/io/log.hpp"
#include "private_tmpfs.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far beyond any write here: only a hung writer runs into it.
constexpr auto kWait = 60s;

// A save as far as the file: true when it holds the entries.
bool SaveNow(SettingsStore& store) {
    store.Save();
    return store.Flush(kWait);
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = folder_ / "teleop-operator" / "settings.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void WriteFile(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string ReadFile(const fs::path& path) {
        std::ostringstream content;
        content << std::ifstream(path, std::ios::binary).rdbuf();
        return content.str();
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(SettingsStoreTest, ValuesRoundTripAcrossInstancesOnlyOnceSaved) {
    const std::string record =
        R"({"bodyTrackMode":1,"steppingSensitivity":0.8,"note":"line\nbreak \"quoted\" 遥操作"})";
    {
        SettingsStore store(file_);
        EXPECT_EQ(store.GetString("PlayerPref_default"), "");
        EXPECT_EQ(store.GetString("missing", "fallback"), "fallback");
        store.SetString("PlayerPref_default", record);
        store.SetString("empty", "");
        store.SetString("doomed", "x");
        store.DeleteKey("doomed");
        store.DeleteKey("never there");
        EXPECT_TRUE(store.HasKey("empty"));
        EXPECT_FALSE(store.HasKey("doomed"));
        EXPECT_FALSE(fs::exists(file_)) << "nothing is written before Save";
        ASSERT_TRUE(SaveNow(store));
        store.SetString("unsaved", "lost in a crash");
    }
    SettingsStore reread(file_);
    EXPECT_EQ(reread.GetString("PlayerPref_default"), record);
    EXPECT_TRUE(reread.HasKey("empty"));
    EXPECT_EQ(reread.GetString("empty", "fallback"), "");
    EXPECT_FALSE(reread.HasKey("doomed"));
    EXPECT_FALSE(reread.HasKey("unsaved"));
    // Only the settings file is left in its folder: no temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(SettingsStoreTest, SavingTwiceWithoutChangesWritesTheSameText) {
    SettingsStore store(file_);
    store.SetString("b", "2");
    store.SetString("a", "1");
    ASSERT_TRUE(SaveNow(store));
    const std::string first = ReadFile(file_);
    ASSERT_TRUE(SaveNow(store));
    EXPECT_EQ(ReadFile(file_), first);
    EXPECT_EQ(first, R"({"a":"1","b":"2"})");
}

// A crash after the temporary file was (half) written and before the rename.
TEST_F(SettingsStoreTest, CrashBeforeTheRenameKeepsTheOldContent) {
    {
        SettingsStore store(file_);
        store.SetString("PlayerPref_default", "old");
        ASSERT_TRUE(SaveNow(store));
    }
    const fs::path temporary = fs::path(file_) += ".tmp-Ab12Cd";
    WriteFile(temporary, R"({"PlayerPref_default":"new, half writ)");
    {
        LogCapture capture;
        SettingsStore afterCrash(file_);
        EXPECT_EQ(afterCrash.GetString("PlayerPref_default"), "old");
        EXPECT_EQ(capture.Count(LogLevel::Warning, ""), 0u);
        afterCrash.SetString("PlayerPref_default", "new");
        ASSERT_TRUE(SaveNow(afterCrash));  // a temporary of its own: the stale one is no obstacle
    }
    EXPECT_EQ(SettingsStore(file_).GetString("PlayerPref_default"), "new");
}

// Temporaries of killed saves do not pile up; a fresh one may be another instance's
// save in flight and stays.
TEST_F(SettingsStoreTest, StaleTemporariesAreRemovedAndFreshOnesKept) {
    const fs::path stale = fs::path(file_) += ".tmp-Old123";
    const fs::path fresh = fs::path(file_) += ".tmp-New456";
    const fs::path other = fs::path(file_) += ".tmp-notours";
    for (const fs::path& path : {stale, fresh, other}) WriteFile(path, "{");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(stale, old);
    fs::last_write_time(other, old);
    SettingsStore store(file_);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other)) << "not a name a save makes";
}

TEST_F(SettingsStoreTest, CorruptFileLoadsWhatIsUsableWithOneWarning) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> kept;  // the value of "k" that survives, if any
    };
    const Case cases[] = {
        {"empty file", "", std::nullopt},
        {"cut short", R"({"k":"v")", std::nullopt},
        {"not an object", R"(["k","v"])", std::nullopt},
        {"no JSON", "PlayerPref_default=1", std::nullopt},
        {"invalid UTF-8", "{\"k\":\"\xFF\xFE\"}", std::nullopt},
        {"nested too deep", R"({"k":"v","x":{"y":{}}})", std::nullopt},
        {"a member that is no string", R"({"k":"v","n":5})", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file_, c.content);
        LogCapture capture;
        SettingsStore store(file_);
        ASSERT_EQ(capture.Count(LogLevel::Warning, file_.string()), 1u);
        EXPECT_EQ(store.HasKey("k"), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(store.GetString("k"), *c.kept);
        }
        // Still usable: the next save replaces the bad file, which stays beside it.
        store.SetString("after", "1");
        ASSERT_TRUE(SaveNow(store));
        EXPECT_EQ(SettingsStore(file_).GetString("after"), "1");
        const std::string warning = capture.Texts(LogLevel::Warning).front();
        const std::size_t at = warning.find("kept as ");
        ASSERT_NE(at, std::string::npos) << warning;
        const fs::path kept = warning.substr(at + 8);
        EXPECT_EQ(kept.parent_path(), file_.parent_path());
        EXPECT_EQ(kept.filename().string().rfind("settings.json.corrupt-", 0), 0u);
        EXPECT_EQ(ReadFile(kept), c.content);
    }
}

// A file over the size limit is not loaded, and kept like any unreadable one.
TEST_F(SettingsStoreTest, OversizedFileIsNotLoadedAndKeptAside) {
    WriteFile(file_, R"({"k":"v"})");
    fs::resize_file(file_, 17 * 1024 * 1024);  // sparse: costs no disk
    LogCapture capture;
    SettingsStore store(file_);
    EXPECT_FALSE(store.HasKey("k"));
    EXPECT_EQ(capture.Count(LogLevel::Warning, "larger than 16777216 bytes"), 1u);
    EXPECT_EQ(capture.Count(LogLevel::Warning, "kept as "), 1u);
    store.SetString("after", "1");
    ASSERT_TRUE(SaveNow(store));
    std::size_t keptSize = 0;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            keptSize = entry.file_size();
    }
    EXPECT_EQ(keptSize, 17u * 1024 * 1024);
}

// Something that is no regular file at the path (a FIFO would block a plain open
// for good) is neither read nor replaced; start-up goes on empty.
TEST_F(SettingsStoreTest, PathThatIsNoRegularFileIsNeitherReadNorReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& path) { fs::create_directory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        c.make(file_);
        LogCapture capture;
        auto loading = std::async(std::launch::async, [this] {
            auto store = std::make_unique<SettingsStore>(file_);
            store->SetString("k", "v");
            return SaveNow(*store);
        });
        if (loading.wait_for(10s) != std::future_status::ready) {
            // Blocked on the FIFO: a writer releases it so the test can end.
            const int fd = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK);
            loading.wait();
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "loading blocked";
            continue;
        }
        EXPECT_FALSE(loading.get());
        EXPECT_EQ(capture.Count(LogLevel::Warning, "is not a regular file; starting empty"), 1u);
        EXPECT_EQ(capture.Count(LogLevel::Error, "is not a regular file"), 1u);
        EXPECT_FALSE(fs::is_regular_file(file_));
    }
}

// Two instances saving at the same moment both succeed; the file is one of theirs.
TEST_F(SettingsStoreTest, ConcurrentSavesOfTwoInstancesAllSucceed) {
    SettingsStore first(file_);
    SettingsStore second(file_);
    first.SetString("k", "first");
    second.SetString("k", "second");
    std::atomic<int> failures{0};
    const auto saveMany = [&failures](SettingsStore& store) {
        for (int i = 0; i < 200; ++i)
            if (!SaveNow(store)) failures.fetch_add(1);
    };
    std::thread a(saveMany, std::ref(first));
    std::thread b(saveMany, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string value = SettingsStore(file_).GetString("k");
    EXPECT_TRUE(value == "first" || value == "second") << value;
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()),
              1)
        << "no temporary is left behind";
}

// A settings path that is a symbolic link (a dotfile set-up) is written through it.
TEST_F(SettingsStoreTest, SymbolicLinkIsWrittenThroughAndKept) {
    const fs::path target = folder_ / "dotfiles" / "settings.json";
    struct Case {
        const char* name;
        std::optional<std::string> targetContent;
    };
    const Case cases[] = {{"target present", R"({"k":"stored"})"}, {"target missing", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_ / "dotfiles");
        fs::remove_all(file_.parent_path());
        fs::create_directories(target.parent_path());
        if (c.targetContent) WriteFile(target, *c.targetContent);
        fs::create_directories(file_.parent_path());
        fs::create_symlink(fs::path("..") / "dotfiles" / "settings.json", file_);

        SettingsStore store(file_);
        EXPECT_EQ(store.GetString("k"), c.targetContent ? "stored" : "");
        store.SetString("k", "saved");
        ASSERT_TRUE(SaveNow(store));
        EXPECT_TRUE(fs::is_symlink(file_));
        EXPECT_EQ(ReadFile(target), R"({"k":"saved"})");
        EXPECT_EQ(
            std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
    }
}

TEST_F(SettingsStoreTest, MissingFileIsEmptyWithoutAWarning) {
    LogCapture capture;
    SettingsStore store(file_);
    EXPECT_FALSE(store.HasKey("PlayerPref_default"));
    EXPECT_EQ(capture.Count(LogLevel::Warning, ""), 0u);
}

TEST_F(SettingsStoreTest, InvalidUtf8IsStoredWithReplacementCharacters) {
    {
        SettingsStore store(file_);
        store.SetString("k",
                        "a\xFF"
                        "b");
        ASSERT_TRUE(SaveNow(store));
    }
    EXPECT_EQ(SettingsStore(file_).GetString("k"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(SettingsStoreTest, SaveThatCannotWriteReportsAnErrorLine) {
    WriteFile(folder_ / "blocker", "a file where the folder should be");
    SettingsStore store(folder_ / "blocker" / "settings.json");
    store.SetString("k", "v");
    LogCapture capture;
    EXPECT_FALSE(SaveNow(store));
    EXPECT_EQ(capture.Count(LogLevel::Error, "[Settings] Failed to save"), 1u);
}

// The log as the host sets it up with a file: the terminal shows only what
// Log::Alert puts there.
class QuietLog {
  public:
    QuietLog() { Quiet(); }
    ~QuietLog() { Quiet(); }

  private:
    static void Quiet() {
        EXPECT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
    }
};

std::size_t Occurrences(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

constexpr const char* kNotSaved = "the settings were not saved";

// What one Save puts on the terminal.
std::string TerminalOfSave(SettingsStore& store, bool& saved) {
    ::testing::internal::CaptureStderr();
    saved = SaveNow(store);
    return ::testing::internal::GetCapturedStderr();
}

// Every failed save is in the log; the terminal hears of it once for each new
// reason, and again after a save that worked.
TEST_F(SettingsStoreTest, FailedSaveIsToldOnTheTerminalOncePerReason) {
    const fs::path blocked = folder_ / "blocked";
    const fs::path file = blocked / "settings.json";
    const auto folderIsAFile = [&] {
        fs::remove_all(blocked);
        WriteFile(blocked, "a file where the folder should be");
    };
    const auto fileIsAFolder = [&] {
        fs::remove_all(blocked);
        fs::create_directories(file);
    };
    const auto unblocked = [&] { fs::remove_all(blocked); };
    const auto unchanged = [] {};
    struct Step {
        const char* name;
        std::function<void()> setUp;
        bool saved;
        std::size_t told;
    };
    const Step steps[] = {
        {"folder is a file", folderIsAFile, false, 1},
        {"same reason again", unchanged, false, 0},
        {"and again", unchanged, false, 0},
        {"a new reason", fileIsAFolder, false, 1},
        {"saved", unblocked, true, 0},
        {"the last reason told, after a success", fileIsAFolder, false, 1},
    };
    QuietLog quiet;
    SettingsStore store(file);
    store.SetString("k", "v");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.setUp();
        LogCapture capture;
        bool saved = false;
        const std::string terminal = TerminalOfSave(store, saved);
        EXPECT_EQ(saved, step.saved);
        EXPECT_EQ(capture.Count(LogLevel::Error, "[Settings] Failed to save " + file.string()),
                  step.saved ? 0u : 1u);
        EXPECT_EQ(Occurrences(terminal, kNotSaved), step.told) << terminal;
        if (step.told > 0) {
            EXPECT_EQ(Occurrences(terminal, "Failed to save " + file.string() + ": "), 1u)
                << terminal;
        }
    }
}

// Names and contents of what a folder holds (a folder or FIFO by its kind only).
std::map<std::string, std::string> Listing(const fs::path& folder) {
    std::map<std::string, std::string> listing;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        const auto status = fs::symlink_status(path);
        std::string& shown = listing[path.filename().string()];
        if (fs::is_symlink(status)) {
            shown = "link to " + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(status)) {
            std::ostringstream content;
            content << std::ifstream(path, std::ios::binary).rdbuf();
            shown = content.str();
        } else {
            shown = "kind " + std::to_string(static_cast<int>(status.type()));
        }
    }
    return listing;
}

// A link to something that is no settings file (a copy of the password file, a
// folder): nothing there is loaded, replaced, kept aside or cleaned up; the settings
// live for the session, and the terminal says why, once.
TEST_F(SettingsStoreTest, LinkToWhatIsNoSettingsFileIsLeftAlone) {
    const fs::path elsewhere = folder_ / "elsewhere";
    const fs::path target = elsewhere / "passwd";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"a password file",
         [&] {
             WriteFile(target, "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:/sbin/nologin\n");
         },
         "parse error"},
        {"an empty file", [&] { WriteFile(target, ""); }, "parse error"},
        {"JSON of something else", [&] { WriteFile(target, R"({"k":"v","uid":0})"); },
         "1 entries that are not strings"},
        {"a folder", [&] { fs::create_directories(target); }, "it is not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to itself", [&] { fs::create_symlink("passwd", target); },
         "Too many levels of symbolic links"},
    };
    QuietLog quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(elsewhere);
        fs::remove_all(file_.parent_path());
        fs::create_directories(elsewhere);
        c.make();
        // An old temporary by the target's name: another program's, as far as we know.
        const fs::path temporary = fs::path(target) += ".tmp-Old123";
        WriteFile(temporary, "{");
        fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::hours(2));
        fs::create_directories(file_.parent_path());
        fs::create_symlink(target, file_);
        const auto before = Listing(elsewhere);

        LogCapture capture;
        ::testing::internal::CaptureStderr();
        {
            SettingsStore store(file_);
            EXPECT_FALSE(store.HasKey("k"));
            store.SetString("k", "session");
            EXPECT_FALSE(SaveNow(store));
            EXPECT_EQ(store.GetString("k"), "session");
            store.KeepCopy();
            EXPECT_FALSE(store.Finish());
        }
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Occurrences(terminal, "teleop-operator: "), 1u) << terminal;
        EXPECT_EQ(
            Occurrences(terminal, "[Settings] " + file_.string() + " links to " + target.string() +
                                      ", which does not read as a settings file ("),
            1u)
            << terminal;
        EXPECT_EQ(Occurrences(terminal, c.why), 1u) << terminal;
        EXPECT_EQ(Occurrences(terminal, "kept in memory only"), 1u) << terminal;
        EXPECT_EQ(capture.Count(LogLevel::Error, "Failed to save"), 0u);
        EXPECT_EQ(Listing(elsewhere), before);
        EXPECT_TRUE(fs::is_symlink(file_));
        EXPECT_EQ(Listing(file_.parent_path()).size(), 1u);
    }
}

// A path that shares its file with another name (a hard link to a copy of a system
// file) is given a file of its own by the save; the other name keeps what it held.
TEST_F(SettingsStoreTest, HardLinkedFileIsNeverWrittenInPlace) {
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    const fs::path other = folder_ / "passwd";
    WriteFile(other, passwd);
    fs::create_directories(file_.parent_path());
    fs::create_hard_link(other, file_);
    SettingsStore store(file_);
    store.SetString("k", "v");
    ASSERT_TRUE(SaveNow(store));
    EXPECT_EQ(ReadFile(other), passwd);
    EXPECT_EQ(ReadFile(file_), R"({"k":"v"})");
}

// The parse error quotes the file: in the log it is escaped (DEL, the CSI U+009B) and
// bounded, for a file at the path and for one behind a link.
TEST_F(SettingsStoreTest, ParseErrorQuotesTheFileEscapedAndBounded) {
    const std::string content = "{\"k\":\"\x7f\xc2\x9b" + std::string(100 * 1024, 'a');
    const fs::path target = folder_ / "elsewhere.json";
    QuietLog quiet;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "behind a link" : "at the path");
        fs::remove_all(file_.parent_path());
        if (linked) {
            WriteFile(target, content);
            fs::create_directories(file_.parent_path());
            fs::create_symlink(target, file_);
        } else {
            WriteFile(file_, content);
        }
        LogCapture capture;
        ::testing::internal::CaptureStderr();
        { SettingsStore store(file_); }
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(capture.Count(std::string(linked ? "links to " : "Corrupt settings file ") +
                                (linked ? target : file_).string()),
                  1u);
        EXPECT_EQ(capture.Count("last read: "), 1u) << "the quote is there";
        EXPECT_EQ(capture.Count("\\x7f\\u009b"), 1u);
        for (const LogLine& line : capture.Lines()) {
            EXPECT_LT(line.text.size(), 1000u);
            EXPECT_EQ(line.text.find('\x7f'), std::string::npos);
            EXPECT_EQ(line.text.find("\xc2\x9b"), std::string::npos);
        }
        EXPECT_LT(terminal.size(), 1000u);
        EXPECT_EQ(terminal.find('\x7f'), std::string::npos);
    }
}

// A disk that stops answering: every write of a store made with Hook() is held at its
// start until Open(). The hook holds the state, so it may outlive the gate.
class WriteGate {
  public:
    ~WriteGate() { Open(); }

    SettingsStore::WriteHook Hook() {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->writes;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    void Open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    bool WaitForWrites(int count) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, kWait, [&] { return state_->writes >= count; });
    }
    int writes() const {
        std::lock_guard lock(state_->mutex);
        return state_->writes;
    }

    // Runs `call` on a thread of its own; false when it did not return while the write is
    // held (the gate then opens, so that the test ends).
    bool ReturnsWhileHeld(const std::function<void()>& call) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(10s) == std::future_status::ready) return true;
        Open();
        done.wait();
        return false;
    }

  private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int writes = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The caller never waits for the disk; what is saved while a write hangs goes into one
// later write of the newest entries.
TEST_F(SettingsStoreTest, SaveReturnsWhileTheDiskHangsAndLaterSavesMakeOneWrite) {
    WriteGate gate;
    SettingsStore store(file_, gate.Hook());
    store.SetString("k", "first");
    ASSERT_TRUE(gate.ReturnsWhileHeld([&] { store.Save(); }));
    ASSERT_TRUE(gate.WaitForWrites(1));
    for (const char* value : {"second", "third"}) {
        store.SetString("k", value);
        ASSERT_TRUE(gate.ReturnsWhileHeld([&] { store.Save(); })) << value;
    }
    EXPECT_FALSE(store.Flush(0ms)) << "the write is still held";
    EXPECT_FALSE(fs::exists(file_));
    gate.Open();
    ASSERT_TRUE(store.Flush(kWait));
    EXPECT_EQ(SettingsStore(file_).GetString("k"), "third");
    EXPECT_EQ(gate.writes(), 2);
}

// The end of the app waits for a hung write only so long, then tells the operator, once;
// should the disk answer again, the writer left behind still writes the newest entries.
TEST_F(SettingsStoreTest, FinishGivesUpOnAHungWriteAndTellsTheOperatorOnce) {
    WriteGate gate;
    SettingsStore store(file_, gate.Hook());
    store.SetString("k", "first");
    ASSERT_TRUE(gate.ReturnsWhileHeld([&] { store.Save(); }));
    ASSERT_TRUE(gate.WaitForWrites(1));
    store.SetString("k", "at quit");
    store.Save();

    QuietLog quiet;
    bool finished = true;
    bool again = true;
    ::testing::internal::CaptureStderr();
    const bool returned = gate.ReturnsWhileHeld([&] {
        finished = store.Finish(20ms);
        again = store.Finish(20ms);
    });
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "the end of the app waits for the disk";
    EXPECT_FALSE(finished);
    EXPECT_FALSE(again);
    EXPECT_EQ(Occurrences(terminal, "[Settings] The settings were not saved to " + file_.string() +
                                        ": the disk does not answer"),
              1u)
        << terminal;

    gate.Open();
    EXPECT_TRUE(store.Flush(kWait));
    EXPECT_EQ(SettingsStore(file_).GetString("k"), "at quit");
}

using teleop::testing::MountPrivateTmpfs;

// On a file system that is read-only or full, a save fails without touching the
// stored file, leaves no temporary, and the operator is told once with the reason.
TEST_F(SettingsStoreTest, SaveOnAReadOnlyOrFullFileSystemKeepsTheFileAndTellsTheOperator) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& mount)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only",
         [](const fs::path& mount) {
             ASSERT_EQ(::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                 << std::strerror(errno);
         },
         "Read-only file system"},
        {"full",
         [](const fs::path& mount) {
             const int fd = ::open((mount / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             const std::string block(4096, 'x');
             while (::write(fd, block.data(), block.size()) > 0) {
             }
             ::close(fd);
         },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mount = folder_ / c.name;
        if (const std::string problem = MountPrivateTmpfs(mount, "size=64k"); !problem.empty())
            GTEST_SKIP() << "needs root allowed to mount a tmpfs in its own namespace: " << problem;
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mount};
        const fs::path file = mount / "settings.json";
        SettingsStore store(file);
        store.SetString("k", "stored");
        ASSERT_TRUE(SaveNow(store));
        const std::string stored = ReadFile(file);
        c.spoil(mount);

        QuietLog quiet;
        store.SetString("k", "changed");
        std::string terminal;
        for (int save = 0; save < 2; ++save) {
            bool saved = true;
            terminal += TerminalOfSave(store, saved);
            EXPECT_FALSE(saved);
        }
        EXPECT_EQ(Occurrences(terminal, kNotSaved), 1u) << terminal;
        EXPECT_EQ(Occurrences(terminal, "Failed to save " + file.string() + ": "), 1u) << terminal;
        EXPECT_EQ(Occurrences(terminal, c.reason), 1u) << terminal;
        EXPECT_EQ(ReadFile(file), stored);
        for (const auto& entry : fs::directory_iterator(mount))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
    }
}

TEST_F(SettingsStoreTest, SaveKeepsThePermissionBitsOfTheFileItReplaces) {
    struct Case {
        const char* name;
        std::optional<mode_t> before;
        mode_t after;
    };
    const Case cases[] = {
        {"readable by all", 0644, 0644},
        {"read-only", 0400, 0400},
        {"new file", std::nullopt, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        if (c.before) {
            WriteFile(file_, R"({"k":"old"})");
            ASSERT_EQ(::chmod(file_.c_str(), *c.before), 0);
        }
        SettingsStore store(file_);
        store.SetString("k", "new");
        ASSERT_TRUE(SaveNow(store));
        struct stat info {};
        ASSERT_EQ(::stat(file_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after);
        EXPECT_EQ(SettingsStore(file_).GetString("k"), "new");
    }
}

// Sets or clears environment variables for one scope.
class Environment {
  public:
    void Set(const char* name, const char* value) {
        const char* old = ::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Relative folders are ignored, as the log does; without a folder there is no path.
TEST(SettingsStorePath, ChosenFromTheEnvironment) {
    struct Case {
        const char* override;
        const char* dataHome;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/o/s.json", "/d", "/h", "/o/s.json"},
        {"relative/s.json", nullptr, nullptr, "relative/s.json"},
        {nullptr, "/d", "/h", "/d/teleop-operator/settings.json"},
        {"", "", "/h", "/h/.local/share/teleop-operator/settings.json"},
        {nullptr, "data", "/h", "/h/.local/share/teleop-operator/settings.json"},
        {nullptr, "data", "home", ""},
        {nullptr, nullptr, "~", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.dataHome ? c.dataHome : "(none)") << " "
                                          << (c.home ? c.home : "(none)"));
        Environment environment;
        environment.Set(SettingsStore::kPathVariable, c.override);
        environment.Set("XDG_DATA_HOME", c.dataHome);
        environment.Set("HOME", c.home);
        std::string problem;
        EXPECT_EQ(SettingsStore::DefaultPath(&problem), fs::path(c.path));
        EXPECT_EQ(problem.empty(), c.path[0] != '\0') << problem;
    }
}

// Without a folder the app keeps its settings for the session and says once, on the
// terminal, that they will not last. Default() is one per process: a child runs it.
TEST(SettingsStoreDefault, WithoutAFolderSettingsStayInMemoryAndTheOperatorIsToldOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        ::unsetenv(SettingsStore::kPathVariable);
        ::setenv("XDG_DATA_HOME", "relative", 1);
        ::unsetenv("HOME");
        SettingsStore& store = SettingsStore::Default();
        store.SetString("k", "v");
        const bool saved = SaveNow(store) || SaveNow(store);
        std::exit(store.Path().empty() && !saved && store.GetString("k") == "v" ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::Truly([](const std::string& err) {
                    return Occurrences(err, "teleop-operator: ") == 1 &&
                           Occurrences(err, "kept in memory only") == 1;
                }));
}

TEST(SettingsStoreDefault, OneStoreAtTheConfiguredPath) {
    // Default() lives as long as the process, so its path is one per process.
    const fs::path file = fs::temp_directory_path() /
                          ("settings-default-" + std::to_string(::getpid())) / "settings.json";
    Environment environment;
    environment.Set(SettingsStore::kPathVariable, file.c_str());
    SettingsStore& store = SettingsStore::Default();
    ASSERT_EQ(store.Path(), file);
    EXPECT_EQ(&SettingsStore::Default(), &store);
    store.SetString("k", "v");
    ASSERT_TRUE(SaveNow(store));
    EXPECT_EQ(SettingsStore(file).GetString("k"), "v");
    fs::remove_all(file.parent_path());
}

}  // namespace
}  // namespace engine
