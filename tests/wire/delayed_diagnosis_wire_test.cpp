// Delay-diagnosis reports as the robot writes them and as the link reads them.
#include <gtest/gtest.h>

#include <string>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "wire_bytes.hpp"

namespace teleop::wire {
namespace {

using test::ExpectParses;
using test::ExpectWrites;
using test::Hex;
using test::Parses;
using test::WireHex;

// Plain fields are left out at their default value, while a submessage is written as soon as it is
// set, even with nothing inside. The rows pin both halves of that rule.
TEST(DelayedDiagnosisWire, ReportsWriteOnlyNonDefaultFieldsAndAnySetResult) {
    ExpectWrites({
        {"not started, nothing else: zero bytes", [] { return WireHex(DelayedDiagnosisResult{}); },
         ""},
        {"in progress at 0 %",
         [] {
             DelayedDiagnosisResult r;
             r.set_status(IN_PROGRESS);
             // Setting the default leaves no trace on the wire: only the status, 08 01, is
             // written, so a reader cannot tell 0 % from a progress never set.
             r.set_progress(0.0);
             return WireHex(r);
         },
         "08 01"},
        {"in progress at 50 %",
         [] {
             DelayedDiagnosisResult r;
             r.set_status(IN_PROGRESS);
             // Tag 19 is field 3 as a 64-bit value, followed by the eight bytes of the double,
             // lowest first; 50.0 is 0x4049000000000000, hence the closing 49 40.
             r.set_progress(50.0);
             return WireHex(r);
         },
         "08 01 19 00 00 00 00 00 00 49 40"},
        {"success with an all-zero result",
         [] {
             DelayedDiagnosisResult r;
             r.set_status(SUCCESS);
             // Touching the accessor is enough to set the result: tag 22 with length 00.
             r.mutable_result();
             return WireHex(r);
         },
         "08 02 22 00"},
        {"result with bias 1.0",
         [] {
             Result r;
             r.set_bias_calib(1.0);
             return WireHex(r);
         },
         "09 00 00 00 00 00 00 F0 3F"},
        {"result fields in number order",
         [] {
             Result r;
             // Set in reverse on purpose of the check: time_delay_calib has field number 2 (tag
             // 11) and comes out ahead of mean_coherence with number 4 (tag 21).
             r.set_mean_coherence(1.0);
             r.set_time_delay_calib(1.0);
             return WireHex(r);
         },
         "11 00 00 00 00 00 00 F0 3F 21 00 00 00 00 00 00 F0 3F"},
    });
}

TEST(DelayedDiagnosisWire, LinkReadsReportsInsideRobotData) {
    // Four Chinese characters, a colon, a space and two more characters make 12 + 2 + 6 = 20 bytes
    // in UTF-8. The rows below write that size as a single length byte, which works for texts
    // under 128 bytes.
    const std::string failure = "诊断失败: 超时";
    // Inside RobotData the report is field 5, so its bytes follow tag 2A and their length: 2A 04
    // 08 02 22 00 wraps the four bytes of a success with an empty result.
    ExpectParses({
        Parses<RobotData>(
            "set but empty result is NOT_STARTED and still set", "2A 00",
            [](const RobotData& d) {
                ASSERT_TRUE(d.has_delayed_diagnosis_result());
                const DelayedDiagnosisResult& r = d.delayed_diagnosis_result();
                // The zero-length report is present, yet its fields read as their defaults, and
                // NOT_STARTED is the default status.
                EXPECT_EQ(r.status(), NOT_STARTED);
                EXPECT_EQ(r.message(), "");
                EXPECT_EQ(r.progress(), 0.0);
                EXPECT_FALSE(r.has_result());
            },
            "2A 00"),
        Parses<RobotData>(
            "success with an empty result has result set", "2A 04 08 02 22 00",
            [](const RobotData& d) {
                EXPECT_EQ(d.delayed_diagnosis_result().status(), SUCCESS);
                ASSERT_TRUE(d.delayed_diagnosis_result().has_result());
                EXPECT_EQ(d.delayed_diagnosis_result().result().bias_calib(), 0.0);
            },
            "2A 04 08 02 22 00"),
        Parses<RobotData>(
            "success without result", "2A 02 08 02",
            [](const RobotData& d) { EXPECT_FALSE(d.delayed_diagnosis_result().has_result()); },
            "2A 02 08 02"),
        Parses<RobotData>(
            "progress 50", "2A 0B 08 01 19 00 00 00 00 00 00 49 40",
            [](const RobotData& d) {
                EXPECT_EQ(d.delayed_diagnosis_result().status(), IN_PROGRESS);
                EXPECT_EQ(d.delayed_diagnosis_result().progress(), 50.0);
            },
            "2A 0B 08 01 19 00 00 00 00 00 00 49 40"),
        Parses<RobotData>(
            "status 7 is kept as its number", "2A 02 08 07",
            [](const RobotData& d) {
                // Compared as an int because the row is about the raw number surviving the parse,
                // not about a named status.
                EXPECT_EQ(static_cast<int>(d.delayed_diagnosis_result().status()), 7);
            },
            "2A 02 08 07"),
        Parses<DelayedDiagnosisResult>(
            "Chinese reason text keeps its UTF-8 bytes",
            "08 03 12 " + Hex(std::string(1, static_cast<char>(failure.size()))) + " " +
                Hex(failure),
            [failure](const DelayedDiagnosisResult& r) {
                EXPECT_EQ(r.status(), FAILED);
                EXPECT_EQ(r.message(), failure);
            },
            "08 03 12 " + Hex(std::string(1, static_cast<char>(failure.size()))) + " " +
                Hex(failure)),
    });
}

TEST(DelayedDiagnosisWire, ChineseTextWrittenThroughTheAccessorIsItsUtf8Bytes) {
    DelayedDiagnosisResult r;
    r.set_status(FORCE_KILLED);
    r.set_message("强制终止");
    // Four characters of three bytes each give the length 0C, which counts bytes and not
    // characters.
    EXPECT_EQ(WireHex(r), "08 04 12 0C E5 BC BA E5 88 B6 E7 BB 88 E6 AD A2");
}

}  // namespace
}  // namespace teleop::wire
