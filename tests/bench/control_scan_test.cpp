// The flood harness's verdict rests on this scan: a raw control byte, a byte that is not
// UTF-8 or a bidirectional control it misses would pass a log that can drive or garble a
// terminal, and text it flags would fail a clean one.
#include "flood/control_scan.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>

namespace flood {
namespace {

TEST(ControlScan, CountsEveryFindingAndNothingElse) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t raw, invalid, bidi, separators;
    };
    // One byte can count twice: a lone 0x80 to 0x9F is a raw control and also invalid, while
    // U+009B properly encoded as C2 9B is one control and nothing else. So ED A0 80 gives three
    // invalid bytes but one raw, as only 80 lies in the control range. Literals are split where a
    // hex digit follows a hex escape, which would otherwise swallow it. The C0 row passes its
    // length because its text begins with a NUL.
    const Case cases[] = {
        {"lines of plain text", "2027-01-01 12:00:00.000 [1] info a\nnext line\n", 0, 0, 0, 0},
        {"captions and escapes as text",
         "\xE8\xBF\x94\xE5\x9B\x9E \\x1b[2J \\u202e \\xff \xF0\x9F\x98\x80\n", 0, 0, 0, 0},
        {"U+00A0, U+FFFD, a quote", "\xC2\xA0\xEF\xBF\xBD\"", 0, 0, 0, 0},
        {"every C0 but the newline", std::string("\0\t\r\x1B\x01\x1F", 6), 6, 0, 0, 0},
        {"DEL",
         "a\x7F"
         "b",
         1, 0, 0, 0},
        {"U+0080, U+009B (CSI), U+009F",
         "\xC2\x80\xC2\x9B"
         "31m\xC2\x9F",
         3, 0, 0, 0},
        {"lone 0x80, 0x9B, 0x9F: controls and not UTF-8", "x\x80\x9B\x9Fy", 3, 3, 0, 0},
        {"stray bytes above 0x9F", "\xA0\xBF\xFF\xC0\xC1\xF5", 0, 6, 0, 0},
        {"a cut sequence leaves its C1 byte lone", "\xE2\x9B", 1, 2, 0, 0},
        {"an overlong form is no sequence", "\xE0\x80\x80", 2, 3, 0, 0},
        {"a surrogate is no sequence", "\xED\xA0\x80", 1, 3, 0, 0},
        {"a truncated sequence at the end", "ok\xC2", 0, 1, 0, 0},
        {"every bidirectional control",
         "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80"
         "\xAE\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         0, 0, 12, 0},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         0, 0, 0, 2},
        {"their neighbours: U+2027, U+202F, U+2065, U+206A, U+200D",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ControlScan scan;
        ScanText(c.text, "text", scan);
        EXPECT_EQ(scan.raw, c.raw) << c.name;
        EXPECT_EQ(scan.invalid, c.invalid) << c.name;
        EXPECT_EQ(scan.bidi, c.bidi) << c.name;
        EXPECT_EQ(scan.separators, c.separators) << c.name;
        // Bytes are counted whether or not they are findings.
        EXPECT_EQ(scan.bytes, c.text.size()) << c.name;
        // The description of the first finding must be there exactly when something was found.
        EXPECT_EQ(scan.first.empty(), scan.Clean()) << c.name;
        EXPECT_EQ(scan.Clean(), c.raw + c.invalid + c.bidi + c.separators == 0) << c.name;
    }
}

TEST(ControlScan, NamesTheFirstOneEscapedAndAddsUpAcrossTexts) {
    ControlScan scan;
    ScanText("clean\n", "a.log", scan);
    ScanText(
        "name robot\xE2\x80\xAE"
        "1\x1B[2J\n",
        "b.log", scan);
    // These findings raise the totals but must not replace the first one, which came from b.log.
    ScanText("\x7F\xFF", "c.log", scan);
    // The middle text is 19 bytes: 10 for the name, 3 for U+202E, 1 for the digit, 4 for the
    // escape sequence and 1 for the newline.
    EXPECT_EQ(scan.bytes, 6u + 19u + 2u);
    EXPECT_EQ(scan.raw, 2u);
    EXPECT_EQ(scan.invalid, 1u);
    EXPECT_EQ(scan.bidi, 1u);
    // The offset is 10 because the ten characters of "name robot" come before the control. The
    // quote escapes the newline as well, although a newline is no finding.
    EXPECT_EQ(scan.first,
              "b.log at byte 10 (bidirectional control): "
              "\"name robot\\xE2\\x80\\xAE1\\x1B[2J\\x0A\"");
}

// The log compresses the files a run has finished: the scan reads them unpacked.
TEST(ControlScan, ReadsACompressedLogFileUnpacked) {
    // The process id keeps test processes that run at the same time off each other's file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("control-scan-" + std::to_string(::getpid()) + ".log.gz");
    const std::string text = "line one\nforged\x1B[2J line\n";
    gzFile out = ::gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(::gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    // Closing writes out what zlib still buffers, so the file is complete only after this and must
    // not be read earlier.
    ASSERT_EQ(::gzclose(out), Z_OK);
    EXPECT_EQ(ReadLogFile(path), text);
    ControlScan scan;
    ScanForControls(path, scan);
    // The unpacked size, which shows that the scan did not run over the compressed bytes. Of the
    // sequence in the text only the ESC byte counts; the rest is printable.
    EXPECT_EQ(scan.bytes, text.size());
    EXPECT_EQ(scan.raw, 1u);
    EXPECT_FALSE(scan.Clean());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace flood
