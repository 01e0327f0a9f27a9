// The robot link envelope: the bytes the app's datagrams must carry, and what a
// receiver finds set in the bytes the robot may send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "body_tracking_extended.pb.h"
#include "wire_bytes.hpp"

namespace teleop::wire {
namespace {

using test::Canonical;
using test::ExpectParses;
using test::ExpectWrites;
using test::Parses;
using test::WireHex;

// The header field of the first datagram of a link built one second after the epoch.
const std::string kHeader = "0A 06 0A 02 08 01 10 01";
// 1.0 as a double in wire order, lowest byte first, so the exponent bytes F0 3F come last.
const std::string kOne = "00 00 00 00 00 00 F0 3F";
const std::string kZeroDouble = "00 00 00 00 00 00 00 00";

// Fills the header through mutable_ calls, so header and timestamp are present even when their
// values are all zero. StampHeader(d, 0, 0, 1) thus gives 0A 00 for the timestamp instead of
// leaving it out.
void StampHeader(VRData& data, std::int64_t seconds = 1, std::int32_t nanos = 0,
                 std::int64_t id = 1) {
    Header* header = data.mutable_header();
    header->mutable_timestamp()->set_seconds(seconds);
    header->mutable_timestamp()->set_nanos(nanos);
    header->set_id(id);
}

// Stamps the header with the defaults, lets build add the payload to the same message and returns
// the hex. build must accept a VRData&; the header comes first in the output because it is field
// 1.
template <typename Build>
std::string Datagram(Build build) {
    VRData data;
    StampHeader(data);
    build(data);
    return WireHex(data);
}

TEST(RobotLinkWire, CommandDatagramsAreTheHeaderThenAShortTail) {
    ExpectWrites({
        {"item mass/force GET request",
         [] {
             return Datagram([](VRData& d) {
                 // Both sub-messages are present though GET itself takes no bytes: 32 02 is the
                 // command with two bytes, 0A 00 the empty request inside it.
                 d.mutable_vr_command()->mutable_item_mass_force_request()->set_operation(GET);
             });
         },
         "0A 06 0A 02 08 01 10 01 32 02 0A 00"},
        {"delay diagnosis stop",
         [] {
             // false is the default and is not written. Stop is carried by the presence of the
             // command alone, so the mutable_ call matters more than the value.
             return Datagram(
                 [](VRData& d) { d.mutable_delayed_diagnosis_command()->set_run(false); });
         },
         kHeader + " 3A 00"},
        {"delay diagnosis start",
         [] {
             return Datagram(
                 [](VRData& d) { d.mutable_delayed_diagnosis_command()->set_run(true); });
         },
         kHeader + " 3A 02 08 01"},
        {"control mode follow",
         [] {
             return Datagram([](VRData& d) {
                 // Lengths nest from the inside out: 6 letters, plus tag and length gives 8, plus
                 // tag and length again gives 0A. With the 11 letters of the next row the same
                 // steps give 0B, 0D and 0F.
                 d.mutable_vr_command()->mutable_control_mode()->set_control_mode("follow");
             });
         },
         kHeader + " 32 0A 12 08 0A 06 66 6F 6C 6C 6F 77"},
        {"control mode incremental",
         [] {
             return Datagram([](VRData& d) {
                 d.mutable_vr_command()->mutable_control_mode()->set_control_mode("incremental");
             });
         },
         kHeader + " 32 0F 12 0D 0A 0B 69 6E 63 72 65 6D 65 6E 74 61 6C"},
    });
}

TEST(RobotLinkWire, HeaderWritesOnlyWhatDiffersFromDefaults) {
    ExpectWrites({
        {"first datagram, whole second: id 1, no nanos", [] { return Datagram([](VRData&) {}); },
         kHeader},
        {"nanos within the second",
         [] {
             VRData d;
             // One nano adds 10 01 to the timestamp, so its length grows from 02 to 04 and the
             // header's from 06 to 08.
             StampHeader(d, 1, 1, 1);
             return WireHex(d);
         },
         "0A 08 0A 04 08 01 10 01 10 01"},
        {"timestamp at the epoch is set but empty",
         [] {
             VRData d;
             StampHeader(d, 0, 0, 1);
             return WireHex(d);
         },
         "0A 04 0A 00 10 01"},
        {"negative id is a ten-byte varint",
         [] {
             VRData d;
             // A negative int64 fills ten varint bytes. Tag included that is 11, and 4 for the
             // timestamp make the header length 0F.
             StampHeader(d, 1, 0, -1);
             return WireHex(d);
         },
         "0A 0F 0A 02 08 01 10 FF FF FF FF FF FF FF FF FF 01"},
        {"empty envelope is zero bytes", [] { return WireHex(VRData{}); }, ""},
    });
}

TEST(RobotLinkWire, PoseAndControllerPayloads) {
    ExpectWrites({
        {"foot-contact element, left foot down",
         [] {
             FullBodyData body;
             body.add_full_body()->set_pos_x(1.0);
             return WireHex(body);
         },
         "0A 09 09 " + kOne},
        {"25 elements, the foot-contact one all zero",
         [] {
             FullBodyData body;
             for (int joint = 0; joint < 24; ++joint) body.add_full_body()->set_rot_qw(1.0);
             // Left at its defaults, the last element still counts in the list and is written as
             // 0A 00. Leaving it out would make the list 24 long.
             body.add_full_body();
             return WireHex(body);
         },
         [] {
             // The lambda is called on the spot, so the row holds the finished text. 39 is the tag
             // of rot_qw, field 7 as a double.
             std::string hex;
             for (int joint = 0; joint < 24; ++joint) hex += "0A 09 39 " + kOne + " ";
             return hex + "0A 00";
         }()},
        {"upper body keeps list order",
         [] {
             UpperBodyData body;
             body.add_upper_body()->set_pos_y(1.0);
             body.add_upper_body()->set_pos_z(1.0);
             return WireHex(body);
         },
         "0A 09 11 " + kOne + " 0A 09 19 " + kOne},
        {"thumbstick (0.5, -0.25) is packed",
         [] {
             ControllerState state;
             state.add_thumbstick(0.5);
             state.add_thumbstick(-0.25);
             return WireHex(state);
         },
         "3A 10 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 D0 BF"},
        {"thumbstick at rest still carries both values",
         [] {
             ControllerState state;
             // List elements are written even when zero, unlike single fields. A stick at rest
             // sends 16 bytes of values and so differs from a state without values, which writes
             // nothing.
             state.add_thumbstick(0.0);
             state.add_thumbstick(0.0);
             return WireHex(state);
         },
         "3A 10 " + kZeroDouble + " " + kZeroDouble},
        {"unreadable thumbstick writes no field 7", [] { return WireHex(ControllerState{}); }, ""},
        {"buttons and a grip value narrowed from float",
         [] {
             ControllerState state;
             state.set_primary_button(true);
             state.set_grip_button(true);
             // 0.75 is exact in float and double, so widening adds no stray digits and the value
             // ends in E8 3F.
             state.set_grip_value(static_cast<double>(0.75f));
             return WireHex(state);
         },
         "08 01 18 01 29 00 00 00 00 00 00 E8 3F"},
        {"a missing controller is a set but empty state",
         [] {
             ControllerData data;
             data.mutable_controllers()->mutable_left()->set_secondary_button(true);
             // The returned pointer is not needed; the call alone makes right present, written as
             // 12 00.
             data.mutable_controllers()->mutable_right();
             return WireHex(data);
         },
         "0A 06 0A 02 10 01 12 00"},
        {"both controllers missing",
         [] {
             ControllerData data;
             data.mutable_controllers()->mutable_left();
             data.mutable_controllers()->mutable_right();
             return WireHex(data);
         },
         "0A 04 0A 00 12 00"},
    });
}

TEST(RobotLinkWire, ReceiverSeesPresenceOfEmptySubMessages) {
    ExpectParses({
        Parses<VRData>(
            "zero bytes: nothing set, no header", "",
            [](const VRData& d) {
                EXPECT_FALSE(d.has_header());
                EXPECT_FALSE(d.has_robot_data());
                EXPECT_EQ(d.ByteSizeLong(), 0u);
            },
            ""),
        Parses<VRData>(
            "robot data without header", "2A 00",
            [](const VRData& d) {
                EXPECT_FALSE(d.has_header());
                EXPECT_TRUE(d.has_robot_data());
            },
            "2A 00"),
        Parses<VRData>(
            "header of the first datagram", kHeader,
            [](const VRData& d) {
                ASSERT_TRUE(d.has_header());
                EXPECT_EQ(d.header().id(), 1);
                EXPECT_EQ(d.header().timestamp().seconds(), 1);
                EXPECT_EQ(d.header().timestamp().nanos(), 0);
            },
            kHeader),
        Parses<VRData>(
            "GET request is a set but empty request", "32 02 0A 00",
            [](const VRData& d) {
                ASSERT_TRUE(d.vr_command().has_item_mass_force_request());
                EXPECT_EQ(d.vr_command().item_mass_force_request().operation(), GET);
                EXPECT_FALSE(d.vr_command().item_mass_force_request().has_data());
                EXPECT_FALSE(d.vr_command().has_control_mode());
            },
            "32 02 0A 00"),
        Parses<VRData>(
            "command without request", "32 00",
            [](const VRData& d) {
                EXPECT_TRUE(d.has_vr_command());
                EXPECT_FALSE(d.vr_command().has_item_mass_force_request());
            },
            "32 00"),
        Parses<VRData>(
            "stop command", "3A 00",
            [](const VRData& d) {
                // run() is false for an absent command too, so the stop is recognised by presence
                // first.
                ASSERT_TRUE(d.has_delayed_diagnosis_command());
                EXPECT_FALSE(d.delayed_diagnosis_command().run());
            },
            "3A 00"),
        Parses<VRData>(
            "control mode with empty text reads as one without text", "2A 02 22 00",
            [](const VRData& d) {
                // 22 00 has no room for the text field: the wire cannot tell an empty text from
                // one never set.
                ASSERT_TRUE(d.robot_data().has_control_mode());
                EXPECT_EQ(d.robot_data().control_mode().control_mode(), "");
            },
            "2A 02 22 00"),
        Parses<VRData>(
            "controller with only an empty right state", "22 04 0A 02 12 00",
            [](const VRData& d) {
                // Reading through the getters creates nothing, so the missing left stays missing
                // while the empty right counts as present.
                const ControllerStates& states = d.controller().controllers();
                EXPECT_FALSE(states.has_left());
                EXPECT_TRUE(states.has_right());
                EXPECT_EQ(states.right().thumbstick_size(), 0);
            },
            "22 04 0A 02 12 00"),
        Parses<VRData>(
            "all-zero pose is still an element", "12 04 0A 00 0A 00",
            [](const VRData& d) {
                ASSERT_EQ(d.full_body().full_body_size(), 2);
                EXPECT_EQ(d.full_body().full_body(1).rot_qw(), 0.0);
            },
            "12 04 0A 00 0A 00"),
    });
}

TEST(RobotLinkWire, FullBodyRoundTripKeepsAllTwentyFiveElements) {
    VRData sent;
    StampHeader(sent);
    FullBodyData* body = sent.mutable_full_body();
    for (int joint = 0; joint < 24; ++joint) {
        Pose* pose = body->add_full_body();
        // The index goes into pos_x, so the order can be checked after parsing. Joint 0 gets 0.0,
        // which takes no bytes.
        pose->set_pos_x(joint);
        pose->set_rot_qw(1.0);
    }
    body->add_full_body();  // both feet in the air

    std::string bytes;
    ASSERT_TRUE(sent.SerializeToString(&bytes));
    // full_body is the last field set and the default element its last entry, so the datagram ends
    // with 0A 00. The header alone guarantees more than two bytes for substr.
    EXPECT_EQ(test::Hex(bytes.substr(bytes.size() - 2)), "0A 00");
    VRData received;
    ASSERT_TRUE(received.ParseFromString(bytes));
    ASSERT_EQ(received.full_body().full_body_size(), 25);
    EXPECT_EQ(received.full_body().full_body(23).pos_x(), 23.0);
    EXPECT_EQ(received.full_body().full_body(24).ByteSizeLong(), 0u);
    // Writing the received message again must give the sent bytes, which covers the elements not
    // checked one by one.
    EXPECT_EQ(WireHex(received), Canonical(test::Hex(bytes)));
}

}  // namespace
}  // namespace teleop::wire
