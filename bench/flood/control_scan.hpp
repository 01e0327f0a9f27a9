#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace flood {

// Raw control bytes in what the app wrote: C0 but the newline that ends a line, DEL,
// U+0080-U+009F as UTF-8, and bytes 0x80-0x9F outside any valid UTF-8 sequence. Any
// other UTF-8 (the panels' captions among it) and stray bytes above 0x9F are text.
struct ControlScan {
    std::uint64_t bytes = 0;
    std::uint64_t raw = 0;
    std::string first;  // where the first one is, with the bytes around it escaped
};

// Adds `data` to the scan; `where` names it in `first`.
void ScanText(std::string_view data, std::string_view where, ControlScan& scan);
// A log file's text, a compressed one (.gz) unpacked; empty when it cannot be read.
std::string ReadLogFile(const std::filesystem::path& path);
// The whole file (unpacked when compressed); a missing file adds nothing.
void ScanForControls(const std::filesystem::path& path, ControlScan& scan);

}  // namespace flood
