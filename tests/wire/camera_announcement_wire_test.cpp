// The robot's camera announcement: the listener only parses it, but its bytes
// are fixed by the robot side, so both directions are held here.
#include <gtest/gtest.h>

#include <string>

#include "protos/tarnel_vr_events.pb.h"
#include "wire_bytes.hpp"

namespace teleop::wire {
namespace {

using test::ExpectParses;
using test::ExpectWrites;
using test::Parses;
using test::WireHex;

// The mutable accessor marks camera_info as set even when both sizes are 0, which is what lets 0 x
// 0 differ from an announcement without a camera.
TarnelVrEvents Announcement(int width, int height) {
    TarnelVrEvents events;
    events.mutable_camera_info()->set_width(width);
    events.mutable_camera_info()->set_height(height);
    return events;
}

TEST(CameraAnnouncementWire, WritesTheAgreedBytes) {
    // In the first row 12 06 opens field 2 with six bytes. Varints carry seven bits per byte,
    // lowest first: 80 0A is 0 + 10 * 128 = 1280, and D0 05 is 80 + 5 * 128 = 720. A negative
    // width is sign-extended to 64 bits, so it takes ten bytes, and with its tag the length is 0B.
    ExpectWrites({
        {"1280 x 720", [] { return WireHex(Announcement(1280, 720)); }, "12 06 08 80 0A 10 D0 05"},
        {"0 x 0 is set but empty", [] { return WireHex(Announcement(0, 0)); }, "12 00"},
        {"width -1 is a ten-byte varint", [] { return WireHex(Announcement(-1, 0)); },
         "12 0B 08 FF FF FF FF FF FF FF FF FF 01"},
        {"url then camera info",
         [] {
             TarnelVrEvents events = Announcement(1, 1);
             // Set after the camera info but written before it, since the url has the lower field
             // number: tag 0A, length 08, then the eight characters.
             events.set_webrtc_signaling_url(":8443/ws");
             return WireHex(events);
         },
         "0A 08 3A 38 34 34 33 2F 77 73 12 04 08 01 10 01"},
        {"empty announcement is zero bytes", [] { return WireHex(TarnelVrEvents{}); }, ""},
    });
}

TEST(CameraAnnouncementWire, ListenerReadsUrlAndCameraSize) {
    ExpectParses({
        Parses<TarnelVrEvents>(
            "zero bytes: empty url, no camera info", "",
            [](const TarnelVrEvents& e) {
                EXPECT_EQ(e.webrtc_signaling_url(), "");
                // An absent submessage and one holding zeros both read as 0 x 0, so presence is
                // checked on its own here and in the 0 x 0 row below.
                EXPECT_FALSE(e.has_camera_info());
            },
            ""),
        Parses<TarnelVrEvents>(
            "only camera info", "12 06 08 80 0A 10 D0 05",
            [](const TarnelVrEvents& e) {
                EXPECT_EQ(e.webrtc_signaling_url(), "");
                // Asserted first, because the getters would return default zeros for a missing
                // submessage and the size checks would then fail with a less clear message.
                ASSERT_TRUE(e.has_camera_info());
                EXPECT_EQ(e.camera_info().width(), 1280);
                EXPECT_EQ(e.camera_info().height(), 720);
            },
            "12 06 08 80 0A 10 D0 05"),
        Parses<TarnelVrEvents>(
            "0 x 0 reads as set", "12 00",
            [](const TarnelVrEvents& e) {
                ASSERT_TRUE(e.has_camera_info());
                EXPECT_EQ(e.camera_info().width(), 0);
                EXPECT_EQ(e.camera_info().height(), 0);
            },
            "12 00"),
        Parses<TarnelVrEvents>(
            "width -1 reads back", "12 0B 08 FF FF FF FF FF FF FF FF FF 01",
            [](const TarnelVrEvents& e) { EXPECT_EQ(e.camera_info().width(), -1); },
            "12 0B 08 FF FF FF FF FF FF FF FF FF 01"),
        Parses<TarnelVrEvents>(
            "only the url", "0A 08 3A 38 34 34 33 2F 77 73",
            [](const TarnelVrEvents& e) {
                EXPECT_EQ(e.webrtc_signaling_url(), ":8443/ws");
                EXPECT_FALSE(e.has_camera_info());
            },
            "0A 08 3A 38 34 34 33 2F 77 73"),
    });
}

}  // namespace
}  // namespace teleop::wire
