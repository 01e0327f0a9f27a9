#include "engine/io/log_limits.hpp"

#include <gtest/gtest.h>

#include <chrono>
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
        // The backslash is escaped too: a peer's literal "\n" is no newline in the log.
        {"a\\nb", 200, "a\\\\nb", "a\\\\nb"},
        {"\\", 1, "\\\\", "\\\\"},
        // C1 controls: the code points (U+009B is a CSI) and lone bytes.
        {"\xc2\x9b"
         "2J",
         200, "\\u009b2J", "\\u009b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", 200, "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"\x9b"
         "2J\x80",
         200, "\\x9b2J\\x80", "\\x9b2J\\x80"},
        // A lead byte whose sequence breaks off leaves its C1 byte alone to be escaped.
        {"\xe6\x9b", 200, "\xe6\\x9b", "\xe6\\x9b"},
        // Over-long forms of U+009B are no sequence: their bytes stand alone.
        {"\xc1\x9b", 200, "\xc1\\x9b", "\xc1\\x9b"},
        {"\xe0\x82\x9b", 200, "\xe0\\x82\\x9b", "\xe0\\x82\\x9b"},
        // Well-formed sequences whose later bytes lie in 80..9F are kept (曛 is E6 9B 9B).
        {"\xe6\x9b\x9b", 200, "\xe6\x9b\x9b", "\xe6\x9b\x9b"},
        // An escape counts as the one character it stands for.
        {"\xc2\x9b\x9b\\x", 3, "\\u009b\\x9b\\\\…(5 bytes)", "\\u009b\\x9b\\\\…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteBounded(c.text, c.max), c.quoted) << c.text;
        EXPECT_EQ(CutText(c.text, c.max), c.cut) << c.text;
    }
    EXPECT_EQ(QuoteBounded(std::string(60000, 'x')).size(),
              200 + std::string("…(60000 bytes)").size());
}

// A manual clock counted in whole steps of 100 ms.
struct StepClock {
    int steps = 0;
    LogRateLimiter::Clock clock() {
        return [this] {
            return std::chrono::steady_clock::time_point{} + steps * std::chrono::milliseconds(100);
        };
    }
};

int AllowedOf(LogRateLimiter& limiter, const std::string& key, int calls) {
    int allowed = 0;
    for (int i = 0; i < calls; ++i) allowed += limiter.Allow(key) ? 1 : 0;
    return allowed;
}

TEST(LogLimits, RateLimiterWritesAFewLinesPerSenderAndCountsTheRest) {
    StepClock time;
    LogRateLimiter limiter("[Test]", 3, 2, time.clock());
    LogCapture capture;

    EXPECT_EQ(AllowedOf(limiter, "10.0.0.1", 10), 3);
    EXPECT_EQ(AllowedOf(limiter, "10.0.0.2", 10), 3);
    EXPECT_EQ(capture.Count("suppressed"), 0u);

    // Both stay busy; a full table folds new senders into one bucket.
    time.steps = 5;
    EXPECT_EQ(AllowedOf(limiter, "10.0.0.1", 1) + AllowedOf(limiter, "10.0.0.2", 1), 0);
    int others = 0;
    for (int i = 0; i < 10; ++i)
        others += AllowedOf(limiter, "10.0.0." + std::to_string(10 + i), 1);
    EXPECT_EQ(others, 3);
    EXPECT_EQ(limiter.KeyCount(), 3u);

    // The next window reports what the last one dropped, once per sender.
    time.steps = 10;
    EXPECT_TRUE(limiter.Allow("10.0.0.1"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (10.0.0.1): … 8 similar lines suppressed"));
    EXPECT_EQ(capture.Count("suppressed"), 1u);

    limiter.Flush();
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (10.0.0.2): … 8 similar lines suppressed"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (*): … 7 similar lines suppressed"));
}

// A flood from many spoofed senders must not leave a sender that comes later in the
// shared bucket for good: idle senders are forgotten, their counts written first.
TEST(LogLimits, RateLimiterForgetsIdleSendersAfterAFlood) {
    StepClock time;
    LogRateLimiter limiter("[Test]", 2, 3, time.clock());
    LogCapture capture;
    for (int i = 0; i < 10; ++i) AllowedOf(limiter, "spoof-" + std::to_string(i), 5);
    EXPECT_EQ(limiter.KeyCount(), 4u);  // three senders and the shared bucket

    // Still within the idle time: nobody is forgotten yet.
    time.steps = 9;
    EXPECT_EQ(AllowedOf(limiter, "robot", 1), 0);
    EXPECT_EQ(capture.Count("suppressed"), 0u);

    // A second after the flood, a real robot is heard among a new flood.
    time.steps = 19;
    EXPECT_TRUE(limiter.Allow("robot"));
    EXPECT_EQ(capture.Count(LogLevel::Warning, "similar lines suppressed"), 4u);
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (spoof-0): … 3 similar lines suppressed"));
    EXPECT_TRUE(capture.Has(LogLevel::Warning, "[Test] (*): … 34 similar lines suppressed"));
    for (int i = 0; i < 10; ++i) AllowedOf(limiter, "flood-" + std::to_string(i), 5);
    EXPECT_TRUE(limiter.Allow("robot"));
    EXPECT_FALSE(limiter.Allow("robot"));
    EXPECT_LE(limiter.KeyCount(), 4u);

    // Once the new flood is over too, only the sender that keeps talking is left.
    for (int step = 20; step <= 40; ++step) {
        time.steps = step;
        limiter.Allow("robot");
    }
    EXPECT_EQ(limiter.KeyCount(), 1u);
}

}  // namespace
}  // namespace engine
