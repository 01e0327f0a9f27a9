// The log's queue, file and flushing: what a flood of lines or a bad file path does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only to end a broken test, never a measurement.
constexpr auto kNoHang = 10s;

// Records what reaches the writer thread; can hold that thread until released.
class RecordingSink : public LogSink {
  public:
    explicit RecordingSink(bool holdFirstLine = false) : holding_(holdFirstLine) {}

    void Write(LogLevel, std::string_view text) override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !holding_; });
        lines_.emplace_back(text);
        changed_.notify_all();
    }
    void Flush() override { flushes_.fetch_add(1); }

    void Release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    // Waits until a line containing `fragment` has arrived.
    bool WaitFor(std::string_view fragment) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNoHang, [&] { return CountLocked(fragment) > 0; });
    }
    std::size_t Count(std::string_view fragment) {
        std::lock_guard lock(mutex_);
        return CountLocked(fragment);
    }
    int flushes() const { return flushes_.load(); }

  private:
    std::size_t CountLocked(std::string_view fragment) const {
        std::size_t n = 0;
        for (const auto& line : lines_)
            if (line.find(fragment) != std::string::npos) ++n;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable changed_;
    bool holding_;
    std::vector<std::string> lines_;
    std::atomic<int> flushes_{0};
};

class LogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "log-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // Back to a quiet log that holds no file of this test.
        EXPECT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(LogFile, FullQueueDropsTheOldestLinesWithoutBlockingAndCountsThem) {
    auto sink = std::make_shared<RecordingSink>(true);
    ASSERT_EQ(Log::Configure({.filePath = "",
                              .mirrorToStderr = false,
                              .async = true,
                              .queueLines = 64,
                              .sink = sink}),
              "");
    LogCapture capture;
    // The writer thread is held on the first line while 1000 more are written.
    constexpr int kLines = 1000;
    auto writer = std::async(std::launch::async, [] {
        for (int i = 0; i < kLines; ++i) Log::Info("[Flood] line {}", i);
    });
    const bool finished = writer.wait_for(kNoHang) == std::future_status::ready;
    sink->Release();
    writer.wait();
    ASSERT_TRUE(finished) << "a writer waited for the full queue";

    // The newest lines are kept; once there is room the number dropped follows.
    ASSERT_TRUE(sink->WaitFor("lines were dropped"));
    EXPECT_EQ(sink->Count("[Flood] line 999"), 1u);
    const std::size_t written = sink->Count("[Flood] line ");
    EXPECT_LE(written, 66u);
    const auto warnings = capture.Texts(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    std::size_t dropped = 0;
    ASSERT_EQ(std::sscanf(warnings[0].c_str(), "[Log] %zu lines were dropped", &dropped), 1)
        << warnings[0];
    // Every line is either written or counted (a periodic flush request may be among
    // the dropped).
    EXPECT_GE(written + dropped, static_cast<std::size_t>(kLines));
    EXPECT_LE(written + dropped, static_cast<std::size_t>(kLines) + 2);
}

TEST_F(LogFile, ErrorsFlushAtOnceButOnlyAFewTimesASecond) {
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = true, .sink = sink}), "");
    Log::Error("[Test] first error");
    // The flush asked for by the first error comes before the next line.
    ASSERT_TRUE(sink->WaitFor("first error"));
    Log::Info("[Test] next");
    ASSERT_TRUE(sink->WaitFor("[Test] next"));
    EXPECT_GE(sink->flushes(), 1);

    for (int i = 0; i < 1000; ++i) Log::Error("[Test] error {}", i);
    ASSERT_TRUE(sink->WaitFor("[Test] error 999"));
    // A quarter of a second between flushes, plus the periodic one.
    EXPECT_LE(sink->flushes(), 10);
}

TEST_F(LogFile, FileRotatesWithinItsCapAndKeepsTheEarlierRuns) {
    const fs::path path = folder_ / "sub" / "run.log";
    constexpr std::size_t kCap = 2000;
    const LogConfig config{.filePath = path.string(),
                           .mirrorToStderr = false,
                           .async = false,
                           .maxFileBytes = kCap,
                           .maxFiles = 3};
    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(Log::Configure(config), "");
        const int lines = run == 1 ? 300 : 5;
        for (int i = 0; i < lines; ++i) Log::Info("[Run {}] line {:04}", run, i);
        Log::Flush();
    }

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        names.push_back(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), kCap) << entry.path();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"run.1.log", "run.2.log", "run.log"}));
    // This run starts a file of its own; the end of the previous one is kept.
    const std::string current = Read(path);
    EXPECT_NE(current.find("[Run 2] line 0000"), std::string::npos);
    EXPECT_EQ(current.find("[Run 1]"), std::string::npos);
    EXPECT_NE(Read(folder_ / "sub" / "run.1.log").find("[Run 1] line 0299"), std::string::npos);
}

TEST_F(LogFile, UnusableFileIsAnErrorAndTheLogGoesOn) {
    const fs::path fifo = folder_ / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path notAFolder = folder_ / "plain";
    std::ofstream(notAFolder) << "x";
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {folder_.string(), "Is a directory"},
        {"/proc/teleop-log-test.log", ""},
        {(notAFolder / "x.log").string(), "Not a directory"},
        {fifo.string(), "not a regular file"},  // opening it would wait for a reader
    };
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = true, .sink = sink}), "");
    for (const Case& c : cases) {
        const std::string problem =
            Log::Configure({.filePath = c.path, .mirrorToStderr = false, .async = true});
        EXPECT_TRUE(problem.starts_with(c.path + ": ")) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
    // The earlier log is still in place.
    Log::Info("[Test] still here");
    EXPECT_TRUE(sink->WaitFor("[Test] still here"));
}

}  // namespace
}  // namespace engine
