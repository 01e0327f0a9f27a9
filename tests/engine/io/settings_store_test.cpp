#include "engine/io/settings_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engine/io/log.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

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
        ASSERT_TRUE(store.Save());
        store.SetString("unsaved", "lost in a crash");
    }
    SettingsStore reread(file_);
    EXPECT_EQ(reread.GetString("PlayerPref_default"), record);
    EXPECT_TRUE(reread.HasKey("empty"));
    EXPECT_EQ(reread.GetString("empty", "fallback"), "");
    EXPECT_FALSE(reread.HasKey("doomed"));
    EXPECT_FALSE(reread.HasKey("unsaved"));
    EXPECT_FALSE(fs::exists(fs::path(file_) += ".tmp"));
}

TEST_F(SettingsStoreTest, SavingTwiceWithoutChangesWritesTheSameText) {
    SettingsStore store(file_);
    store.SetString("b", "2");
    store.SetString("a", "1");
    ASSERT_TRUE(store.Save());
    const std::string first = ReadFile(file_);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFile(file_), first);
    EXPECT_EQ(first, R"({"a":"1","b":"2"})");
}

// A crash after the temporary file was (half) written and before the rename.
TEST_F(SettingsStoreTest, CrashBeforeTheRenameKeepsTheOldContent) {
    {
        SettingsStore store(file_);
        store.SetString("PlayerPref_default", "old");
        ASSERT_TRUE(store.Save());
    }
    const fs::path temporary = fs::path(file_) += ".tmp";
    WriteFile(temporary, R"({"PlayerPref_default":"new, half writ)");
    {
        LogCapture capture;
        SettingsStore afterCrash(file_);
        EXPECT_EQ(afterCrash.GetString("PlayerPref_default"), "old");
        EXPECT_EQ(capture.Count(LogLevel::Warning, ""), 0u);
        afterCrash.SetString("PlayerPref_default", "new");
        ASSERT_TRUE(afterCrash.Save());  // the stale temporary is simply overwritten
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(SettingsStore(file_).GetString("PlayerPref_default"), "new");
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
        EXPECT_EQ(capture.Count(LogLevel::Warning, file_.string()), 1u);
        EXPECT_EQ(store.HasKey("k"), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(store.GetString("k"), *c.kept);
        }
        // Still usable: the next save replaces the bad file.
        store.SetString("after", "1");
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(SettingsStore(file_).GetString("after"), "1");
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
        ASSERT_TRUE(store.Save());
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
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(capture.Count(LogLevel::Error, "[Settings] Failed to save"), 1u);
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

TEST(SettingsStorePath, ChosenFromTheEnvironment) {
    struct Case {
        const char* override;
        const char* dataHome;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/o/s.json", "/d", "/h", "/o/s.json"},
        {nullptr, "/d", "/h", "/d/teleop-operator/settings.json"},
        {"", "", "/h", "/h/.local/share/teleop-operator/settings.json"},
        {nullptr, nullptr, nullptr, "teleop-operator/settings.json"},
    };
    for (const auto& c : cases) {
        Environment environment;
        environment.Set(SettingsStore::kPathVariable, c.override);
        environment.Set("XDG_DATA_HOME", c.dataHome);
        environment.Set("HOME", c.home);
        EXPECT_EQ(SettingsStore::DefaultPath(), fs::path(c.path));
    }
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
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(SettingsStore(file).GetString("k"), "v");
    fs::remove_all(file.parent_path());
}

}  // namespace
}  // namespace engine
