#include "engine/io/log_limits.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
        {"\xe0\n\xf0\x1b[2J", 200, "\\xe0\\n\\xf0\\x1b[2J", "\\xe0\\n\\xf0\\x1b[2J"},
        // The backslash is escaped too: a peer's literal "\n" is no newline in the log.
        {"a\\nb", 200, "a\\\\nb", "a\\\\nb"},
        {"\\", 1, "\\\\", "\\\\"},
        // A quote cannot end a field the log line quotes; the console shows it as it is.
        {"x\" on port 1 from 10.9.9.9: ok \"y", 200, "x\\\" on port 1 from 10.9.9.9: ok \\\"y",
         "x\" on port 1 from 10.9.9.9: ok \"y"},
        {"\\\"", 200, "\\\\\\\"", "\\\\\""},
        // C1 controls: the code points (U+009B is a CSI) and lone bytes.
        {"\xc2\x9b"
         "2J",
         200, "\\u009b2J", "\\u009b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", 200, "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"\x9b"
         "2J\x80",
         200, "\\x9b2J\\x80", "\\x9b2J\\x80"},
        // Every byte outside a well-formed sequence: the line stays UTF-8.
        {"\xa0\xbf\xc0\xc1\xf5\xfe\xff", 200, "\\xa0\\xbf\\xc0\\xc1\\xf5\\xfe\\xff",
         "\\xa0\\xbf\\xc0\\xc1\\xf5\\xfe\\xff"},
        {"ok\xc3", 200, "ok\\xc3", "ok\\xc3"},
        // A lead byte whose sequence breaks off stands alone, as does its C1 byte.
        {"\xe6\x9b", 200, "\\xe6\\x9b", "\\xe6\\x9b"},
        // Over-long forms, surrogates and code points past U+10FFFF are no sequence.
        {"\xc1\x9b", 200, "\\xc1\\x9b", "\\xc1\\x9b"},
        {"\xe0\x82\x9b", 200, "\\xe0\\x82\\x9b", "\\xe0\\x82\\x9b"},
        {"\xed\xa0\x80", 200, "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", 200, "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        // Well-formed sequences whose later bytes lie in 80..9F are kept (曛 is E6 9B 9B).
        {"\xe6\x9b\x9b\xf0\x9f\x98\x80", 200, "\xe6\x9b\x9b\xf0\x9f\x98\x80",
         "\xe6\x9b\x9b\xf0\x9f\x98\x80"},
        // A name with U+202E would show the rest of the line reversed.
        {"robot\xe2\x80\xae"
         "1-tobor",
         200, "robot\\u202e1-tobor", "robot\\u202e1-tobor"},
        // Every bidirectional control, then the line and paragraph separators.
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", 200,
         "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d",
         "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xe2\x80\xa8\xe2\x80\xa9", 200,
         "\\u2066\\u2067\\u2068\\u2069\\u2028\\u2029",
         "\\u2066\\u2067\\u2068\\u2069\\u2028\\u2029"},
        // Their neighbours are text: U+2027, U+202F, U+206A, the joiner U+200D.
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa\xe2\x80\x8d", 200,
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa\xe2\x80\x8d",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa\xe2\x80\x8d"},
        // An escape counts as the one character it stands for.
        {"\xc2\x9b\x9b\\x", 3, "\\u009b\\x9b\\\\…(5 bytes)", "\\u009b\\x9b\\\\…"},
        {"\xff\xe2\x80\xae\"\"", 3, "\\xff\\u202e\\\"…(6 bytes)", "\\xff\\u202e\"…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteBounded(c.text, c.max), c.quoted) << c.text;
        EXPECT_EQ(CutText(c.text, c.max), c.cut) << c.text;
        if (c.max >= c.text.size()) {
            EXPECT_EQ(EscapeControl(c.text), c.cut) << c.text;
        }
    }
    EXPECT_EQ(QuoteBounded(std::string(60000, 'x')).size(),
              200 + std::string("…(60000 bytes)").size());
    // The console's quoted values: a robot's quote stays inside the field.
    EXPECT_EQ(CutQuoted("say \"hi\"\x1b", 60), "\"say \\\"hi\\\"\\x1b\"");
    EXPECT_EQ(CutQuoted("abcdef", 3), "\"abc…\"");
}

// Code points of `text` when it is well-formed UTF-8: shortest forms, no surrogates, at
// most U+10FFFF (checked by value, apart from the byte ranges the code under test uses).
std::optional<std::vector<char32_t>> StrictUtf8(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t point = lead;
        char32_t least = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                length = 2, point = lead & 0x1F, least = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3, point = lead & 0x0F, least = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4, point = lead & 0x07, least = 0x10000;
            } else {
                return std::nullopt;
            }
        }
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = point << 6 | (next & 0x3F);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

std::string Utf8Of(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// The text an escaped one stands for, or nothing when it holds what no escaping writes:
// an unknown escape, or in a quoted field a bare quote.
std::optional<std::string> Unescape(std::string_view text, bool quoted) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && quoted) return std::nullopt;
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        const auto hex = [&](std::size_t digits) -> std::optional<unsigned> {
            unsigned value = 0;
            if (text.size() - i - 1 < digits) return std::nullopt;
            const char* from = text.data() + i + 1;
            const auto [end, error] = std::from_chars(from, from + digits, value, 16);
            if (error != std::errc{} || end != from + digits) return std::nullopt;
            i += digits;
            return value;
        };
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '"':
                if (!quoted) return std::nullopt;
                out += '"';
                break;
            case 'x':
                if (const auto byte = hex(2)) {
                    out += static_cast<char>(*byte);
                    break;
                }
                return std::nullopt;
            case 'u':
                if (const auto point = hex(4)) {
                    out += Utf8Of(*point);
                    break;
                }
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }
    return out;
}

bool ActsOnTheLine(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029;
}

// Random bytes, rich in what is tricky: whatever a peer sends, the line is strict UTF-8
// with no control, bidirectional control or line separator in it, and it reads back as
// exactly what was sent, so no two texts come out alike.
TEST(LogLimits, AnyBytesComeOutStrictUtf8AndReadBackAsSent) {
    const std::string pieces[] = {"\"",           "\\",
                                  "\\\"",         "\\x41",
                                  "\\u202e",      "x",
                                  "\xe2\x80\xae", "\xe2\x80\xa8",
                                  "\xe2\x81\xa6", "\xd8\x9c",
                                  "\xc2\x9b",     "\xc2\xa0",
                                  "\xe6\x9b\x9b", "\xf0\x9f\x98\x80",
                                  "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    std::mt19937 random(20270103);
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) * 2 - 1);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = count(random); n > 0; --n) {
            const std::size_t k = piece(random);
            text +=
                k < std::size(pieces) ? pieces[k] : std::string(1, static_cast<char>(byte(random)));
        }
        const std::string quoted = QuoteBounded(text, text.size());
        const std::string bare = EscapeControl(text);
        const std::string cut = CutText(text, 7);
        for (const std::string* out : {&quoted, &bare, &cut}) {
            const auto points = StrictUtf8(*out);
            ASSERT_TRUE(points) << *out;
            for (const char32_t c : *points) ASSERT_FALSE(ActsOnTheLine(c)) << *out;
        }
        ASSERT_EQ(Unescape(quoted, true), text) << quoted;
        ASSERT_EQ(Unescape(bare, false), text) << bare;
    }
}

// Texts that a careless escaping would write alike: within a line that quotes two fields
// (a peer's quote must not end the first), and as console text.
TEST(LogLimits, TrickyPairsStayApart) {
    using Fields = std::pair<std::string, std::string>;
    const auto line = [](const Fields& f) {
        return "path \"" + QuoteBounded(f.first) + "\" from \"" + QuoteBounded(f.second) + "\"";
    };
    const std::pair<Fields, Fields> lines[] = {
        {{"x\" from \"10.9.9.9", "10.0.0.5"}, {"x", "10.9.9.9\" from \"10.0.0.5"}},
        {{"\" from \"", ""}, {"", "\" from \""}},
    };
    for (const auto& [a, b] : lines) EXPECT_NE(line(a), line(b)) << line(a);
    const std::pair<std::string, std::string> texts[] = {
        {"\"", "\\\""},
        {"\\\"", "\\\\\""},
        {"\n", "\\n"},
        {"\\x41", "A"},
        {"\x9b", "\xc2\x9b"},
        {"\xc2\x9b", "\\u009b"},
        {"\xe2\x80\xae", "\\u202e"},
        {"\xff", "\\xff"},
        {"\xc3\xbf", "\xff"},
        {"\xe2\x80\xa8", "\\u2028"},
    };
    for (const auto& [a, b] : texts) {
        EXPECT_NE(QuoteBounded(a), QuoteBounded(b)) << a << " / " << b;
        EXPECT_NE(EscapeControl(a), EscapeControl(b)) << a << " / " << b;
    }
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
