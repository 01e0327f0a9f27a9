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

}  // namespace

void ScanText(std::string_view data, std::string_view where, ControlScan& scan) {
    scan.bytes += data.size();
    for (std::size_t i = 0; i < data.size();) {
        const auto b = static_cast<unsigned char>(data[i]);
        std::size_t length = 1;
        bool raw = false;
        if (b < 0x80) {
            raw = (b < 0x20 && b != '\n') || b == 0x7F;
        } else if (const std::size_t valid = engine::Utf8SequenceLength(data, i); valid > 0) {
            length = valid;
            raw = b == 0xC2 && static_cast<unsigned char>(data[i + 1]) <= 0x9F;
        } else {
            raw = b <= 0x9F;
        }
        if (raw && scan.raw++ == 0) {
            const std::size_t from = i >= 24 ? i - 24 : 0;
            scan.first =
                fmt::format("{} at byte {}: \"{}\"", where, i, Escaped(data.substr(from, 48)));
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
