/*
 * Gives PNG tests a temporary folder that lives as long as its object, and a reader that turns a
 * file into pixels to compare. The reader reports libpng's failures as text, so check that `error`
 * is empty before asking for a pixel.
 */
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine::testing {

// A fresh folder of the test's own for the files it writes, removed with them at the end.
struct TempFolder {
    explicit TempFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp replaces the X's in place, so `path` can be taken from `pattern` only
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // A folder left without write permission could not be emptied. The error_code overloads
        // report failures without throwing out of the destructor.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

// A PNG file read back with libpng as RGBA32, top row first.
struct PngPixels {
    std::string error;  // empty: read
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Does no bounds check. With a width of 3, pixel (2, 1) starts at byte (1 * 3 + 2) * 4 = 20.
    const std::uint8_t* At(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                                 4;
    }
};

inline PngPixels ReadPng(const std::filesystem::path& path) {
    PngPixels pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        pixels.error = image.message;
        return pixels;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    pixels.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr) == 0) {
        pixels.error = image.message;
    }
    png_image_free(&image);
    return pixels;
}

}  // namespace engine::testing
