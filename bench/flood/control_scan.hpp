#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace flood {

// What in the app's output could drive or garble a terminal, or break a line's reading:
// raw control bytes (C0 but the newline that ends a line, DEL, U+0080-U+009F as UTF-8 and
// bytes 0x80-0x9F outside any valid UTF-8 sequence), bytes outside any well-formed UTF-8
// sequence (a lone 0x80-0x9F counts here too), the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the separators U+2028, U+2029. Any
// other UTF-8 (the panels' captions among it) is text.
struct ControlScan {
    std::uint64_t bytes = 0;
    std::uint64_t raw = 0;
    std::uint64_t invalid = 0;
    std::uint64_t bidi = 0;
    std::uint64_t separators = 0;
    std::string first;  // where the first finding is and what, the bytes around it escaped

    bool Clean() const { return raw == 0 && invalid == 0 && bidi == 0 && separators == 0; }
};

// Adds `data` to the scan; `where` names it in `first`.
void ScanText(std::string_view data, std::string_view where, ControlScan& scan);
// A log file's text, a compressed one (.gz) unpacked; empty when it cannot be read.
std::string ReadLogFile(const std::filesystem::path& path);
// The whole file (unpacked when compressed); a missing file adds nothing.
void ScanForControls(const std::filesystem::path& path, ControlScan& scan);

}  // namespace flood
