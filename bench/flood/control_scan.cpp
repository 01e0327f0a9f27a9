#include "flood/control_scan.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "engine/io/log_limits.hpp"

namespace flood {
namespace {

std::string Escaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += c;
        } else {
            text += fmt::format("\\x{:02X}", b);
        }
    }
    return text;
}

bool Bidi(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void ScanText(std::string_view data, std::string_view where, ControlScan& scan) {
    scan.bytes += data.size();
    for (std::size_t i = 0; i < data.size();) {
        const auto b = static_cast<unsigned char>(data[i]);
        std::size_t length = 1;
        const char* kind = nullptr;
        if (b < 0x80) {
            if ((b < 0x20 && b != '\n') || b == 0x7F) {
                ++scan.raw;
                kind = "control";
            }
        } else if (const std::size_t valid = engine::Utf8SequenceLength(data, i); valid > 0) {
            length = valid;
            const char32_t point = engine::Utf8CodePoint(data.substr(i, length));
            if (point <= 0x9F) {
                ++scan.raw;
                kind = "control";
            } else if (Bidi(point)) {
                ++scan.bidi;
                kind = "bidirectional control";
            } else if (point == 0x2028 || point == 0x2029) {
                ++scan.separators;
                kind = "line separator";
            }
        } else {
            ++scan.invalid;
            kind = "not UTF-8";
            if (b <= 0x9F) ++scan.raw;
        }
        if (kind != nullptr && scan.first.empty()) {
            const std::size_t from = i >= 24 ? i - 24 : 0;
            scan.first = fmt::format("{} at byte {} ({}): \"{}\"", where, i, kind,
                                     Escaped(data.substr(from, 48)));
        }
        i += length;
    }
}

std::string ReadLogFile(const std::filesystem::path& path) {
    if (path.extension() != ".gz") {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string data;
    gzFile in = ::gzopen(path.c_str(), "rb");
    if (in == nullptr) return data;
    char chunk[1 << 16];
    for (int n; (n = ::gzread(in, chunk, sizeof chunk)) > 0;)
        data.append(chunk, static_cast<std::size_t>(n));
    ::gzclose(in);
    return data;
}

void ScanForControls(const std::filesystem::path& path, ControlScan& scan) {
    ScanText(ReadLogFile(path), path.string(), scan);
}

}  // namespace flood
