#include "engine/io/log_limits.hpp"

#include <fmt/format.h>

#include <vector>

#include "engine/io/log.hpp"

namespace engine {

namespace {

constexpr std::string_view kEllipsis = "…";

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
        default:
            out += fmt::format("\\x{:02x}", c);
    }
}

// Bytes that stand for themselves neither alone nor as ASCII: C0, DEL, the backslash
// (so a peer's literal "\n" cannot pass for an escape), and lone C1 bytes, which a
// terminal in 8-bit mode takes for controls.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && c <= 0x9F);
}

// Escapes and cuts; `cut` tells whether characters were left out.
std::string EscapeAndCut(std::string_view text, std::size_t maxChars, bool& cut) {
    std::string out;
    out.reserve(std::min(text.size(), maxChars * 4) + 8);
    std::size_t chars = 0;
    std::size_t i = 0;
    cut = false;
    while (i < text.size()) {
        if (chars == maxChars) {
            cut = true;
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(text, i);
        if (length <= 1) {
            // ASCII, or a byte that starts no sequence: kept unless it must be escaped.
            if (NeedsEscape(c)) {
                AppendEscapedByte(out, c);
            } else {
                out += text[i];
            }
            i += 1;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls (U+009B is a CSI).
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
        ++chars;
    }
    return out;
}

}  // namespace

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
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    }
    return length;
}

std::string EscapeControl(std::string_view text) {
    bool cut = false;
    return EscapeAndCut(text, text.size(), cut);
}

std::string CutText(std::string_view text, std::size_t maxChars) {
    bool cut = false;
    std::string out = EscapeAndCut(text, maxChars, cut);
    if (cut) out += kEllipsis;
    return out;
}

std::string QuoteBounded(std::string_view text, std::size_t maxChars) {
    bool cut = false;
    std::string out = EscapeAndCut(text, maxChars, cut);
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

bool LogRateLimiter::Allow(std::string_view key) {
    std::vector<std::pair<std::string, std::size_t>> reports;
    bool allowed = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        // At most once a window: the sweep walks the whole (bounded) table.
        if (!swept_ || now - lastSweep_ >= kIdleAfter) {
            ForgetIdle(now, reports);
            lastSweep_ = now;
            swept_ = true;
        }
        auto it = windows_.find(key);
        if (it == windows_.end()) {
            // A full table folds new senders into one shared bucket.
            const std::string bucket = windows_.size() < maxKeys_ ? std::string(key) : "*";
            it = windows_.try_emplace(bucket, Window{now, now, 0, 0}).first;
        }
        Window& window = it->second;
        window.lastSeen = now;
        if (now - window.start >= std::chrono::seconds(1)) {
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
    for (const auto& [reportKey, count] : reports) ReportSuppressed(reportKey, count);
    return allowed;
}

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
            window.suppressed = 0;
        }
    }
    for (const auto& [key, count] : pending) ReportSuppressed(key, count);
}

LogRateLimiter::Clock SecondsClock(std::function<double()> seconds) {
    return [seconds = std::move(seconds)] {
        const std::chrono::duration<double> since(seconds());
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
    };
}

void LogRateLimiter::ReportSuppressed(std::string_view key, std::size_t count) const {
    if (key.empty()) {
        Log::Warning("{}: {} {} similar lines suppressed", name_, kEllipsis, count);
    } else {
        Log::Warning("{} ({}): {} {} similar lines suppressed", name_, QuoteBounded(key, 64),
                     kEllipsis, count);
    }
}

}  // namespace engine
