// The link's sending half over real loopback: ids, the bytes of each kind of
// datagram, controller reading, and sends that must do nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"
#include "link_test_support.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using engine::xr::ControllerHand;

// Makes records whose local poses differ by index, so a send that reorders or repeats poses is
// caught. Record 2, for example, starts {1002, 0.2, 3.0, -1.0}. The global pose is the same in
// each record, so reading it in place of the local one fails the comparison too.
std::vector<TrackerJointRecord> Records(int count) {
    std::vector<TrackerJointRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TrackerJointRecord& record = records[static_cast<std::size_t>(i)];
        // Wraps after 24 roles: with 25 records the last one, index 24, gets role value 0 again.
        record.role = static_cast<TrackerJointRole>(i % 24);
        record.localPose = {1000 + i, 0.1 * i, 1.0 + i, -0.5 * i, 0.0, 0.5, 0.0, 0.5};
        record.globalPose = {7, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0};  // never sent
        record.action = TrackerJointActionToe;
    }
    return records;
}

// Gives -1 for a datagram that carries no parsed message. Links count from 1, so this cannot be
// mistaken for a real id.
std::int64_t IdOf(const robot_sim::ReceivedDatagram& datagram) {
    return datagram.message ? datagram.message->header().id() : -1;
}

TEST(BodyTrackingUDPClientIds, EachLinkCountsFromOneAcrossAllKindsOfSend) {
    // The second round builds a new link in the same process. A counter shared between links would
    // give 4, 5, 6 there instead of 1, 2, 3.
    for (int round = 0; round < 2; ++round) {
        LinkFixture f(1);
        f.link->SendWeightRequest();
        f.link->SendControllerDataOnly();
        f.link->SendDelayedDiagnosisCommand(true);
        ASSERT_TRUE(f.robot.WaitForCount(3));
        const auto received = f.robot.Received();
        std::vector<std::int64_t> ids;
        for (const auto& d : received) ids.push_back(IdOf(d));
        EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3})) << "round " << round;
    }
}

TEST(BodyTrackingUDPClientIds, TwoThreadsSendingAtOnceNeverShareAnId) {
    // Set up before the LogCapture below, so the link's own start-up lines stay out of the
    // captured text.
    LinkFixture f(2);
    constexpr int kPerThread = 300;
    const auto records = Records(25);
    LogCapture log;
    // The sender thread and the loop after it run at the same time on one link, with different
    // kinds of send, so both compete for the same id counter. The records are shared by reference
    // but never written.
    std::thread sender([&] {
        for (int i = 0; i < kPerThread; ++i) f.link->SendBodyPoseDataOnly(records);
    });
    for (int i = 0; i < kPerThread; ++i) f.link->SendControllerDataOnly();
    // The log is read only after the join; before it, some of the 300 lines of the other thread
    // could still be to come.
    sender.join();
    // Every id taken, from the send lines (the network may drop under load).
    std::vector<std::int64_t> logged;
    for (const auto& text : log.Texts(LogLevel::Info)) {
        const auto at = text.find(", ID: ");
        // The searched text is six characters long, so at + 6 is the first digit of the id; stoll
        // stops at the first character that is not a digit.
        if (at != std::string::npos) logged.push_back(std::stoll(text.substr(at + 6)));
    }
    std::sort(logged.begin(), logged.end());
    std::vector<std::int64_t> expected(2 * kPerThread);
    // Fills 1 to 600. Since the logged ids are sorted first, equality means no id is missing,
    // doubled or out of range, whichever thread took it.
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(logged, expected);
    // And what reached the robot carries each id once.
    f.robot.WaitForCount(2 * kPerThread, 2s);
    std::set<std::int64_t> onWire;
    // Looks only at what arrived, so a dropped datagram is no failure here; insert reports false
    // in second when an id was already seen.
    for (const auto& d : f.robot.Received()) {
        ASSERT_TRUE(d.message);
        EXPECT_TRUE(onWire.insert(IdOf(d)).second) << "id " << IdOf(d) << " twice";
    }
    // Without this check the loop above would pass even if nothing had reached the robot.
    EXPECT_FALSE(onWire.empty());
}

// Writes two upper-case digits per byte with single spaces between and none at the ends: bytes 10
// and 0 give "0A 00", and an empty span gives an empty text. The expected strings in the tests
// must keep this form.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += fmt::format("{:02X}", byte);
    }
    return text;
}

std::string HexOf(const std::string& text) {
    return Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The bytes after the header field, which always comes first and is short.
std::string TailHex(const robot_sim::ReceivedDatagram& datagram) {
    const auto& bytes = datagram.bytes;
    // Returns a readable text instead of failing, so the comparison in the calling test shows what
    // went wrong. The size check also guards the read of bytes[1].
    if (bytes.size() < 2 || bytes[0] != 0x0A) return "no header first";
    // Skips the first byte, the length byte and as many bytes as that length says: with a length
    // of 8 the tail starts at index 10. This holds while the length fits one byte, that is, below
    // 128.
    return Hex(std::span(bytes).subspan(2 + bytes[1]));
}

// Puts the real size and id into an expected log line. Both are known only once the datagram has
// arrived, so the case table holds placeholders. Works on its own copy of the line and replaces
// the first match of each key; a key that is absent changes nothing.
std::string Filled(std::string line, std::size_t bytes, std::int64_t id) {
    auto put = [&line](const std::string& key, const std::string& value) {
        const auto at = line.find(key);
        if (at != std::string::npos) line.replace(at, key.size(), value);
    };
    put("{bytes}", std::to_string(bytes));
    put("{id}", std::to_string(id));
    return line;
}

// The short command datagrams: exact bytes after the header, and the log line.
TEST(BodyTrackingUDPClientSends, CommandDatagramsCarryExactlyTheirBytesAndLogTheirLine) {
    LinkFixture f(3);
    // With both controllers off, the controller case below has fixed bytes that do not depend on
    // any device state.
    f.controllers->SetConnected(ControllerHand::Left, false);
    f.controllers->SetConnected(ControllerHand::Right, false);
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string tailHex;
        std::string logLine;
    };
    // All cases share one link and one robot, so each must send exactly one datagram: the loop
    // takes the case at index i to be datagram i with id i + 1. The lambdas hold f by reference
    // and run only inside this test.
    const std::vector<Case> cases = {
        {"weight request: set but empty request", [&] { f.link->SendWeightRequest(); },
         "32 02 0A 00", "[BodyTrackingUDPClient] Sent weight request: {bytes} bytes, ID: {id}"},
        {"weight 1.5, no forces", [&] { f.link->SendWeightData(1.5f, 0.f, 0.f, 0.f, "", ""); },
         "32 0F 0A 0D 08 01 12 09 19 00 00 00 00 00 00 F8 3F",
         "[BodyTrackingUDPClient] Sent weight data: case=, weight=1.5, force=(0,0,0), {bytes} "
         "bytes, ID: {id}"},
        {"weight all zero: data still set", [&] { f.link->SendWeightData(0, 0, 0, 0, "", ""); },
         "32 06 0A 04 08 01 12 00",
         "[BodyTrackingUDPClient] Sent weight data: case=, weight=0, force=(0,0,0), {bytes} "
         "bytes, ID: {id}"},
        {"control mode", [&] { f.link->SendControlModeCommand("incremental"); },
         "32 0F 12 0D 0A 0B " + HexOf("incremental"),
         "[BodyTrackingUDPClient] Sent control mode command: incremental, {bytes} bytes, ID: {id}"},
        {"diagnosis start", [&] { f.link->SendDelayedDiagnosisCommand(true); }, "3A 02 08 01",
         "[BodyTrackingUDPClient] Sent delayed diagnosis command: True, {bytes} bytes, ID: {id}"},
        {"diagnosis stop: set but empty", [&] { f.link->SendDelayedDiagnosisCommand(false); },
         "3A 00",
         "[BodyTrackingUDPClient] Sent delayed diagnosis command: False, {bytes} bytes, ID: {id}"},
        {"controllers switched off: both present and empty",
         [&] { f.link->SendControllerDataOnly(); }, "22 06 0A 04 0A 00 12 00",
         "[BodyTrackingUDPClient] Sent controller data: {bytes} bytes, ID: {id}"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Created before the send and renewed for each case, so the line looked for is captured
        // while this case runs.
        LogCapture log;
        c.send();
        // The robot keeps the datagrams of earlier cases, so the wait is for the running total:
        // the third case waits for 3 and then reads index 2.
        ASSERT_TRUE(f.robot.WaitForCount(i + 1)) << c.name;
        const auto datagram = f.robot.Received()[i];
        ASSERT_TRUE(datagram.message) << c.name;
        EXPECT_EQ(TailHex(datagram), c.tailHex) << c.name;
        const std::int64_t id = datagram.message->header().id();
        EXPECT_EQ(id, static_cast<std::int64_t>(i + 1)) << c.name;
        // Only a lower bound can be checked, as the time differs on each run; a zero or a count
        // since boot would fail it. The same variation is why TailHex leaves the header out of the
        // byte comparison.
        EXPECT_GT(datagram.message->header().timestamp().seconds(), 1'600'000'000) << c.name;
        EXPECT_TRUE(log.Has(LogLevel::Info, Filled(c.logLine, datagram.bytes.size(), id)))
            << c.name;
    }
}

TEST(BodyTrackingUDPClientSends, AWeightOfPointOneReachesTheRobotAsTheWidenedFloat) {
    LinkFixture f(4);
    // 0.1f is not exactly 0.1: as a double it is 0.10000000149011612. A sender that went through
    // decimal text or rounded would put plain 0.1 on the wire and fail both checks below, the
    // bytes and the parsed value.
    f.link->SendWeightData(0.1f, 0.f, 0.f, 0.f, "", "");
    ASSERT_TRUE(f.robot.WaitForCount(1));
    EXPECT_NE(TailHex(f.robot.Received()[0]).find("19 00 00 00 A0 99 99 B9 3F"), std::string::npos);
    EXPECT_EQ(f.robot.Messages()[0]->vr_command().item_mass_force_request().data().item_mass(),
              0.10000000149011612);
}

// The pose-carrying sends: poses are the records' local poses in order, and
// only the fields of each kind are set.
TEST(BodyTrackingUDPClientSends, PoseSendsCarryTheLocalPosesInOrderAndOnlyTheirFields) {
    LinkFixture f(5);
    const auto records = Records(25);
    struct Case {
        const char* name;
        std::function<void()> send;
        bool fullBody, upperBody, controller;
        const char* logStart;
    };
    // The last case passes a view of the first 12 records, so its 12 poses must match records 0 to
    // 11; the other two send all 25.
    const std::vector<Case> cases = {
        {"body only", [&] { f.link->SendBodyPoseDataOnly(records); }, true, false, false,
         "[BodyTrackingUDPClient] Sent full body data: "},
        {"body and controllers", [&] { f.link->SendBodyPoseData(records); }, true, false, true,
         "[BodyTrackingUDPClient] Sent full body + controller data: "},
        {"upper body and controllers",
         [&] { f.link->SendUpperBodyDataWithController(std::span(records).first(12)); }, false,
         true, true, "[UDP] Sent upper body + controller data: "},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LogCapture log;
        c.send();
        ASSERT_TRUE(f.robot.WaitForCount(i + 1)) << c.name;
        const auto datagram = f.robot.Received()[i];
        ASSERT_TRUE(datagram.message) << c.name;
        const VRData& m = *datagram.message;
        EXPECT_EQ(m.has_full_body(), c.fullBody) << c.name;
        EXPECT_EQ(m.has_upper_body(), c.upperBody) << c.name;
        EXPECT_EQ(m.has_controller(), c.controller) << c.name;
        // Together with the three checks above this covers the remaining kinds, so a send that
        // also fills a foreign field is caught.
        EXPECT_FALSE(m.has_vr_command() || m.has_robot_data() || m.has_delayed_diagnosis_command());
        // Each case sets exactly one of the two bodies, so fullBody alone decides which list to
        // read. The reference points into the datagram's message, which lives until the end of the
        // round.
        const auto& poses = c.fullBody ? m.full_body().full_body() : m.upper_body().upper_body();
        ASSERT_EQ(poses.size(), c.fullBody ? 25 : 12) << c.name;
        for (int p = 0; p < poses.size(); ++p) {
            const TrackerJointPose& local = records[static_cast<std::size_t>(p)].localPose;
            const Pose& pose = poses[p];
            // Compares seven doubles at once, so a mismatch prints the whole pose. Exact equality
            // is right here because the values are meant to travel as doubles, with no rounding
            // step.
            EXPECT_EQ(std::vector<double>({pose.pos_x(), pose.pos_y(), pose.pos_z(), pose.rot_qx(),
                                           pose.rot_qy(), pose.rot_qz(), pose.rot_qw()}),
                      std::vector<double>({local.posX, local.posY, local.posZ, local.rotQx,
                                           local.rotQy, local.rotQz, local.rotQw}))
                << c.name << " pose " << p;
        }
        // Exactly one line per send: a combined body and controller send must not also log as two
        // separate ones.
        EXPECT_EQ(log.Count(LogLevel::Info, c.logStart), 1u) << c.name;
        // The fixture's link is new and each case sends once, so the id in the line is i + 1.
        EXPECT_TRUE(log.Contains(fmt::format("{} bytes, ID: {}", datagram.bytes.size(), i + 1)))
            << c.name;
    }
}

TEST(BodyTrackingUDPClientSends, RawUpperBodyBytesGoOutAsTheyAreWithoutTakingAnId) {
    LinkFixture f(6);
    LogCapture log;
    const std::vector<std::uint8_t> bytes = {0xDE, 0xAD, 0xBE, 0xEF};
    f.link->SendUpperBodyData(bytes);
    // A normal send follows the raw one to show the counter: it still gets id 1, so the raw bytes
    // took none.
    f.link->SendWeightRequest();
    ASSERT_TRUE(f.robot.WaitForCount(2));
    const auto received = f.robot.Received();
    // Compares the whole datagram, not a tail, since raw bytes get no header put in front of them.
    EXPECT_EQ(received[0].bytes, bytes);
    EXPECT_EQ(IdOf(received[1]), 1);
    EXPECT_TRUE(log.Has(LogLevel::Info, "[BodyTrackingUDPClient] Sent upper body data: 4 bytes"));
}

// The 25-pose body: the last entry is the foot-contact record the link gets
// from the sampler; only its non-zero flags are on the wire.
TEST(BodyTrackingUDPClientSends, TheFootContactPseudoJointTravelsAsThe25thPose) {
    LinkFixture f(7);
    struct Case {
        double left, right;
        std::string lastPoseHex;
    };
    const std::vector<Case> cases = {
        {1, 0, "0A 09 09 00 00 00 00 00 00 F0 3F"},
        {0, 1, "0A 09 11 00 00 00 00 00 00 F0 3F"},
        {0, 0, "0A 00"},
    };
    auto records = Records(24);
    // Adds a default record at index 24, behind the 24 joints, as the place for the foot contacts.
    records.emplace_back();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Starts from a fresh record each time, so the left flag of the first case cannot leak
        // into the second.
        records[24] = TrackerJointRecord{};
        // The contacts travel in position fields: left in posX, right in posY.
        records[24].localPose.posX = cases[i].left;
        records[24].localPose.posY = cases[i].right;
        f.link->SendBodyPoseDataOnly(records);
        ASSERT_TRUE(f.robot.WaitForCount(i + 1));
        const auto datagram = f.robot.Received()[i];
        ASSERT_EQ(datagram.message->full_body().full_body_size(), 25);
        const Pose& last = datagram.message->full_body().full_body(24);
        EXPECT_EQ(last.rot_qw(), 0.0) << "no identity quaternion on the pseudo-joint";
        const std::string tail = TailHex(datagram);
        // The other 24 poses come earlier in the tail, so only its end is compared: the last 32
        // characters for a set flag, the last 5 when both are zero.
        EXPECT_EQ(tail.substr(tail.size() - cases[i].lastPoseHex.size()), cases[i].lastPoseHex);
    }
}

// Controller reading: pressed means strictly above 0.5, an unreadable
// thumbstick is no values, a device gone is a present but empty state.
TEST(BodyTrackingUDPClientControllers, StatesFollowTheDevicesOnEachSend) {
    LinkFixture f(8);
    struct Case {
        const char* name;
        float grip, trigger;
        bool thumbstickReadable;
        bool connected;
        bool gripButton, triggerButton;
        int thumbstickValues;
    };
    // The order matters, as one link runs through all the cases: "back on" must come right after
    // "switched off" to show that the link finds the device again. Grip and trigger use different
    // values in most rows, so mixing them up shows.
    const std::vector<Case> cases = {
        {"exactly 0.5 is not pressed", 0.5f, 0.5f, true, true, false, false, 2},
        {"just above is pressed", 0.5001f, 0.75f, true, true, true, true, 2},
        {"thumbstick unreadable", 0.2f, 0.9f, false, true, false, true, 0},
        {"switched off", 0.9f, 0.9f, true, false, false, false, 0},
        {"back on with a new handle", 0.9f, 0.1f, true, true, true, false, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (ControllerHand hand : {ControllerHand::Left, ControllerHand::Right}) {
            f.controllers->SetConnected(hand, c.connected);
            // The state is filled in even for a switched-off device. In that case grip is 0.9 but
            // 0.0 is expected, which proves that the connection decides and not the last values.
            engine::xr::ControllerState state;
            // Primary is pressed only on the left and secondary only on the right, so swapped
            // hands or swapped buttons fail.
            state.primaryButton = hand == ControllerHand::Left;
            state.secondaryButton = hand == ControllerHand::Right;
            state.grip = c.grip;
            state.trigger = c.trigger;
            state.thumbstickReadable = c.thumbstickReadable;
            // Both values are exact in binary, so they stay equal when widened to double.
            state.thumbstick = {0.25f, -0.5f};
            f.controllers->SetState(hand, state);
        }
        f.link->SendControllerDataOnly();
        ASSERT_TRUE(f.robot.WaitForCount(i + 1)) << c.name;
        const auto message = f.robot.Messages()[i];
        ASSERT_TRUE(message->controller().has_controllers()) << c.name;
        const ControllerStates& states = message->controller().controllers();
        ASSERT_TRUE(states.has_left() && states.has_right()) << c.name;
        for (const ControllerState* s : {&states.left(), &states.right()}) {
            // Comparing addresses tells the hands apart, as both pointers in the list refer into
            // the same states message.
            const bool left = s == &states.left();
            EXPECT_EQ(s->grip_button(), c.gripButton) << c.name;
            EXPECT_EQ(s->trigger_button(), c.triggerButton) << c.name;
            // The expected grip is widened from float in the same way as the sent one; comparing
            // with the double literal 0.2 would fail for 0.2f.
            EXPECT_EQ(s->grip_value(), c.connected ? static_cast<double>(c.grip) : 0.0) << c.name;
            EXPECT_EQ(s->primary_button(), c.connected && left) << c.name;
            EXPECT_EQ(s->secondary_button(), c.connected && !left) << c.name;
            // Must be an ASSERT: the indexed reads below are valid only if two values are present.
            ASSERT_EQ(s->thumbstick_size(), c.thumbstickValues) << c.name;
            if (c.thumbstickValues == 2) {
                EXPECT_EQ(s->thumbstick(0), 0.25);
                EXPECT_EQ(s->thumbstick(1), -0.5);
            }
        }
    }
}

TEST(BodyTrackingUDPClientControllers, AThumbstickAtRestIsTwoZeros) {
    LinkFixture f(9);
    // The left controller stays on with its default state. A resting stick must send two zeros, so
    // the robot can tell it from an unreadable one, which sends no values.
    f.controllers->SetConnected(ControllerHand::Right, false);
    f.link->SendControllerDataOnly();
    ASSERT_TRUE(f.robot.WaitForCount(1));
    // Left: 3A 10 and sixteen zero bytes; right: present and empty.
    EXPECT_EQ(TailHex(f.robot.Received()[0]),
              "22 18 0A 16 0A 12 3A 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00");
}

// Sends without a socket do nothing at all: before Initialize, after the
// destroy step. With a socket but no end point each send logs its failure.
TEST(BodyTrackingUDPClientSends, WithoutASocketEverySendIsSilentAndSendsNothing) {
    // Runs through the body, controller, raw, weight, mode and diagnosis sends in one go. A new
    // kind of send belongs here too, or its behaviour without a socket goes unchecked.
    const auto sendAll = [](BodyTrackingUDPClient& link) {
        const auto records = Records(25);
        link.SendBodyPoseDataOnly(records);
        link.SendControllerDataOnly();
        link.SendBodyPoseData(records);
        link.SendUpperBodyData(std::vector<std::uint8_t>{1, 2});
        link.SendUpperBodyDataWithController(records);
        link.SendWeightData(1, 2, 3, 4, "a", "b");
        link.SendWeightRequest();
        link.SendControlModeCommand("follow");
        link.SendDelayedDiagnosisCommand(true);
    };
    {
        LinkFixture f(10, true, /*initialize=*/false);
        LogCapture log;
        sendAll(*f.link);
        // No line at any level, not even an error: a link that is not yet set up would otherwise
        // fill the log at the sender's rate.
        EXPECT_TRUE(log.Lines().empty());
        // There is no arrival to wait for, so a short fixed pause gives a stray datagram time to
        // show up before the count is read.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(f.robot.Count(), 0u);
    }
    // After the destroy step, also for a sender that still holds the link's core.
    LinkFixture f(11);
    // Taken before the destroy step, because the link can no longer be asked for it afterwards.
    auto core = f.link->core();
    f.world->DestroyImmediate(*f.link);
    // The destroyed link must not be reached through the fixture any more.
    f.link = nullptr;
    // Captures from here on, so lines written by the destroy step itself do not count against the
    // silent sends.
    LogCapture log;
    core->SendWeightRequest();
    core->SendControllerDataOnly();
    core->SendUpperBodyData(std::vector<std::uint8_t>{1});
    EXPECT_TRUE(log.Lines().empty());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.robot.Count(), 0u);
}

TEST(BodyTrackingUDPClientInitialize, ABadAddressLogsTheFailureAndEachLaterSendFails) {
    for (const char* address : {"not-an-address", "300.1.2.3", ""}) {
        LinkFixture f(12, true, /*initialize=*/false);
        LogCapture log;
        f.link->Initialize(address, f.bars);
        const auto errors = log.Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u) << address;
        // rfind with position 0 tests for a prefix. The text after it is the reason for the
        // failure, which is left open.
        EXPECT_EQ(errors[0].rfind("[BodyTrackingUDPClient] Failed to initialize UDP client: ", 0),
                  0u)
            << address;
        // After the failure none of the later steps may run: no success line, no receiver thread,
        // no energy bar assignment.
        EXPECT_FALSE(log.Contains("UDP Client initialized successfully")) << address;
        EXPECT_FALSE(log.Contains("UDP Receiver thread started")) << address;
        EXPECT_FALSE(log.Contains("EnergyBarManager manually assigned")) << address;
        EXPECT_FALSE(f.link->isReceiving()) << address;
        // Drops the line from Initialize, so the counts below belong to the two sends alone.
        log.Clear();
        f.link->SendWeightRequest();
        f.link->SendControlModeCommand("follow");
        EXPECT_EQ(
            log.Count(LogLevel::Error, "[BodyTrackingUDPClient] Failed to send weight request: "),
            1u);
        EXPECT_EQ(log.Count(LogLevel::Error,
                            "[BodyTrackingUDPClient] Failed to send control mode command: "),
                  1u);
        // The ids taken by the failed sends are not reused.
        EXPECT_EQ(f.link->core()->GetNextSendId(), 3);
    }
}

// A link that cannot send fails at every tick of the 100 Hz sender: for want of an end
// point, or because the system refuses the datagram (a broadcast address without the
// broadcast option). Its failure lines are bounded per second, and what is left out is
// counted, so no failure goes unsaid.
TEST(BodyTrackingUDPClientSends, FailedSendsWriteABoundedNumberOfLinesPerSecond) {
    // Only the test's own counts matter here, not 120 lines on the terminal.
    engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
    for (const char* address : {"10.0.0.1x", "255.255.255.255"}) {
        const auto controllers = InstallControllers();
        const auto records = Records(25);
        LogCapture log;
        {
            // The test's own clock in milliseconds. The core reads it through a reference, so it
            // is declared first and outlives the core, whose destruction still writes a report.
            std::int64_t nowMs = 0;
            RobotLinkCore core([&nowMs] {
                return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs));
            });
            try {
                core.Open(address);
            } catch (const std::invalid_argument&) {
                // No end point; the socket stays, so each send is tried and fails.
            }
            constexpr int kTicks = 300;  // 3 s at 100 Hz, two datagrams a tick
            for (int tick = 0; tick < kTicks; ++tick) {
                // Time moves by 10 ms a tick, from 0 to 2990, so the run covers exactly three
                // one-second windows without any real waiting.
                nowMs = tick * 10;
                core.SendBodyPoseDataOnly(records);
                core.SendControllerDataOnly(*controllers);
            }
            // One limit is shared by both kinds of send: the searched text matches either failure,
            // and three seconds allow three times the limit in total.
            EXPECT_EQ(log.Count(LogLevel::Error, "[BodyTrackingUDPClient] Failed to send "),
                      3u * RobotLinkCore::kErrorLinesPerSecond)
                << address;
        }  // the last second's count is told when the link goes
        std::size_t suppressed = 0;
        std::size_t reports = 0;
        for (const std::string& text : log.Texts(LogLevel::Warning)) {
            const std::string prefix = "[BodyTrackingUDPClient] send errors: … ";
            // Other warnings may be in the log; only the summary lines carry a count.
            if (text.rfind(prefix, 0) != 0) continue;
            ++reports;
            // The number stands right after the prefix, and stoul stops behind it. The size is in
            // bytes, which fits substr even though the ellipsis takes more than one.
            suppressed += std::stoul(text.substr(prefix.size()));
        }
        EXPECT_EQ(reports, 3u) << address;
        // 300 ticks with two sends each make 600 failures; written and left-out lines must add up
        // to just that.
        EXPECT_EQ(suppressed + log.Count(LogLevel::Error, "Failed to send "), 600u) << address;
        EXPECT_FALSE(log.Contains("Sent ")) << address;
        // Takes down what InstallControllers set up, so the next address starts afresh.
        engine::xr::Services::Reset();
    }
    engine::Log::Shutdown();
}

TEST(BodyTrackingUDPClientInitialize, LogsEachStepWithTheLocalPort) {
    // Left uninitialised so that the capture is in place before Initialize writes its lines.
    LinkFixture f(13, true, /*initialize=*/false);
    LogCapture log;
    f.link->Initialize(f.robot.address(), f.bars);
    // The port is known only after Initialize, so it is read back here and then put into the
    // expected lines.
    const int port = f.link->GetLocalPort();
    EXPECT_GT(port, 0);
    EXPECT_EQ(f.link->GetActualPort(), port);
    std::vector<std::string> lines;
    for (const auto& text : log.Texts(LogLevel::Info)) {
        // Keeps only lines with the link's own tag, so that other parts logging at the same level
        // do not disturb the comparison.
        if (text.rfind("[BodyTrackingUDPClient]", 0) == 0) lines.push_back(text);
    }
    // Comparing the whole list checks the order of the steps as well, and that no further line
    // with this tag appears.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            fmt::format("[BodyTrackingUDPClient] UDP Client initialized successfully with "
                        "IP: {}, Local port: {}",
                        f.robot.address(), port),
            "[BodyTrackingUDPClient] EnergyBarManager manually assigned",
            fmt::format("[BodyTrackingUDPClient] UDP Receiver thread started for port {}", port)}));
    EXPECT_TRUE(f.link->isReceiving());
}

}  // namespace
}  // namespace teleop::test
