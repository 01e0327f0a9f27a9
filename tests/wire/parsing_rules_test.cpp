// The parse rules every receiver relies on, whatever the sender: both forms of
// double lists, repeated occurrences, unknown and mistyped fields, open enums,
// and the malformed inputs that must fail the whole parse.
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "hand_wrench_srv.pb.h"
#include "protos/tarnel_vr_events.pb.h"
#include "wire_bytes.hpp"

namespace teleop::wire {
namespace {

using test::Bytes;
using test::DoubleHex;
using test::ExpectParses;
using test::Parses;

// Copies a repeated field into a vector, so that one comparison covers count, order and values.
template <typename List>
std::vector<double> Values(const List& list) {
    return {list.begin(), list.end()};
}

// Each constant is eight bytes of hex text, the body of one double. A packed run of two therefore
// has length 10 hex and a run of four 20 hex.
const std::string d1 = DoubleHex(1.0);
const std::string d2 = DoubleHex(2.0);
const std::string d3 = DoubleHex(3.0);
const std::string d4 = DoubleHex(4.0);

TEST(WireParsing, DoubleListsAcceptPackedRunsAndSingleValuesInArrivalOrder) {
    using V = std::vector<double>;
    ExpectParses({
        Parses<RobotData>(
            "motor_cur singles and a packed run",
            "11 " + d1 + " 12 10 " + d2 + " " + d3 + " 11 " + d4,
            [](const RobotData& d) {
                // Tag 11 is field 2 with a single eight-byte value, tag 12 the same field as a
                // length-delimited run. The input brings 1, then 2 and 3 together, then 4, and is
                // written back as one run of 32 bytes.
                EXPECT_EQ(Values(d.motor_cur()), (V{1, 2, 3, 4}));
            },
            "12 20 " + d1 + " " + d2 + " " + d3 + " " + d4),
        Parses<RobotData>(
            "two packed runs concatenate", "12 08 " + d1 + " 12 08 " + d2,
            [](const RobotData& d) {
                EXPECT_EQ(Values(d.motor_cur()), (V{1, 2}));
            },
            "12 10 " + d1 + " " + d2),
        Parses<RobotData>(
            "eef_cur one value per tag", "19 " + d1 + " 19 " + d2,
            [](const RobotData& d) {
                EXPECT_EQ(Values(d.eef_cur()), (V{1, 2}));
                EXPECT_TRUE(d.motor_cur().empty());
            },
            "1A 10 " + d1 + " " + d2),
        Parses<RobotData>(
            "zero inside a list is a value", "12 08 " + DoubleHex(0.0),
            [](const RobotData& d) { EXPECT_EQ(Values(d.motor_cur()), (V{0})); },
            "12 08 " + DoubleHex(0.0)),
        Parses<RobotData>(
            "empty packed run adds nothing", "12 00",
            [](const RobotData& d) { EXPECT_TRUE(d.motor_cur().empty()); }, ""),
        Parses<ControllerState>(
            "thumbstick under 0x39", "39 " + DoubleHex(0.5) + " 39 " + DoubleHex(-0.25),
            [](const ControllerState& s) {
                EXPECT_EQ(Values(s.thumbstick()), (V{0.5, -0.25}));
            },
            "3A 10 " + DoubleHex(0.5) + " " + DoubleHex(-0.25)),
    });
}

TEST(WireParsing, RepeatedOccurrencesTakeTheLastScalarAndMergeSubMessages) {
    ExpectParses({
        Parses<Header>(
            "last id wins", "10 01 10 02", [](const Header& h) { EXPECT_EQ(h.id(), 2); }, "10 02"),
        Parses<DelayDiagnosticCommand>(
            "any non-zero varint is true", "08 05",
            [](const DelayDiagnosticCommand& c) { EXPECT_TRUE(c.run()); }, "08 01"),
        Parses<VRData>(
            "header given twice is merged", "0A 04 0A 02 08 01 0A 02 10 05",
            [](const VRData& d) {
                // The first header holds only the timestamp and the second only the id. Merging
                // keeps both, and the written header grows to 4 + 2 = 6 bytes; replacing would
                // have lost the seconds.
                EXPECT_EQ(d.header().timestamp().seconds(), 1);
                EXPECT_EQ(d.header().id(), 5);
            },
            "0A 06 0A 02 08 01 10 05"),
        Parses<ControlMode>(
            "last text wins", "0A 01 61 0A 01 62",
            [](const ControlMode& m) { EXPECT_EQ(m.control_mode(), "b"); }, "0A 01 62"),
        Parses<FullBodyData>(
            "list elements append in byte order", "0A 09 09 " + d1 + " 0A 00 0A 09 09 " + d2,
            [](const FullBodyData& b) {
                // The 0A 00 between the two poses is an element of its own, so the pose with pos_x
                // 2.0 sits at index 2.
                ASSERT_EQ(b.full_body_size(), 3);
                EXPECT_EQ(b.full_body(0).pos_x(), 1.0);
                EXPECT_EQ(b.full_body(1).pos_x(), 0.0);
                EXPECT_EQ(b.full_body(2).pos_x(), 2.0);
            },
            "0A 09 09 " + d1 + " 0A 00 0A 09 09 " + d2),
    });
}

TEST(WireParsing, UnknownFieldsAreKeptAndWrittenAfterTheKnownOnes) {
    // A tag is the field number times 8 plus the wire type: 78 is field 15 as a varint, 4A field 9
    // length-delimited, 1D field 3 as fixed32. Parsing keeps such bytes with the message that held
    // them, and the last string of a row shows them behind the known fields.
    ExpectParses({
        Parses<VRData>(
            "varint field 15 before the header", "78 2A 0A 02 10 01",
            [](const VRData& d) { EXPECT_EQ(d.header().id(), 1); }, "0A 02 10 01 78 2A"),
        Parses<RobotData>(
            "length-delimited field 9", "4A 02 01 02 12 08 " + d1,
            [](const RobotData& d) { EXPECT_EQ(d.motor_cur_size(), 1); },
            "12 08 " + d1 + " 4A 02 01 02"),
        Parses<TarnelVrEvents>(
            "fixed32 field 3", "1D 01 02 03 04 0A 01 41",
            [](const TarnelVrEvents& e) { EXPECT_EQ(e.webrtc_signaling_url(), "A"); },
            "0A 01 41 1D 01 02 03 04"),
        Parses<VRData>(
            "unknown field deep inside robot data", "2A 04 2A 02 60 01",
            [](const VRData& d) { EXPECT_TRUE(d.robot_data().has_delayed_diagnosis_result()); },
            "2A 04 2A 02 60 01"),
        Parses<DelayedDiagnosisResult>(
            "fixed64 field 5 after the known ones", "29 " + d1 + " 08 01",
            [](const DelayedDiagnosisResult& r) { EXPECT_EQ(r.status(), IN_PROGRESS); },
            "08 01 29 " + d1),
        Parses<ItemMassForceResponse>(
            "group field 15", "7B 08 01 7C 10 01",
            [](const ItemMassForceResponse& r) {
                // 7B opens group 15 and 7C closes it. The 08 01 inside belongs to the group and
                // does not set the operation; the 10 01 after it sets the status.
                EXPECT_EQ(r.status(), ItemMassForceResponse::ERROR);
            },
            "10 01 7B 08 01 7C"),
    });
}

TEST(WireParsing, KnownNumberWithAnotherWireTypeIsAnUnknownField) {
    // The parser matches number and wire type together. 08 is field 1 as a varint while header
    // needs 0A, so the field stays at its default and the bytes come back unchanged as unknown
    // data.
    ExpectParses({
        Parses<VRData>(
            "header as a varint", "08 05", [](const VRData& d) { EXPECT_FALSE(d.has_header()); },
            "08 05"),
        Parses<VRData>(
            "header as fixed32", "0D 01 00 00 00",
            [](const VRData& d) { EXPECT_FALSE(d.has_header()); }, "0D 01 00 00 00"),
        Parses<Header>(
            "id as fixed64", "11 " + d1, [](const Header& h) { EXPECT_EQ(h.id(), 0); }, "11 " + d1),
        Parses<Pose>(
            "pos_x as a varint", "08 01", [](const Pose& p) { EXPECT_EQ(p.pos_x(), 0.0); },
            "08 01"),
        Parses<RobotData>(
            "motor_cur as a varint", "10 01",
            [](const RobotData& d) { EXPECT_TRUE(d.motor_cur().empty()); }, "10 01"),
        Parses<ControlMode>(
            "text as a varint", "08 01",
            [](const ControlMode& m) { EXPECT_EQ(m.control_mode(), ""); }, "08 01"),
        Parses<TarnelVrEvents>(
            "camera info as a varint", "10 01",
            [](const TarnelVrEvents& e) { EXPECT_FALSE(e.has_camera_info()); }, "10 01"),
    });
}

TEST(WireParsing, EnumsAreOpenAndKeepUnnamedNumbers) {
    // A number without an enumerator is stored as it is, so the checks cast to int. Enum values
    // are sign-extended to 64 bits before encoding, which is why -1 takes ten varint bytes.
    ExpectParses({
        Parses<DelayedDiagnosisResult>(
            "status 7", "08 07",
            [](const DelayedDiagnosisResult& r) { EXPECT_EQ(static_cast<int>(r.status()), 7); },
            "08 07"),
        Parses<ItemMassForceResponse>(
            "operation status 9", "10 09",
            [](const ItemMassForceResponse& r) { EXPECT_EQ(static_cast<int>(r.status()), 9); },
            "10 09"),
        Parses<ItemMassForceResponse>(
            "operation 5", "08 05",
            [](const ItemMassForceResponse& r) { EXPECT_EQ(static_cast<int>(r.operation()), 5); },
            "08 05"),
        Parses<DelayedDiagnosisResult>(
            "negative status", "08 FF FF FF FF FF FF FF FF FF 01",
            [](const DelayedDiagnosisResult& r) { EXPECT_EQ(static_cast<int>(r.status()), -1); },
            "08 FF FF FF FF FF FF FF FF FF 01"),
    });
}

// One malformed input and the message type it is parsed as. The type sits behind a factory, so one
// array can mix messages of different classes.
struct MalformedCase {
    const char* name;
    std::function<std::unique_ptr<google::protobuf::Message>()> make;
    std::string input;
};

// M is chosen per row, as in Fails<Pose>; the lambda captures nothing and builds a new M on each
// call, owned by the caller.
template <typename M>
MalformedCase Fails(const char* name, std::string input) {
    return {name, [] { return std::make_unique<M>(); }, std::move(input)};
}

// Opens group 15 depth times and closes it as often, so depth 2 gives 7B 7B 7C 7C. The result is
// raw bytes, not hex text. depth must not be negative, since the cast to size_t would make it
// huge.
std::string NestedGroups(int depth) {
    return std::string(static_cast<size_t>(depth), '\x7B') +
           std::string(static_cast<size_t>(depth), '\x7C');
}

TEST(WireParsing, MalformedDataFailsTheWholeParse) {
    // Some rows start well: 0A 02 10 01 7C holds a full header before the stray end tag and must
    // still fail. In 7B 84 01 the bytes 84 01 decode to 132, which is 16 * 8 + 4, the end of group
    // 16 and not of group 15. The length FF FF FF FF 0F decodes to 4294967295.
    const MalformedCase cases[] = {
        Fails<VRData>("sub-message length past the end", "0A 05 0A 02"),
        Fails<VRData>("huge sub-message length", "0A FF FF FF FF 0F"),
        Fails<Pose>("double cut short", "09 00 00 00"),
        Fails<ControlMode>("text cut short", "0A 03 61 62"),
        Fails<RobotData>("packed run cut short", "12 10 " + d1),
        Fails<Header>("varint cut short", "10 FF"),
        Fails<Header>("eleven-byte varint", "10 FF FF FF FF FF FF FF FF FF FF 01"),
        Fails<VRData>("tag with field number 0", "00 01"),
        Fails<VRData>("length-delimited field number 0", "02 00"),
        Fails<VRData>("stray end-group tag", "0C"),
        Fails<VRData>("stray end-group of an unknown field", "0A 02 10 01 7C"),
        Fails<VRData>("stray end-group inside a sub-message", "2A 01 0C"),
        Fails<VRData>("group never closed", "7B 08 01"),
        Fails<VRData>("end-group of another field", "7B 84 01"),
        Fails<VRData>("wire type 6", "0E"),
        Fails<VRData>("wire type 7", "0F"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.make()->ParseFromString(Bytes(c.input)));
    }
}

TEST(WireParsing, NestingBeyondTheRecursionLimitFails) {
    // Unknown groups nest without a schema of their own; the default limit is 100.
    VRData shallow;
    // Both inputs are balanced, so depth is the only difference between them: 50 stays below the
    // limit and 200 goes past it.
    EXPECT_TRUE(shallow.ParseFromString(NestedGroups(50)));
    VRData deep;
    EXPECT_FALSE(deep.ParseFromString(NestedGroups(200)));
}

}  // namespace
}  // namespace teleop::wire
