#include "engine/render/png_file.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "private_tmpfs.hpp"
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

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries{fs::directory_iterator(folder), fs::directory_iterator()};
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A write killed midway (here by the file size limit, as a crash would) leaves nothing under
// the name. What it left is removed by a later write in the folder once it is an hour old;
// a younger one may be another write in progress and stays, as does what only looks alike.
TEST(PngFile, AWriteKilledMidwayLeavesNoFileAndItsTemporaryGoesOnceStale) {
    const testing::TempFolder folder("png-file");
    const fs::path file = folder.path / "frozen.png";
    // Noise: its PNG is about as large as its pixels, well past the limit.
    std::vector<std::uint8_t> noise(64 * 64 * 4);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const auto killedMidway = [&] {
        ::prctl(PR_SET_DUMPABLE, 0);  // no core file
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit small{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        (void)WritePngFile(file, 64, 64, noise, PngRows::TopDown);
        std::_Exit(0);
    };
    EXPECT_EXIT(killedMidway(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    const std::vector<fs::path> left = Entries(folder.path);
    ASSERT_EQ(left.size(), 1u);
    const fs::path temporary = left.front();
    EXPECT_EQ(fs::file_size(temporary), 1024u);

    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    std::vector<fs::path> alike;
    for (const char* name : {"a.png.pngtmp-AbC12", "a.png.pngtmp-AbC1234", "a.png.pngtmp-AbC-12",
                             "a.png.tmp-AbC123", "old.png"}) {
        alike.push_back(folder.path / name);
        std::ofstream(alike.back()) << "x";
        fs::last_write_time(alike.back(), old);
    }
    alike.push_back(folder.path / "d.png.pngtmp-AbC123");  // a folder
    fs::create_directory(alike.back());
    fs::last_write_time(alike.back(), old);

    ASSERT_EQ(WritePngFile(folder.path / "next.png", 3, 2, Pattern(), PngRows::TopDown), "");
    EXPECT_TRUE(fs::exists(temporary));
    fs::last_write_time(temporary, old);
    ASSERT_EQ(WritePngFile(folder.path / "last.png", 3, 2, Pattern(), PngRows::TopDown), "");
    EXPECT_FALSE(fs::exists(temporary));
    for (const fs::path& kept : alike) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_EQ(Entries(folder.path).size(), alike.size() + 2);
}

// A disk that fills up during the write: the reason is the system's, and neither the name
// nor a temporary is left.
TEST(PngFile, AFullDiskNamesItsReasonAndLeavesNothing) {
    const testing::TempFolder folder("png-full");
    const fs::path disk = folder.path / "disk";
    std::string why;
    std::vector<fs::path> left;
    // In a thread of its own: the mount is seen by that thread only.
    std::thread([&] {
        if (const std::string problem = teleop::testing::MountPrivateTmpfs(disk, "size=16k");
            !problem.empty()) {
            why = "skip: " + problem;
            return;
        }
        std::vector<std::uint8_t> noise(128 * 128 * 4);
        std::uint32_t state = 7;
        for (std::uint8_t& byte : noise) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        why = WritePngFile(disk / "full.png", 128, 128, noise, PngRows::TopDown);
        left = Entries(disk);
        ::umount2(disk.c_str(), MNT_DETACH);
    }).join();
    if (why.starts_with("skip: ")) GTEST_SKIP() << "needs root to mount a tmpfs: " << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace engine
