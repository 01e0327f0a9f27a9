/*
 * Turns untrusted text into bounded, single-line UTF-8 for the log, and limits how many lines each
 * key may log per second. The text functions share one routine that walks the input character by
 * character, escapes what could break the line or steer a terminal, and stops at a character
 * limit; they differ in quoting and in how they mark a cut. The limiter keeps a window of counts
 * per key behind a mutex, collects the suppressed counts while locked and logs them after
 * unlocking. Keys it reports pass through the same escaping.
 */
#include "engine/io/log_limits.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "engine/io/log.hpp"

namespace engine {

namespace {

constexpr std::string_view kEllipsis = "…";

// Bytes without a short form become two hex digits, zero-padded: 0x1B gives \x1b and 0x07 gives
// \x07.
void AppendEscapedByte(std::string& out, unsigned char c) {
    switch (c) {
        case '\0':
            out += "\\0";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '"':
            out += "\\\"";
            return;
        default:
            out += fmt::format("\\x{:02x}", c);
    }
}

// ASCII that may not stand for itself: C0, DEL, the backslash (so a peer's literal "\n"
// cannot pass for an escape) and, in a quoted field, the quote that would end it.
bool NeedsEscape(unsigned char c, bool quoted) {
    return c < 0x20 || c == 0x7F || c == '\\' || (quoted && c == '"');
}

// Code points that act on the terminal or the line rather than show: the C1 controls
// (U+009B is a CSI), the bidirectional controls, which reorder the rest of the line (a
// name with U+202E reads backwards), and the line and paragraph separators.
bool EscapedCodePoint(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029;
}

// Escapes and cuts; `cut` tells whether characters were left out.
std::string EscapeAndCut(std::string_view text, std::size_t maxChars, bool quoted, bool& cut) {
    std::string out;
    // Four bytes is the longest UTF-8 character. This is only a first guess, since escapes can
    // make the output longer.
    out.reserve(std::min(text.size(), maxChars * 4) + 8);
    std::size_t chars = 0;
    std::size_t i = 0;
    cut = false;
    while (i < text.size()) {
        // Tested only while input remains, so a text of exactly maxChars characters is not marked
        // as cut.
        if (chars == maxChars) {
            cut = true;
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (NeedsEscape(c, quoted)) {
                AppendEscapedByte(out, c);
            } else {
                out += text[i];
            }
            i += 1;
        } else if (const std::size_t length = Utf8SequenceLength(text, i); length == 0) {
            // A byte that is part of no well-formed sequence: the line stays UTF-8.
            AppendEscapedByte(out, c);
            i += 1;
        } else if (const char32_t point = Utf8CodePoint(text.substr(i, length));
                   EscapedCodePoint(point)) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(point));
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
        ++chars;
    }
    return out;
}

}  // namespace

// Returns the length, 2 to 4, of the well-formed multi-byte sequence at `i`, or 0 for anything
// else, ASCII included. `i` must be inside the text. Leads C0, C1 and F5 upwards never occur in
// valid UTF-8.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range; later bytes are 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrower second-byte ranges shut out overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the continuation bytes are read, or a sequence cut off by the end of the
    // text would be read past it.
    if (text.size() - i < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    }
    return length;
}

// Expects a whole sequence of 2 to 4 bytes already checked by Utf8SequenceLength. The shift leaves
// the lead's payload bits: 0x1F, 0x0F or 0x07. E2 80 AE goes 0x2, 0x80, 0x202E.
char32_t Utf8CodePoint(std::string_view sequence) {
    char32_t point = static_cast<unsigned char>(sequence[0]) & (0x7F >> sequence.size());
    for (std::size_t k = 1; k < sequence.size(); ++k)
        point = point << 6 | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    return point;
}

// Never cuts: a character takes at least one byte, so the byte count is a limit that cannot be
// passed.
std::string EscapeControl(std::string_view text) {
    bool cut = false;
    return EscapeAndCut(text, text.size(), false, cut);
}

std::string CutText(std::string_view text, std::size_t maxChars) {
    bool cut = false;
    std::string out = EscapeAndCut(text, maxChars, false, cut);
    // The ellipsis comes on top of maxChars, so a cut text shows one character more.
    if (cut) out += kEllipsis;
    return out;
}

std::string CutQuoted(std::string_view text, std::size_t maxChars) {
    bool cut = false;
    std::string out = "\"" + EscapeAndCut(text, maxChars, true, cut);
    // Goes inside the closing quote, so the field still ends with one.
    if (cut) out += kEllipsis;
    return out + "\"";
}

// Escapes quotes but adds none around the text. The size given after a cut is that of the whole
// raw input: "abcdef" with a limit of 3 gives abc…(6 bytes).
std::string QuoteBounded(std::string_view text, std::size_t maxChars) {
    bool cut = false;
    std::string out = EscapeAndCut(text, maxChars, true, cut);
    if (cut) out += fmt::format("{}({} bytes)", kEllipsis, text.size());
    return out;
}

LogRateLimiter::LogRateLimiter(std::string name, int linesPerSecond, std::size_t maxKeys,
                               Clock clock)
    : name_(std::move(name)),
      linesPerSecond_(linesPerSecond),
      maxKeys_(maxKeys == 0 ? 1 : maxKeys),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

LogRateLimiter::~LogRateLimiter() {
    Flush();
}

// Returns whether the caller may log its line now. With 5 lines per second, 8 quick lines give 5
// allowed and 3 suppressed; the key's next line a second or more after the window began reports
// the 3 and is allowed itself.
bool LogRateLimiter::Allow(std::string_view key) {
    std::vector<std::pair<std::string, std::size_t>> reports;
    bool allowed = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        // At most once a window: the sweep walks the whole (bounded) table.
        if (!swept_ || now - lastSweep_ >= kIdleAfter) {
            // Done before the lookup, so idle keys free their places for a new one and no iterator
            // in use is erased.
            ForgetIdle(now, reports);
            lastSweep_ = now;
            swept_ = true;
        }
        auto it = windows_.find(key);
        if (it == windows_.end()) {
            // A full table folds new senders into one shared bucket.
            const std::string bucket = windows_.size() < maxKeys_ ? std::string(key) : "*";
            // When the shared bucket exists already, try_emplace returns it with its counts
            // untouched.
            it = windows_.try_emplace(bucket, Window{now, now, 0, 0}).first;
        }
        Window& window = it->second;
        // Refreshed by suppressed lines too, so a key that keeps sending is never forgotten as
        // idle.
        window.lastSeen = now;
        if (now - window.start >= std::chrono::seconds(1)) {
            // The count must be taken before the next statement resets the window.
            if (window.suppressed > 0) reports.emplace_back(it->first, window.suppressed);
            window = Window{now, now, 0, 0};
        }
        if (window.written < linesPerSecond_) {
            ++window.written;
            allowed = true;
        } else {
            ++window.suppressed;
        }
    }
    // Logged after the lock is released, so a log call that led back here would not block on its
    // own mutex.
    for (const auto& [reportKey, count] : reports) ReportSuppressed(reportKey, count);
    return allowed;
}

// The caller holds mutex_. Counts of erased keys go into `reports` for the caller to log once it
// has unlocked.
void LogRateLimiter::ForgetIdle(std::chrono::steady_clock::time_point now,
                                std::vector<std::pair<std::string, std::size_t>>& reports) {
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now - it->second.lastSeen < kIdleAfter) {
            ++it;
            continue;
        }
        if (it->second.suppressed > 0) reports.emplace_back(it->first, it->second.suppressed);
        it = windows_.erase(it);
    }
}

// Can be one above maxKeys_, because the shared bucket is added to a table that is already full.
std::size_t LogRateLimiter::KeyCount() const {
    std::lock_guard lock(mutex_);
    return windows_.size();
}

void LogRateLimiter::Flush() {
    std::vector<std::pair<std::string, std::size_t>> pending;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, window] : windows_) {
            if (window.suppressed > 0) pending.emplace_back(key, window.suppressed);
            // Only the suppressed count is cleared; `written` and `start` stay, so a flush gives
            // no key a fresh allowance.
            window.suppressed = 0;
        }
    }
    for (const auto& [key, count] : pending) ReportSuppressed(key, count);
}

// Adapts a source of seconds to the limiter's clock: 1.5 becomes the point 1.5 s after the epoch.
// If the source runs backwards, windows stay open until it catches up.
LogRateLimiter::Clock SecondsClock(std::function<double()> seconds) {
    return [seconds = std::move(seconds)] {
        const std::chrono::duration<double> since(seconds());
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
    };
}

// Must run without mutex_ held. It logs directly, not through Allow, so a report is never
// suppressed by this limiter.
void LogRateLimiter::ReportSuppressed(std::string_view key, std::size_t count) const {
    if (key.empty()) {
        Log::Warning("{}: {} {} similar lines suppressed", name_, kEllipsis, count);
    } else {
        Log::Warning("{} ({}): {} {} similar lines suppressed", name_, QuoteBounded(key, 64),
                     kEllipsis, count);
    }
}

}  // namespace engine
