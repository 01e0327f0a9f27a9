#include "flood/control_scan.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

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

// Length of the valid UTF-8 sequence at `i` (lead byte >= 0x80), 0 when there is none.
std::size_t Utf8Length(std::string_view data, std::size_t i) {
    const auto lead = static_cast<unsigned char>(data[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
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
    if (i + length > data.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(data[i + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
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
        } else if (const std::size_t valid = Utf8Length(data, i); valid > 0) {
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

void ScanForControls(const std::filesystem::path& path, ControlScan& scan) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScanText(data, path.string(), scan);
}

}  // namespace flood
