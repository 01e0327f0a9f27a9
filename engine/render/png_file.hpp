#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace engine {

enum class PngRows { TopDown, BottomUp };

// Writes RGBA32 pixels (4 bytes each, `rows` giving their order) as a new PNG file.
// An existing file is never replaced: the path must not exist yet, nor when the file is
// done. It is written beside the path under a temporary name ("<name>.pngtmp-XXXXXX")
// and renamed when whole, so the path holds the whole file or nothing, also after a
// kill or a disk that stopped answering; such temporaries over an hour old in the folder
// are removed by the next write there. Returns an empty string on success, else why (for
// the operator: the path and the reason).
std::string WritePngFile(const std::filesystem::path& path, int width, int height,
                         std::span<const std::uint8_t> rgba, PngRows rows);

}  // namespace engine
