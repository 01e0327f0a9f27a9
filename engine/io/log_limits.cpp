#include "engine/io/log_limits.hpp"

#include <fmt/format.h>

#include <vector>

#include "engine/io/log.hpp"

namespace engine {

namespace {

constexpr std::string_view kEllipsis = "…";

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes, so a
// broken sequence never swallows what follows).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

void AppendEscaped(std::string& out, unsigned char c) {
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
        default:
            out += fmt::format("\\x{:02x}", c);
    }
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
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
        // Only continuation bytes join a sequence: a control byte after a stray lead
        // byte is still escaped.
        const std::size_t expected = std::min(SequenceLength(c), text.size() - i);
        std::size_t length = 1;
        while (length < expected && IsContinuation(static_cast<unsigned char>(text[i + length])))
            ++length;
        if (length == 1 && IsControl(c)) {
            AppendEscaped(out, c);
        } else {
            out.append(text, i, length);
        }
        i += length;
        ++chars;
    }
    return out;
}

}  // namespace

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
    std::size_t report = 0;
    std::string reportKey;
    bool allowed = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        auto it = windows_.find(std::string(key));
        if (it == windows_.end()) {
            // A full table folds new senders into one shared bucket.
            const std::string bucket = windows_.size() < maxKeys_ ? std::string(key) : "*";
            it = windows_.try_emplace(bucket, Window{now, 0, 0}).first;
        }
        Window& window = it->second;
        if (now - window.start >= std::chrono::seconds(1)) {
            report = window.suppressed;
            reportKey = it->first;
            window = Window{now, 0, 0};
        }
        if (window.written < linesPerSecond_) {
            ++window.written;
            allowed = true;
        } else {
            ++window.suppressed;
        }
    }
    if (report > 0) ReportSuppressed(reportKey, report);
    return allowed;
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

void LogRateLimiter::ReportSuppressed(std::string_view key, std::size_t count) const {
    if (key.empty()) {
        Log::Warning("{}: {} {} similar lines suppressed", name_, kEllipsis, count);
    } else {
        Log::Warning("{} ({}): {} {} similar lines suppressed", name_, QuoteBounded(key, 64),
                     kEllipsis, count);
    }
}

}  // namespace engine
