// The flood harness's verdict rests on this scan: a raw control byte it misses would
// pass a log that can drive a terminal, and UTF-8 text it flags would fail a clean one.
#include "flood/control_scan.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>

namespace flood {
namespace {

TEST(ControlScan, CountsEveryRawControlAndNothingElse) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t raw;
    };
    const Case cases[] = {
        {"lines of plain text", "2027-01-01 12:00:00.000 [1] info a\nnext line\n", 0},
        {"captions and escapes as text", "\xE8\xBF\x94\xE5\x9B\x9E \\x1b[2J \xF0\x9F\x98\x80\n", 0},
        {"U+00A0 and U+FFFD", "\xC2\xA0\xEF\xBF\xBD", 0},
        {"stray bytes above 0x9F", "\xA0\xBF\xFF\xC0\xC1", 0},
        {"every C0 but the newline", std::string("\0\t\r\x1B\x01\x1F", 6), 6},
        {"DEL",
         "a\x7F"
         "b",
         1},
        {"U+0080, U+009B (CSI), U+009F",
         "\xC2\x80\xC2\x9B"
         "31m\xC2\x9F",
         3},
        {"lone 0x80, 0x9B, 0x9F", "x\x80\x9B\x9Fy", 3},
        {"a cut sequence leaves its C1 byte lone", "\xE2\x9B", 1},
        {"an overlong form is no sequence", "\xE0\x80\x80", 2},
        {"a truncated sequence at the end", "ok\xC2", 0},
    };
    for (const Case& c : cases) {
        ControlScan scan;
        ScanText(c.text, "text", scan);
        EXPECT_EQ(scan.raw, c.raw) << c.name;
        EXPECT_EQ(scan.bytes, c.text.size()) << c.name;
        EXPECT_EQ(scan.first.empty(), c.raw == 0) << c.name;
    }
}

TEST(ControlScan, NamesTheFirstOneEscapedAndAddsUpAcrossTexts) {
    ControlScan scan;
    ScanText("clean\n", "a.log", scan);
    ScanText("mode follow\x1B[2J\n", "b.log", scan);
    ScanText("\x7F", "c.log", scan);
    EXPECT_EQ(scan.bytes, 6u + 16u + 1u);
    EXPECT_EQ(scan.raw, 2u);
    EXPECT_EQ(scan.first, "b.log at byte 11: \"mode follow\\x1B[2J\\x0A\"");
}

// The log compresses the files a run has finished: the scan reads them unpacked.
TEST(ControlScan, ReadsACompressedLogFileUnpacked) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("control-scan-" + std::to_string(::getpid()) + ".log.gz");
    const std::string text = "line one\nforged\x1B[2J line\n";
    gzFile out = ::gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(::gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    ASSERT_EQ(::gzclose(out), Z_OK);
    EXPECT_EQ(ReadLogFile(path), text);
    ControlScan scan;
    ScanForControls(path, scan);
    EXPECT_EQ(scan.bytes, text.size());
    EXPECT_EQ(scan.raw, 1u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace flood
