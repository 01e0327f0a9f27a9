#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace engine {

enum class PngRows { TopDown, BottomUp };

// Writes RGBA32 pixels (4 bytes each, `rows` giving their order) as a new PNG file.
// An existing file is never replaced: the path must not exist yet. A file left half
// written by a failure is removed. Returns an empty string on success, else why (for the
// operator: the path and the reason).
std::string WritePngFile(const std::filesystem::path& path, int width, int height,
                         std::span<const std::uint8_t> rgba, PngRows rows);

}  // namespace engine
