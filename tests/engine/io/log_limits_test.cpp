#include "engine/io/log_limits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/io/log.hpp"

namespace engine {
namespace {

TEST(LogLimits, OutsideTextIsEscapedAndCut) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string quoted;  // QuoteBounded
        std::string cut;     // CutText
    };
    const Case cases[] = {
        {"robot-1", 200, "robot-1", "robot-1"},
        {std::string("a\0b", 3), 200, "a\\0b", "a\\0b"},
        {"\x1b[2J\n", 200, "\\x1b[2J\\n", "\\x1b[2J\\n"},
        {"abcdef", 3, "abc…(6 bytes)", "abc…"},
        // Characters, not bytes: a cut never splits a code point.
        {"机器人一号", 2, "机器…(15 bytes)", "机器…"},
        {"abc", 3, "abc", "abc"},
        {"\x7f", 10, "\\x7f", "\\x7f"},
        // A stray lead byte takes no control byte with it.
        {"\xe0\n\xf0\x1b[2J", 200, "\xe0\\n\xf0\\x1b[2J", "\xe0\\n\xf0\\x1b[2J"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteBounded(c.text, c.max), c.quoted) << c.text;
        EXPECT_EQ(CutText(c.text, c.max), c.cut) << c.text;
    }
    EXPECT_EQ(QuoteBounded(std::string(60000, 'x')).size(),
              200 + std::string("…(60000 bytes)").size());
}

TEST(LogLimits, RateLimiterWritesAFewLinesPerSenderAndCountsTheRest) {
    auto now = std::chrono::steady_clock::time_point{};
    LogRateLimiter limiter("[Test]", 3, 2, [&] { return now; });
    LogCapture capture;

    int allowedA = 0;
    int allowedB = 0;
    for (int i = 0; i < 10; ++i) {
        allowedA += limiter.Allow("10.0.0.1") ? 1 : 0;
        allowedB += limiter.Allow("10.0.0.2") ? 1 : 0;
    }
    EXPECT_EQ(allowedA, 3);
    EXPECT_EQ(allowedB, 3);
    EXPECT_EQ(capture.Count("suppressed"), 0u);

    // The next window reports what the last one dropped, once per sender.
    now += std::chrono::milliseconds(1000);
    EXPECT_TRUE(limiter.Allow("10.0.0.1"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (10.0.0.1): … 7 similar lines suppressed"));
    EXPECT_EQ(capture.Count("suppressed"), 1u);

    // A full table folds new senders into one bucket.
    int others = 0;
    for (int i = 0; i < 10; ++i)
        others += limiter.Allow("10.0.0." + std::to_string(10 + i)) ? 1 : 0;
    EXPECT_EQ(others, 3);

    limiter.Flush();
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (10.0.0.2): … 7 similar lines suppressed"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (*): … 7 similar lines suppressed"));
}

}  // namespace
}  // namespace engine
