#include "engine/render/png_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/render/png_test_support.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// 3x2 pixels, each different, alpha included: rows 0 then 1 of the buffer.
std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 6; ++i) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(40 * i), static_cast<std::uint8_t>(255 - i),
                     static_cast<std::uint8_t>(i * i), static_cast<std::uint8_t>(255 - 50 * i)});
    }
    return rgba;
}

TEST(PngFile, WritesPixelsThatLibpngReadsBackInEitherRowOrder) {
    const testing::TempFolder folder("png-file");
    const std::vector<std::uint8_t> pixels = Pattern();
    for (PngRows rows : {PngRows::TopDown, PngRows::BottomUp}) {
        const fs::path file =
            folder.path / (rows == PngRows::TopDown ? "top-down.png" : "bottom-up.png");
        ASSERT_EQ(WritePngFile(file, 3, 2, pixels, rows), "");
        const testing::PngPixels read = testing::ReadPng(file);
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(read.width, 3);
        ASSERT_EQ(read.height, 2);
        for (int y = 0; y < 2; ++y) {
            // A bottom-up buffer holds the picture's lowest row first.
            const int sourceRow = rows == PngRows::TopDown ? y : 1 - y;
            for (int x = 0; x < 3; ++x) {
                const std::uint8_t* expected = pixels.data() + (sourceRow * 3 + x) * 4;
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(read.At(x, y)[c], expected[c]) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST(PngFile, RefusesPathsItMustNotWriteAndLeavesThemAsTheyWere) {
    const testing::TempFolder folder("png-file");
    const fs::path existing = folder.path / "taken.png";
    std::ofstream(existing) << "keep me";
    const fs::path plainFile = folder.path / "notes.txt";
    std::ofstream(plainFile) << "x";
    const fs::path dangling = folder.path / "link.png";
    fs::create_symlink(folder.path / "nowhere.png", dangling);
    const std::vector<std::uint8_t> pixels = Pattern();

    struct Case {
        fs::path path;
        int width;
        int height;
        std::size_t bytes;
        const char* reason;
    };
    const Case cases[] = {
        {existing, 3, 2, pixels.size(), "the file exists (nothing was overwritten)"},
        {folder.path, 3, 2, pixels.size(), "it is a folder (give a file name)"},
        {dangling, 3, 2, pixels.size(), "the file exists (nothing was overwritten)"},
        {folder.path / "missing" / "x.png", 3, 2, pixels.size(), "the folder does not exist"},
        {plainFile / "x.png", 3, 2, pixels.size(), "Not a directory"},
        {folder.path / "short.png", 3, 2, pixels.size() - 1, "the pixels do not match the size"},
        {folder.path / "empty.png", 0, 2, 0, "no image of 0x2 pixels"},
    };
    for (const Case& c : cases) {
        const std::string why = WritePngFile(c.path, c.width, c.height,
                                             std::span(pixels.data(), c.bytes), PngRows::TopDown);
        EXPECT_EQ(why, "cannot write " + c.path.string() + ": " + c.reason) << c.path;
    }
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_FALSE(fs::exists(folder.path / "nowhere.png"));  // not written through the link
    EXPECT_FALSE(fs::exists(folder.path / "short.png"));
    EXPECT_FALSE(fs::exists(folder.path / "empty.png"));

    // A folder without write permission (root writes anywhere: only for other users).
    if (::geteuid() != 0) {
        const fs::path locked = folder.path / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(WritePngFile(locked / "x.png", 3, 2, pixels, PngRows::TopDown),
                  "cannot write " + (locked / "x.png").string() + ": Permission denied");
        fs::permissions(locked, fs::perms::owner_all);
    }
}

}  // namespace
}  // namespace engine
