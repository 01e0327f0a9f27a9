/*
 * Logs through Log while a LogCapture is alive and reads the recorded lines back, first from one
 * thread to check formatting and levels, then from four threads at once to check that no line is
 * lost.
 */
#include "engine/io/log.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(Log, CaptureRecordsExactLinesWithTheirLevels) {
    LogCapture capture;
    Log::Info("[Tag] Sent {0} bytes, ID: {1}", 12, 7);
    Log::Warning("plain warning");
    Log::Error("[Tag] flag {}", BoolText(false));

    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(capture.Has(LogLevel::Info, "[Tag] Sent 12 bytes, ID: 7"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "plain warning"));
    EXPECT_TRUE(capture.Has(LogLevel::Error, "[Tag] flag False"));
    EXPECT_FALSE(capture.Has(LogLevel::Info, "plain warning"));
}

TEST(Log, LinesFromManyThreadsAreAllKept) {
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) Log::Info("[T] line {}", i);
        });
    // Joining first makes sure that all 4 * 500 = 2000 lines are logged before the count.
    for (auto& t : threads) t.join();
    EXPECT_EQ(capture.Count("[T] line "), 2000u);
}

}  // namespace
}  // namespace engine
