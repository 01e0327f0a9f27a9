// Item mass/force requests as the panel's commands build them, and the robot's
// answers as the link reads them.
#include <gtest/gtest.h>

#include <string>

#include "body_tracking_extended.pb.h"
#include "hand_wrench_srv.pb.h"
#include "wire_bytes.hpp"

namespace teleop::wire {
namespace {

using test::ExpectParses;
using test::ExpectWrites;
using test::Parses;
using test::WireHex;

// The request of a SET as the link builds it: the panel's floats widened to
// double, empty texts.
ItemMassForceRequest SetRequest(float mass, float x, float y, float z) {
    ItemMassForceRequest request;
    request.set_operation(SET);
    // mutable_data() marks data as present even if nothing in it differs from zero. That is what
    // makes an all-zero SET end in 12 00 and lets the robot tell it from a request without data.
    ItemMassForce* data = request.mutable_data();
    data->set_case_name("");
    data->set_description("");
    // Widening keeps the float's value exactly: 0.1f becomes 0.10000000149011612, not the double
    // 0.1, so its bytes end in A0 99 99 B9 3F and not in 99 99 99 B9 3F.
    data->set_item_mass(static_cast<double>(mass));
    data->set_lforce_x(static_cast<double>(x));
    data->set_lforce_y(static_cast<double>(y));
    data->set_lforce_z(static_cast<double>(z));
    return request;
}

TEST(ItemMassForceWire, RequestsWriteTheAgreedBytes) {
    ExpectWrites({
        {"GET is an empty request", [] { return WireHex(ItemMassForceRequest{}); }, ""},
        {"GET set in the command",
         [] {
             // GET is 0 and therefore not written, but reaching the request through mutable_ makes
             // it present: tag 0A, length 00.
             VrCommandData command;
             command.mutable_item_mass_force_request()->set_operation(GET);
             return WireHex(command);
         },
         "0A 00"},
        {"SET weight 1.5", [] { return WireHex(SetRequest(1.5f, 0, 0, 0)); },
         "08 01 12 09 19 00 00 00 00 00 00 F8 3F"},
        {"SET all zero still writes data", [] { return WireHex(SetRequest(0, 0, 0, 0)); },
         "08 01 12 00"},
        {"SET weight 0.1 arrives as the widened float",
         [] { return WireHex(SetRequest(0.1f, 0, 0, 0)); },
         "08 01 12 09 19 00 00 00 A0 99 99 B9 3F"},
        {"SET forces in field order", [] { return WireHex(SetRequest(0, 1.0f, 0.5f, -0.25f)); },
         "08 01 12 1B 21 00 00 00 00 00 00 F0 3F 29 00 00 00 00 00 00 E0 3F 31 00 00 00 00 00 00 "
         "D0 BF"},
        {"SET in the command datagram",
         [] {
             // The request takes 2 bytes for the operation, 2 for the tag and length of data and 9
             // for the mass, 13 in all, hence the length 0D.
             VrCommandData command;
             *command.mutable_item_mass_force_request() = SetRequest(1.5f, 0, 0, 0);
             return WireHex(command);
         },
         "0A 0D 08 01 12 09 19 00 00 00 00 00 00 F8 3F"},
    });
    EXPECT_EQ(SetRequest(0.1f, 0, 0, 0).data().item_mass(), 0.10000000149011612);
}

TEST(ItemMassForceWire, LinkReadsAnswersInsideRobotData) {
    ExpectParses({
        Parses<RobotData>(
            "SUCCESS GET answer without records", "0A 00",
            [](const RobotData& d) {
                // The getter hands out a default instance when the answer is absent, and that
                // would pass the GET, SUCCESS and zero-size checks below. Presence has to be
                // asserted first.
                ASSERT_TRUE(d.has_item_mass_force_response());
                const ItemMassForceResponse& r = d.item_mass_force_response();
                EXPECT_EQ(r.operation(), GET);
                EXPECT_EQ(r.status(), ItemMassForceResponse::SUCCESS);
                EXPECT_EQ(r.item_mass_forces_size(), 0);
            },
            "0A 00"),
        Parses<RobotData>(
            "no answer", "",
            [](const RobotData& d) { EXPECT_FALSE(d.has_item_mass_force_response()); }, ""),
        Parses<RobotData>(
            "TIMEOUT with three records keeps them in order, an all-default one included",
            "0A 14 10 02 22 03 0A 01 61 22 00 22 09 19 00 00 00 00 00 00 F8 3F",
            [](const RobotData& d) {
                // Length 14 hex is 20 bytes: 2 for the status, 5 for the record named a, 2 for the
                // empty one and 11 for the one with a mass.
                const ItemMassForceResponse& r = d.item_mass_force_response();
                EXPECT_EQ(r.status(), ItemMassForceResponse::TIMEOUT);
                // A wrong count must stop here, because the indexed getters below need three
                // elements.
                ASSERT_EQ(r.item_mass_forces_size(), 3);
                EXPECT_EQ(r.item_mass_forces(0).case_name(), "a");
                // The empty record still holds its place in the list, so the 1.5 record stays at
                // index 2.
                EXPECT_EQ(r.item_mass_forces(1).ByteSizeLong(), 0u);
                EXPECT_EQ(r.item_mass_forces(2).item_mass(), 1.5);
                EXPECT_EQ(r.item_mass_forces(2).case_name(), "");
            },
            "0A 14 10 02 22 03 0A 01 61 22 00 22 09 19 00 00 00 00 00 00 F8 3F"),
        Parses<RobotData>(
            "SUCCESS SET answer with a description", "0A 06 08 01 1A 02 6F 6B",
            [](const RobotData& d) {
                EXPECT_EQ(d.item_mass_force_response().operation(), SET);
                EXPECT_EQ(d.item_mass_force_response().description(), "ok");
            },
            "0A 06 08 01 1A 02 6F 6B"),
        Parses<RobotData>(
            "status 9 is kept as its number", "0A 02 10 09",
            [](const RobotData& d) {
                EXPECT_EQ(static_cast<int>(d.item_mass_force_response().status()), 9);
            },
            "0A 02 10 09"),
        Parses<ItemMassForceRequest>(
            "robot side: an empty request is GET without data", "",
            [](const ItemMassForceRequest& r) {
                // An absent operation reads as 0, which is GET, so zero bytes are a full GET
                // request.
                EXPECT_EQ(r.operation(), GET);
                EXPECT_FALSE(r.has_data());
            },
            ""),
        Parses<ItemMassForceRequest>(
            "robot side: all-zero SET has data set", "08 01 12 00",
            [](const ItemMassForceRequest& r) {
                EXPECT_EQ(r.operation(), SET);
                // The mass reads 0.0 with or without data; has_data() is what separates setting
                // zeros from sending nothing.
                ASSERT_TRUE(r.has_data());
                EXPECT_EQ(r.data().item_mass(), 0.0);
            },
            "08 01 12 00"),
    });
}

}  // namespace
}  // namespace teleop::wire
