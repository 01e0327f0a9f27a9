/*
 * Checks where the host's log goes, and what the operator is told when it cannot go there, on the
 * real file system, environment and stderr. Each test sets up a folder and some variables, calls
 * ConfigureHostLog, and compares the returned ok, path and problem with the files or the captured
 * terminal text. A log file asked for by name must open or the call fails; the default file may
 * fail, and the log then falls back to stderr with ok still true. The log, the environment and the
 * effective user belong to the whole process, so tests here cannot share it at the same time.
 */
#include "host/host_log.hpp"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/log.hpp"
#include "stderr_capture.hpp"
#include "wire/protobuf_log.hpp"

namespace teleop::host {
namespace {

namespace fs = std::filesystem;
using teleop::testing::StderrCapture;

// Sets environment variables for one test and puts the old values back.
class Environment {
  public:
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before the variable changes, because the pointer from getenv may
        // no longer be good after setenv or unsetenv.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // A null value removes the variable, which is a different case from setting it to an empty
        // string.
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    // The value a variable had just before each Set; nullopt stands for one that was not set at
    // all.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// While alive, `folder` cannot be written by this process: as root it runs as nobody
// (who may still write what others may), else the folder is made read-only.
class Unprivileged {
  public:
    // Two ways are needed because root is not stopped by permission bits: for root a read-only
    // folder would still take new files, so the user changes instead of the folder.
    explicit Unprivileged(fs::path folder) : folder_(std::move(folder)) {
        if (::geteuid() == 0) {
            // Only the effective user changes. The real user stays root, and that is what lets the
            // destructor switch back.
            EXPECT_EQ(::seteuid(65534), 0);
            root_ = true;
        } else {
            fs::permissions(
                folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
    }
    ~Unprivileged() {
        if (root_) {
            EXPECT_EQ(::seteuid(0), 0);
        } else {
            // Only the owner's write bit is given back, which is enough for TearDown to empty the
            // folder; group and others stay without it.
            fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
        }
    }

  private:
    fs::path folder_;
    // Which of the two ways the constructor took, so that the destructor undoes the same one.
    bool root_ = false;
};

class HostLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs a writable string, and afterwards
        // `pattern` holds the name of the new folder.
        std::string pattern = (fs::temp_directory_path() / "host-log-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The log outlives the test. It is set to no file and no mirror before the folder goes, so
        // that the next test does not inherit a log inside a deleted folder.
        engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

// Three paths that cannot be a log file: a folder, a file under a missing folder in /proc, and a
// file "inside" a regular file.
TEST_F(HostLogTest, RequestedFileThatCannotBeOpenedIsAClearError) {
    std::ofstream(folder_ / "plain") << "x";
    for (const std::string& path : {std::string("/tmp"), std::string("/proc/none/x.log"),
                                    (folder_ / "plain/x.log").string()}) {
        // A file the caller asked for has no fallback: ok is false, path is empty, and the problem
        // names the path followed by a reason.
        const HostLog log = ConfigureHostLog(path, false);
        EXPECT_FALSE(log.ok) << path;
        EXPECT_EQ(log.path, "") << path;
        EXPECT_TRUE(log.problem.starts_with("cannot open the log file " + path + ": "))
            << log.problem;
        EXPECT_EQ(log.problem.find('\n'), std::string::npos) << log.problem;
    }
}

TEST_F(HostLogTest, EachRunHasItsOwnFileInTheStateFolder) {
    Environment environment;
    environment.Set("TMPDIR", "/proc");  // the temp folder plays no part
    environment.Set("XDG_STATE_HOME", folder_.c_str());
    const fs::path logFolder = folder_ / "teleop-operator";
    std::vector<std::string> paths;
    // Two calls in one process stand for two runs; the second must choose another name even though
    // the first file is already there.
    for (int run = 0; run < 2; ++run) {
        const HostLog log = ConfigureHostLog("", false);
        EXPECT_TRUE(log.ok);
        EXPECT_EQ(log.problem, "");
        EXPECT_EQ(fs::path(log.path).parent_path(), logFolder);
        const std::string name = fs::path(log.path).filename().string();
        EXPECT_TRUE(name.starts_with("teleop-operator-") && name.ends_with(".log")) << name;
        EXPECT_TRUE(fs::is_regular_file(log.path));
        paths.push_back(log.path);
    }
    // The second run neither took nor removed the first one's file.
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_TRUE(fs::is_regular_file(paths[0]));

    // Without (or with a relative) XDG_STATE_HOME it is under the home folder.
    environment.Set("XDG_STATE_HOME", "relative/state");
    environment.Set("HOME", folder_.c_str());
    // DefaultLogPath gives the plain name, teleop-operator.log, whereas the files opened above
    // have something more between the dash and .log.
    EXPECT_EQ(DefaultLogPath(),
              (folder_ / ".local/state/teleop-operator/teleop-operator.log").string());
    environment.Set("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(DefaultLogPath(),
              (folder_ / ".local/state/teleop-operator/teleop-operator.log").string());
}

TEST_F(HostLogTest, AFolderThatCannotBeWrittenLeavesTheEarlierLogAsItWas) {
    // The folder refuses new names while the earlier log in it can still be written.
    const fs::path logFolder = folder_ / "teleop-operator";
    fs::create_directories(logFolder);
    const fs::path earlier = logFolder / "teleop-operator.log";
    const std::string text = "2027-01-01 18:09:23.388 [1] info the earlier run\n";
    std::ofstream(earlier) << text;
    // Everyone may read and write the earlier log (mode 0666), so when the test runs as root and
    // switches user, the file itself is still writable and only its folder refuses.
    fs::permissions(earlier, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                fs::perms::others_exec));
    // mkdtemp makes the folder for its owner alone; mode 0755 lets the other user pass through it
    // to the log folder below.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        std::string requested;
        bool ok;
        std::string problem;
    };
    // The same folder gives two results. The log asked for by name fails with ok false, while the
    // default one stays ok and only reports the problem.
    const Case cases[] = {
        {earlier.string(), false,
         "cannot open the log file " + earlier.string() +
             ": cannot move the previous log aside (Permission denied); it is left as it was"},
        {"", true, "cannot open the log file " + (logFolder / "teleop-operator-").string()},
    };
    for (const Case& c : cases) {
        Environment environment;
        environment.Set("XDG_STATE_HOME", folder_.c_str());
        HostLog log;
        {
            // The rights are taken away just around the call, so the checks below and the clean-up
            // run with the normal ones.
            Unprivileged user(logFolder);
            log = ConfigureHostLog(c.requested, false);
        }
        EXPECT_EQ(log.ok, c.ok) << c.requested;
        EXPECT_EQ(log.path, "");
        EXPECT_TRUE(log.problem.starts_with(c.problem)) << log.problem;
        // The text is compared in full, so a log that was emptied, replaced or appended to would
        // show here.
        std::ifstream in(earlier);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), text) << c.requested;
    }
}

TEST_F(HostLogTest, TheStderrFallbackKeepsTheTerminalsLevel) {
    struct Case {
        bool mirror;
        const char* level;
        bool infoShown;
    };
    // Without the mirror the terminal shows the warning but not the information line; the level
    // "info" or the mirror brings that line in.
    const Case cases[] = {{false, nullptr, false}, {false, "info", true}, {true, nullptr, true}};
    for (const Case& c : cases) {
        Environment environment;
        // No folder can be made in /proc, even by root, so the default file fails and the log
        // falls back to stderr.
        environment.Set("XDG_STATE_HOME", "/proc");
        environment.Set("TELEOP_LOG_STDERR", c.level);
        std::string shown;
        {
            StderrCapture terminal;
            const HostLog log = ConfigureHostLog("", c.mirror);
            EXPECT_TRUE(log.ok);
            EXPECT_EQ(log.path, "");
            engine::Log::Info("[Test] an information line");
            engine::Log::Warning("[Test] a warning");
            // Shutdown comes before the text is read, since lines still waiting for the writer
            // could otherwise be missing from it.
            engine::Log::Shutdown();
            shown = terminal.Text();
        }
        EXPECT_NE(shown.find("[Test] a warning"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("[Test] an information line") != std::string::npos, c.infoShown)
            << shown;
    }
}

TEST_F(HostLogTest, AProtobufFatalMessageReachesTheTerminalAndTheLogBeforeTheAbort) {
    const fs::path path = folder_ / "fatal.log";
    // The child of the death test forks from this thread alone: no log threads to inherit.
    engine::Log::Shutdown();
    // The block runs in a child process. The pattern is matched against the child's stderr, and
    // the file it wrote is read afterwards by the parent. In both places the newline inside the
    // message must appear as a backslash and an n, keeping it on one line.
    EXPECT_DEATH(
        {
            ConfigureHostLog(path.string(), false);
            teleop::wire::InstallProtobufLogHandler();
            // The writer has lines to write yet when the runtime gives up.
            for (int i = 0; i < 2000; ++i) engine::Log::Info("[Test] line {}", i);
            try {
                GOOGLE_LOG(FATAL) << "the runtime's reason\nsecond line";
            } catch (...) {
                std::abort();  // as when nothing catches the runtime's exception
            }
        },
        "teleop-operator: \\[protobuf\\] the runtime's reason\\\\nsecond line\n");
    std::ifstream in(path);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_NE(written.str().find("error [protobuf] the runtime's reason\\nsecond line\n"),
              std::string::npos)
        << written.str();
}

TEST_F(HostLogTest, UnusableDefaultFileFallsBackToStderr) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* problem;
    };
    // First a state folder that exists but takes no new folder, then neither variable set, so that
    // there is no place to try at all. Both leave ok true, because no file was asked for.
    const Case cases[] = {
        {"/proc", "/proc", "cannot open the log file /proc/teleop-operator/teleop-operator.log: "},
        {nullptr, nullptr, "no folder for the log file: "},
    };
    for (const Case& c : cases) {
        Environment environment;
        environment.Set("XDG_STATE_HOME", c.stateHome);
        environment.Set("HOME", c.home);
        const HostLog log = ConfigureHostLog("", false);
        EXPECT_TRUE(log.ok);
        EXPECT_EQ(log.path, "");
        EXPECT_TRUE(log.problem.starts_with(c.problem)) << log.problem;
        EXPECT_TRUE(log.problem.ends_with("; the log goes to stderr")) << log.problem;
        EXPECT_EQ(log.problem.find('\n'), std::string::npos) << log.problem;
    }
}

// The start line names the log's path, which comes from the environment or the command
// line: a home folder in a legacy encoding or a control character is shown escaped.
TEST_F(HostLogTest, TheStartLineShowsAPathThatIsNotUtf8Escaped) {
    // The hex escape ends before the r, which is no hex digit, so the name holds the single byte
    // 0xfc; followed by an ASCII letter it is not valid UTF-8.
    const std::string odd = "j\xfcrgen\x1b[31m";
    const std::string shown = "j\\xfcrgen\\x1b[31m";
    const fs::path home = folder_ / odd;
    fs::create_directories(home);
    // A regular file where a folder is needed makes the last two cases fail: one as the parent of
    // the requested log, the other as the state home.
    std::ofstream(home / "plain") << "x";
    struct Case {
        const char* name;
        std::string requested;
        std::string stateHome;
        std::string starts;
    };
    const Case cases[] = {
        {"log in a file", "", home.string(), "teleop-operator: log in "},
        {"requested file unusable", (home / "plain/x.log").string(), home.string(),
         "teleop-operator: cannot open the log file "},
        {"default file unusable", "", (home / "plain").string(),
         "teleop-operator: warning: cannot open the log file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        environment.Set("XDG_STATE_HOME", c.stateHome.c_str());
        const std::string text = StartText(ConfigureHostLog(c.requested, false));
        // The log lets go of the file under the odd folder before the next case configures it
        // again.
        engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        EXPECT_TRUE(text.starts_with(c.starts + (folder_ / shown).string())) << text;
        EXPECT_EQ(text.find('\xfc'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        // The first newline is also the last character, so the start text is exactly one line.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    }
}

// An alert is written to the terminal at once; the log's own mirror of the terminal,
// behind the writer thread, leaves it out.
TEST_F(HostLogTest, AnAlertShowsOnceOnTheTerminal) {
    struct Case {
        const char* name;
        bool file;    // else the log falls back to stderr
        bool mirror;  // --log-stderr
    };
    const Case cases[] = {{"stderr fallback", false, false},
                          {"stderr fallback, every line", false, true},
                          {"file mirrored to the terminal", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        environment.Set("XDG_STATE_HOME", "/proc");
        std::string shown;
        {
            StderrCapture terminal;
            const HostLog log =
                ConfigureHostLog(c.file ? (folder_ / "run.log").string() : "", c.mirror);
            EXPECT_TRUE(log.ok);
            // The path is empty exactly when the log fell back to stderr.
            EXPECT_EQ(log.path.empty(), !c.file);
            engine::Log::Alert("[Test] the alert {}", 1);
            engine::Log::Shutdown();
            shown = terminal.Text();
        }
        std::size_t times = 0;
        // The search goes on one character after each hit, so a second copy from the mirror would
        // count as 2.
        for (auto at = shown.find("[Test] the alert 1"); at != std::string::npos;
             at = shown.find("[Test] the alert 1", at + 1))
            ++times;
        EXPECT_EQ(times, 1u) << shown;
        // The copy that is left carries the program's name in front, which marks it as the one
        // written directly to the terminal.
        EXPECT_NE(shown.find("teleop-operator: [Test] the alert 1\n"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace teleop::host
