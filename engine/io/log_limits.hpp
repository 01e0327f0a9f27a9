#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

// Outside text made safe for one line of a log or a terminal: control characters
// (C0, DEL) become escapes (\0, \n, \r, \t, \xHH), so a peer can neither forge
// lines nor drive the terminal. Other bytes are kept as they are.
std::string EscapeControl(std::string_view text);

// Escaped text cut after `maxChars` characters (UTF-8 code points) with "…".
std::string CutText(std::string_view text, std::size_t maxChars);

// Outside text for a log line: escaped, at most `maxChars` characters, and when cut
// followed by "…(N bytes)" with the whole text's size.
std::string QuoteBounded(std::string_view text, std::size_t maxChars = 200);

// Bounds the lines that network input causes: per key (a sender) at most
// `linesPerSecond` lines in each one-second window. When a window with suppressed lines
// has ended, the next call for that key (or Flush) writes one warning
// "<name>: … N similar lines suppressed" first. Keys beyond `maxKeys` share one
// bucket, so spoofed senders cannot grow the table. Thread-safe.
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

  private:
    struct Window {
        std::chrono::steady_clock::time_point start{};
        int written = 0;
        std::size_t suppressed = 0;
    };
    void ReportSuppressed(std::string_view key, std::size_t count) const;

    std::string name_;
    int linesPerSecond_;
    std::size_t maxKeys_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
};

}  // namespace engine
