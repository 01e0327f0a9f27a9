#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

// Outside text made safe for one line of a log or a terminal, so a peer can neither forge
// lines nor drive or garble the terminal: the result is always well-formed UTF-8, and each
// escape decodes to the one input it came from. Escapes:
//   \\          the backslash itself, so a peer's literal "\n" cannot pass for an escape
//   \0 \n \r \t NUL, line feed, carriage return, tab
//   \xHH        other C0 controls and DEL, and every byte that is not part of a well-formed
//               UTF-8 sequence (a lone 0x80..0x9F is a C1 control to an 8-bit terminal)
//   \uHHHH      the C1 code points U+0080..U+009F (U+009B is a CSI), the bidirectional
//               controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which
//               reorder what follows on the line, and the separators U+2028, U+2029
// Other UTF-8 is kept as it is. A double quote is kept too, so that console text reads as
// written; QuoteBounded escapes it.
std::string EscapeControl(std::string_view text);

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no surrogates, at most
// U+10FFFF), or 0 when the byte there starts none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// The code point of one well-formed sequence (as Utf8SequenceLength measured it).
char32_t Utf8CodePoint(std::string_view sequence);

// Escaped text cut after `maxChars` characters (UTF-8 code points, a stray byte counting as
// one) with "…".
std::string CutText(std::string_view text, std::size_t maxChars);

// CutText between double quotes, with a quote inside escaped as \" so that it cannot end
// the field: for a terminal line that shows outside text as a quoted value.
std::string CutQuoted(std::string_view text, std::size_t maxChars);

// Outside text for a log line: escaped, with `"` as \" too, so that a field the line puts
// between double quotes ends only where the line ends it; at most `maxChars` characters,
// and when cut followed by "…(N bytes)" with the whole text's size.
std::string QuoteBounded(std::string_view text, std::size_t maxChars = 200);

// Bounds the lines that network input causes: per key (a sender) at most
// `linesPerSecond` lines in each one-second window. When a window with suppressed lines
// has ended, the next call for that key (or Flush) writes one warning
// "<name>: … N similar lines suppressed" first. Keys beyond `maxKeys` share one
// bucket, so spoofed senders cannot grow the table; a sender idle for a second is
// forgotten (its pending count written first), so one that comes after a flood of
// spoofed senders gets a bucket of its own again. Thread-safe.
class LogRateLimiter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LogRateLimiter(std::string name, int linesPerSecond = 20, std::size_t maxKeys = 256,
                            Clock clock = {});
    ~LogRateLimiter();
    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // True when a line for `key` may be written now.
    bool Allow(std::string_view key = {});
    // Writes the pending "suppressed" lines of every key.
    void Flush();
    // Senders in the table, the shared bucket included.
    std::size_t KeyCount() const;

    static constexpr std::chrono::seconds kIdleAfter{1};

  private:
    struct Window {
        std::chrono::steady_clock::time_point start{};
        std::chrono::steady_clock::time_point lastSeen{};
        int written = 0;
        std::size_t suppressed = 0;
    };
    // Heterogeneous lookup: a key is only copied when it joins the table.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    void ForgetIdle(std::chrono::steady_clock::time_point now,
                    std::vector<std::pair<std::string, std::size_t>>& reports);
    void ReportSuppressed(std::string_view key, std::size_t count) const;

    std::string name_;
    int linesPerSecond_;
    std::size_t maxKeys_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Window, KeyHash, std::equal_to<>> windows_;
    std::chrono::steady_clock::time_point lastSweep_{};
    bool swept_ = false;
};

// A limiter's clock read from a clock in seconds (a world's clock, manual under test).
LogRateLimiter::Clock SecondsClock(std::function<double()> seconds);

}  // namespace engine
