/*
 * Runs a RobotPeer on loopback UDP and plays the operator against it, checking what comes back on
 * the wire and what the peer counts. Each test builds an Operator, which binds its sockets first
 * and then creates the peer aimed at them. Messages go out through SendCommand, Send and SendRaw.
 * Results come back by two routes: ReplyUntil reads datagrams from the socket, StatsUntil polls
 * the peer's statistics. Nothing here steps the peer, so each check waits for a condition with a
 * time limit instead of expecting an instant answer.
 */
#include "robot-sim/robot_peer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "robot-sim/robot_replies.hpp"

namespace teleop::robot_sim {
namespace {

using namespace std::chrono_literals;

// Third octet 78: this folder's addresses, one pair per test.
std::string Address(int test, int host) {
    // Hosts 1 and 2 give neighbouring octets that no other test number yields: test 1 gets .3 and
    // .4, test 2 gets .5 and .6. A new test needs a number of its own.
    return "127.0.78." + std::to_string(test * 2 + host);
}

// The operator's end: sends VRData with its own ids and collects the robot's replies.
struct Operator {
    // The discovery socket has to be bound before its port is read, since port 0 lets the system
    // choose one. Addresses, discovery port and diagnosis time are overwritten here, so a caller's
    // values for them have no effect; other options pass through.
    Operator(int test, RobotPeerOptions options = {}) {
        socket.Bind(Address(test, 1), 0);
        discovery.Bind(Address(test, 1), 0);
        options.address = Address(test, 2);
        options.discoveryAddress = Address(test, 1);
        options.discoveryPort = discovery.LocalPort();
        options.diagnosisSeconds = 0.6;
        peer = std::make_unique<RobotPeer>(options);
    }

    // Id 0 stands for "the next one". An explicit id also moves the counter: after Send(m, 5) the
    // next default id is 6, and after Send(m, 4) it is 5. The message is taken by value, so the
    // caller's copy gets no header.
    void Send(VRData message, std::int64_t id = 0) {
        message.mutable_header()->set_id(id == 0 ? nextId : id);
        nextId = (id == 0 ? nextId : id) + 1;
        const std::string bytes = message.SerializeAsString();
        SendRaw(bytes);
    }
    // Sends the bytes as they are: no header is added and nextId stays put, which lets a test send
    // broken or headerless messages.
    void SendRaw(const std::string& bytes) {
        socket.SendTo(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      peer->endPoint());
    }
    void SendCommand(const std::function<void(VRData&)>& fill) {
        VRData message;
        fill(message);
        Send(message);
    }

    // Replies until `done` holds for one of them (false after the limit).
    bool ReplyUntil(const std::function<bool(const VRData&)>& done,
                    const std::function<bool()>& enough = {}) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            // Checked only between drains of the socket, so a condition on the counters sees whole
            // batches.
            if (enough && enough()) return true;
            while (auto datagram = socket.TryReceive()) {
                ++received;
                VRData reply;
                if (!reply.ParseFromArray(datagram->data.data(),
                                          static_cast<int>(datagram->data.size()))) {
                    // A broken datagram is counted and skipped; `done` doesn't see it.
                    ++unparsable;
                    continue;
                }
                // Returning here leaves later datagrams queued. The next call reads those first,
                // so its condition must not be met by a reply from before the latest command.
                if (done(reply)) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Keeps the link heard (the robot streams only then) while waiting.
    bool StatsUntil(const std::function<bool(const PeerStatistics&)>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            // Takes a fresh snapshot each round. The socket is not read here, so replies that
            // arrive meanwhile wait for the next ReplyUntil.
            if (done(peer->Statistics())) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    engine::UdpSocket socket;
    engine::UdpSocket discovery;
    // Declared after the sockets, so it is destroyed before them.
    std::unique_ptr<RobotPeer> peer;
    std::int64_t nextId = 1;
    int received = 0;
    // Runs on for the whole test; compare it with an earlier value to count new ones.
    int unparsable = 0;
};

// Builds a pose of 25 entries whose last one, index 24, carries the foot flags: pos_x for the left
// foot, pos_y for the right, with 1.0 meaning on the ground.
VRData FullBody(bool left, bool right) {
    VRData message;
    auto* body = message.mutable_full_body();
    for (int i = 0; i < 25; ++i) body->add_full_body();
    body->mutable_full_body(24)->set_pos_x(left ? 1.0 : 0.0);
    body->mutable_full_body(24)->set_pos_y(right ? 1.0 : 0.0);
    return message;
}

TEST(RobotPeer, AnnouncesItselfOnTheDiscoveryPort) {
    RobotPeerOptions options;
    // The quotes show that the name is escaped in the JSON text.
    options.name = "r \"one\"";
    Operator op(1, options);
    std::optional<engine::UdpSocket::Datagram> datagram;
    for (int i = 0; i < 500 && !datagram; ++i) {
        datagram = op.discovery.TryReceive();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(datagram);
    const std::string text(datagram->data.begin(), datagram->data.end());
    EXPECT_EQ(text, R"({"data":{"robot_name":"r \"one\"","robot_ip":")" + Address(1, 2) + R"("}})");
}

TEST(RobotPeer, ReportsTheCommandedModeOnlyAfterItsDelay) {
    RobotPeerOptions options;
    options.modeSwitchDelaySeconds = 1.5;  // long enough to see the switch pending
    Operator op(2, options);
    // The robot has to hear the operator before it streams replies.
    op.Send(FullBody(true, true));
    // Currents of 14 + 12 joints with the current mode, while the operator is heard.
    ASSERT_TRUE(op.ReplyUntil([](const VRData& r) {
        return r.has_header() && r.robot_data().motor_cur_size() == 14 &&
               r.robot_data().eef_cur_size() == 12 &&
               r.robot_data().control_mode().control_mode() == "follow";
    }));
    op.SendCommand([](VRData& m) {
        // The leading blank makes this name unknown. It still counts as a command but starts no
        // switch.
        m.mutable_vr_command()->mutable_control_mode()->set_control_mode(" Incremental");
    });
    // A mode with blanks is no mode the robot knows: it stays.
    op.SendCommand([](VRData& m) {
        // Case doesn't matter: the peer reports this mode in lower case.
        m.mutable_vr_command()->mutable_control_mode()->set_control_mode("Incremental");
    });
    EXPECT_TRUE(op.StatsUntil([](const PeerStatistics& s) {
        // Both halves must hold in one snapshot: the new mode is pending while the old one is
        // still reported.
        return s.pendingControlMode == "incremental" && s.controlMode == "follow";
    }));
    op.SendCommand([](VRData& m) {  // a resend while pending changes nothing
        m.mutable_vr_command()->mutable_control_mode()->set_control_mode("incremental");
    });
    ASSERT_TRUE(op.ReplyUntil([](const VRData& r) {
        return r.robot_data().control_mode().control_mode() == "incremental";
    }));
    const auto stats = op.peer->Statistics();
    // Three commands arrived, the blank one, the real one and the resend, but only one of them led
    // to a switch.
    EXPECT_EQ(stats.controlModeSwitches, 1u);
    EXPECT_EQ(stats.controlModeCommands.total, 3u);
    const RobotData currents = RobotPeer::CurrentsAt(1.0);
    for (double value : currents.motor_cur()) EXPECT_LT(std::abs(value), 63.5);
    for (double value : currents.eef_cur()) {
        EXPECT_GT(value, 0.0);
        EXPECT_LT(value, 0.6);
    }
}

TEST(RobotPeer, DiagnosisReportsProgressThenOneResult) {
    Operator op(3);
    auto start = [](VRData& m) { m.mutable_delayed_diagnosis_command()->set_run(true); };
    op.SendCommand(start);
    // Starts below any real progress, so a first report of 0 still counts as rising.
    double lastProgress = -1.0;
    bool progressRose = true;
    ASSERT_TRUE(op.ReplyUntil([&](const VRData& r) {
        // Ordinary replies carry no diagnosis result and are passed over.
        if (!r.robot_data().has_delayed_diagnosis_result()) return false;
        const auto& result = r.robot_data().delayed_diagnosis_result();
        if (result.status() == IN_PROGRESS) {
            progressRose = progressRose && result.progress() >= lastProgress;
            lastProgress = result.progress();
            return false;
        }
        // Success counts only together with a result, so a bare status would let the wait run out.
        return result.status() == SUCCESS && result.has_result();
    }));
    op.SendCommand(start);  // only a resend of the start, after the end: a second run
    EXPECT_TRUE(progressRose);
    EXPECT_GT(lastProgress, 0.0);
    EXPECT_LE(lastProgress, 100.0);
    // The second run must be seen running before the stop is sent, or there would be nothing to
    // kill.
    EXPECT_TRUE(op.StatsUntil([](const PeerStatistics& s) { return s.diagnosisRunning; }));

    // A stop ends the run and is confirmed as a kill without a message.
    op.SendCommand([](VRData& m) { m.mutable_delayed_diagnosis_command()->set_run(false); });
    ASSERT_TRUE(op.ReplyUntil([](const VRData& r) {
        const auto& result = r.robot_data().delayed_diagnosis_result();
        return r.robot_data().has_delayed_diagnosis_result() && result.status() == FORCE_KILLED &&
               result.message().empty();
    }));
    const auto stats = op.peer->Statistics();
    // The two runs land in different counters: the first completed, the second was stopped and
    // does not count as completed.
    EXPECT_EQ(stats.diagnosesCompleted, 1u);
    EXPECT_EQ(stats.diagnosesStopped, 1u);
    EXPECT_FALSE(stats.diagnosisRunning);
}

TEST(RobotPeer, ItemStoreAnswersGetAndSet) {
    Operator op(4);
    // Sends one request and returns the first item response that arrives. Without data the field
    // stays unset, which is how the "no record" case is made.
    auto request = [&](ItemMassForceOperation operation, std::optional<ItemMassForce> data) {
        op.SendCommand([&](VRData& m) {
            auto* r = m.mutable_vr_command()->mutable_item_mass_force_request();
            r->set_operation(operation);
            if (data) *r->mutable_data() = *data;
        });
        ItemMassForceResponse answer;
        // EXPECT instead of ASSERT, because a gtest ASSERT can't be used in a function that
        // returns a value. On a timeout the default answer goes back and the caller's checks fail.
        EXPECT_TRUE(op.ReplyUntil([&](const VRData& r) {
            if (!r.robot_data().has_item_mass_force_response()) return false;
            answer = r.robot_data().item_mass_force_response();
            return true;
        }));
        return answer;
    };
    auto item = [](const std::string& name, double mass) {
        ItemMassForce record;
        record.set_case_name(name);
        record.set_item_mass(mass);
        record.set_lforce_z(-9.81 * mass);
        return record;
    };

    ItemMassForceResponse answer = request(GET, std::nullopt);
    EXPECT_EQ(answer.status(), ItemMassForceResponse::SUCCESS);
    EXPECT_EQ(answer.operation(), GET);
    // The store starts with three records; the counts in the table below build on that.
    ASSERT_EQ(answer.item_mass_forces_size(), 3);
    EXPECT_EQ(answer.item_mass_forces(1).case_name(), "tool case");

    struct Case {
        const char* what;
        std::optional<ItemMassForce> data;
        ItemMassForceResponse::OperationStatus status;
        // Size of the store after this case. The cases share one peer, so they add up and their
        // order matters.
        int recordsAfter;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // "crate" takes the store from 3 to 4 records; its second set replaces the record and the
    // count stays at 4. The unnamed item becomes active without being stored, and the last three
    // are refused.
    const Case cases[] = {
        {"a new name is stored", item("crate", 4.0), ItemMassForceResponse::SUCCESS, 4},
        {"the same name replaces", item("crate", 5.0), ItemMassForceResponse::SUCCESS, 4},
        {"no name is only applied", item("", 1.5), ItemMassForceResponse::SUCCESS, 4},
        {"no record", std::nullopt, ItemMassForceResponse::INVALID_REQUEST, 4},
        {"not a number", item("bad", nan), ItemMassForceResponse::INVALID_REQUEST, 4},
        {"negative mass", item("bad", -1.0), ItemMassForceResponse::INVALID_REQUEST, 4},
    };
    for (const Case& c : cases) {
        answer = request(SET, c.data);
        EXPECT_EQ(answer.status(), c.status) << c.what;
        EXPECT_EQ(answer.operation(), SET) << c.what;
        // Asks again with a GET, so the count comes from the store and not from the answer to the
        // SET.
        EXPECT_EQ(request(GET, std::nullopt).item_mass_forces_size(), c.recordsAfter) << c.what;
    }
    const auto stats = op.peer->Statistics();
    ASSERT_TRUE(stats.activeItem);
    // The unnamed item was the last one accepted; the refused ones after it must not displace it.
    EXPECT_EQ(stats.activeItem->item_mass(), 1.5);
    // Index 3 is "crate", with the mass of its second set, 5.0 in place of 4.0.
    EXPECT_EQ(stats.itemRecords[3].item_mass(), 5.0);
    EXPECT_EQ(stats.itemSets, 3u);
    EXPECT_EQ(stats.itemRejected, 3u);
}

// The numbered ids arrive as 1, 2, 5, 4, 6. From 2 to 5 is one gap with two ids missing. The late
// 4 counts as out of order and doesn't lower the missing count, and 6 follows 5 without a new gap.
TEST(RobotPeer, CountsWhatArrivesByKindWithIdGapsAndFootFlags) {
    Operator op(5);
    op.Send(FullBody(true, false), 1);
    op.Send(FullBody(true, false), 2);
    VRData controllers;
    controllers.mutable_controller();
    op.Send(controllers, 5);  // 3 and 4 lost
    op.Send(controllers, 4);  // late
    VRData upper;
    upper.mutable_upper_body()->add_upper_body();
    // One message may hold several kinds and counts for each: this one raises both the upper body
    // and the controller totals.
    upper.mutable_controller();
    op.Send(upper, 6);
    op.SendRaw("\x2A\xFF\xFF");  // does not parse
    VRData headless = FullBody(false, false);
    // Without a header the pose is counted only as headerless: the full body total stays at 2 and
    // the foot flags keep their earlier values.
    op.SendRaw(headless.SerializeAsString());
    // The sum reaches 7 once everything sent has been handled: 1 malformed, 1 without header, 2
    // full bodies and 3 controllers. Reading the totals sooner could catch them half way.
    ASSERT_TRUE(op.StatsUntil([](const PeerStatistics& s) {
        return s.malformed.total + s.withoutHeader.total + s.fullBody.total + s.controller.total ==
               1 + 1 + 2 + 3;
    }));
    const auto s = op.peer->Statistics();
    EXPECT_EQ(s.fullBody.total, 2u);
    EXPECT_EQ(s.controller.total, 3u);
    EXPECT_EQ(s.upperBody.total, 1u);
    EXPECT_EQ(s.poseCount, 2u);
    // Still the size of the last full body; the single upper body entry sent later doesn't change
    // it.
    EXPECT_EQ(s.lastPoseEntries, 25u);
    EXPECT_EQ(s.leftFootOnGround, true);
    EXPECT_EQ(s.rightFootOnGround, false);
    EXPECT_EQ(s.idGaps, 1u);
    EXPECT_EQ(s.missingIds, 2u);
    EXPECT_EQ(s.idsOutOfOrder, 1u);
    // The per-second counts of a whole second follow.
    EXPECT_TRUE(
        op.StatsUntil([](const PeerStatistics& st) { return st.fullBody.lastSecond == 2; }));
}

TEST(RobotPeer, FaultSwitchesSilenceOrSpoilReplies) {
    Operator op(6);
    op.Send(FullBody(true, true));
    ASSERT_TRUE(op.ReplyUntil([](const VRData& r) { return r.has_robot_data(); }));

    op.peer->SetMalformedShare(1.0);
    op.Send(FullBody(true, true));
    EXPECT_TRUE(op.StatsUntil([](const PeerStatistics& s) { return s.malformedSent >= 5; }));
    const int unparsableBefore = op.unparsable;
    // The first condition is always false so that the loop keeps draining; the second ends it
    // after five more broken replies were really received, not just counted as sent.
    EXPECT_TRUE(op.ReplyUntil([&](const VRData&) { return false; },
                              [&] { return op.unparsable >= unparsableBefore + 5; }));

    // Turned off again so that the silence is tested alone.
    op.peer->SetMalformedShare(0.0);
    op.peer->SetSilent(true);
    // Taken after the switch to silent. A snapshot from before it could miss replies still going
    // out, and the last check would fail.
    const auto before = op.peer->Statistics();
    op.Send(FullBody(true, true));
    // Five dropped replies show that replies were due, so the unchanged sent count below means
    // they were held back.
    EXPECT_TRUE(op.StatsUntil(
        [&](const PeerStatistics& s) { return s.repliesDropped >= before.repliesDropped + 5; }));
    EXPECT_EQ(op.peer->Statistics().repliesSent, before.repliesSent);
}

}  // namespace
}  // namespace teleop::robot_sim
