#include "host/host_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/log.hpp"

namespace teleop::host {
namespace {

namespace fs = std::filesystem;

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
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HostLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "host-log-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_F(HostLogTest, RequestedFileThatCannotBeOpenedIsAClearError) {
    std::ofstream(folder_ / "plain") << "x";
    for (const std::string& path : {std::string("/tmp"), std::string("/proc/none/x.log"),
                                    (folder_ / "plain/x.log").string()}) {
        const HostLog log = ConfigureHostLog(path, false);
        EXPECT_FALSE(log.ok) << path;
        EXPECT_EQ(log.path, "") << path;
        EXPECT_TRUE(log.problem.starts_with("cannot open the log file " + path + ": "))
            << log.problem;
        EXPECT_EQ(log.problem.find('\n'), std::string::npos) << log.problem;
    }
}

TEST_F(HostLogTest, DefaultFileLivesInTheStateFolder) {
    Environment environment;
    environment.Set("TMPDIR", "/proc");  // the temp folder plays no part
    environment.Set("XDG_STATE_HOME", folder_.c_str());
    const std::string expected = (folder_ / "teleop-operator" / "teleop-operator.log").string();
    const HostLog log = ConfigureHostLog("", false);
    EXPECT_TRUE(log.ok);
    EXPECT_EQ(log.problem, "");
    EXPECT_EQ(log.path, expected);
    EXPECT_TRUE(fs::is_regular_file(expected));

    // Without (or with a relative) XDG_STATE_HOME it is under the home folder.
    environment.Set("XDG_STATE_HOME", "relative/state");
    environment.Set("HOME", folder_.c_str());
    EXPECT_EQ(DefaultLogPath(),
              (folder_ / ".local/state/teleop-operator/teleop-operator.log").string());
    environment.Set("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(DefaultLogPath(),
              (folder_ / ".local/state/teleop-operator/teleop-operator.log").string());
}

TEST_F(HostLogTest, UnusableDefaultFileFallsBackToStderr) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* problem;
    };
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

}  // namespace
}  // namespace teleop::host
