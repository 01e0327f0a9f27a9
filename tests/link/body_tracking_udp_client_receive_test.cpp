// The link's receiving half over real loopback: what is dropped, what reaches
// the main thread and in which order, the bars' time-out, and the destroy step.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/time.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "link_test_support.hpp"
#include "overlays/motor_data.hpp"
#include "robot-sim/foreign_peer.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using robot_sim::ControlModeReport;
using robot_sim::Currents;
using robot_sim::DiagnosisReport;
using robot_sim::ItemMassForceAnswer;

// Records the main-thread events of one link.
struct EventLog {
    // The listeners capture `this`, so the log must stay at its address and outlive every event of
    // the link. Create it before the first reply, or early events are missed.
    explicit EventLog(BodyTrackingUDPClient& link) {
        link.OnControlModeChanged.AddListener([this](const std::string& mode) {
            std::lock_guard lock(mutex);
            modes.push_back(mode);
        });
        link.OnDelayedDiagnosisResultReceived.AddListener(
            [this](const DelayedDiagnosisResult& result) {
                std::lock_guard lock(mutex);
                diagnosisMessages.push_back(result.message());
            });
    }
    // Returns a copy made under the lock, so the caller can compare it at leisure while more
    // events arrive.
    std::vector<std::string> Modes() {
        std::lock_guard lock(mutex);
        return modes;
    }
    std::vector<std::string> DiagnosisMessages() {
        std::lock_guard lock(mutex);
        return diagnosisMessages;
    }
    std::mutex mutex;
    std::vector<std::string> modes;
    std::vector<std::string> diagnosisMessages;
};

const std::vector<std::uint8_t> kMalformed = {0x0A, 0x05, 0x01};  // length past the end

TEST(BodyTrackingUDPClientReceive, DropsStrangersAndHeaderlessMessagesAndSurvivesBadBytes) {
    LinkFixture f(20);
    robot_sim::ForeignPeer stranger(ForeignAddress(20));
    EventLog events(*f.link);
    LogCapture log;

    // The datagrams to be dropped go first and the good reply last. Once "incremental" shows up,
    // the robot's earlier ones have been through the receive loop.
    stranger.Send(robot_sim::Reply(ControlModeReport("stranger"), 1), f.LinkEndPoint());
    stranger.SendRaw(kMalformed, f.LinkEndPoint());
    f.robot.Send(robot_sim::ReplyWithoutHeader(ControlModeReport("headless")), f.LinkEndPoint());
    f.robot.SendRaw(kMalformed, f.LinkEndPoint());
    f.Reply(ControlModeReport("incremental"));

    ASSERT_TRUE(f.FramesUntil([&] { return !events.Modes().empty(); }));
    // The condition is never true, so this runs frames for the full 100 ms.
    f.FramesUntil([] { return false; }, 100ms);  // anything late would show now

    EXPECT_EQ(events.Modes(), std::vector<std::string>{"incremental"});
    // Malformed bytes were sent twice, but one error is expected: the stranger's copy is dropped
    // by its address before anything is parsed.
    EXPECT_EQ(log.Count(LogLevel::Error, "[BodyTrackingUDPClient] Error receiving UDP data: "), 1u);
    // Built the same way as the message sent, so its size is the byte count the log has to show.
    const std::size_t headless =
        robot_sim::ReplyWithoutHeader(ControlModeReport("headless")).ByteSizeLong();
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        fmt::format("[BodyTrackingUDPClient] Received data: {} bytes from {}, ID: ",
                                    headless, f.robot.address())));
    // Only the "incremental" reply has a header and gets as far as being processed. The headerless
    // one is logged as received, then dropped, which makes one line here and two in the next
    // check.
    EXPECT_EQ(log.Count("Processing packet ID: "), 1u);
    EXPECT_EQ(log.Count("Received data: "), 2u) << "the stranger's datagrams leave no trace";
    EXPECT_FALSE(log.Contains("stranger"));
    EXPECT_FALSE(log.Contains("headless"));
}

TEST(BodyTrackingUDPClientReceive, CurrentsReachTheBarsOnceAsOneJsonTextInTheNextFrame) {
    LinkFixture f(21);
    LogCapture log;
    const RobotData currents = robot_sim::FullCurrents(0.3);
    f.Reply(currents);
    ASSERT_TRUE(f.FramesUntil([&] { return log.Contains("Updated motor data"); }));

    MotorData expected;
    // The message holds doubles and the bars take floats. The expectation has to narrow in the
    // same way, or the digits in the JSON could differ.
    for (double v : currents.motor_cur()) expected.motor_cur.push_back(static_cast<float>(v));
    for (double v : currents.eef_cur()) expected.eef_cur.push_back(static_cast<float>(v));
    // Both lists travel in one call, so there is one line and not one per list.
    EXPECT_EQ(log.Count("About to call energyBarManager.UpdateMotorData with: "), 1u);
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackingUDPClient] About to call energyBarManager.UpdateMotorData "
                        "with: " +
                            engine::QuoteBounded(ToJson(expected), 1024)));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[BodyTrackingUDPClient] Received motor_cur data: 14 values"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackingUDPClient] Updated motor data - motor_cur: 14, eef_cur: 12"));
    EXPECT_TRUE(f.bars->IsVisible());
    // The stamp comes from the frame clock. No frame has run since the one that took the currents,
    // so the two values are equal.
    EXPECT_DOUBLE_EQ(f.link->lastRobotDataTime(), engine::Time::time());
}

TEST(BodyTrackingUDPClientReceive, EitherListRefreshesTheBarsAndNeitherLeavesTheTimeOut) {
    struct Case {
        const char* name;
        RobotData data;
        std::vector<std::string> lines;
        // Whether the message counts as a sign of life for the bars, that is, moves
        // lastRobotDataTime away from 0.
        bool refreshes;
    };
    const std::vector<Case> cases = {
        {"hand currents only",
         Currents({}, {0.5, -0.25}),
         {"[BodyTrackingUDPClient] No motor_cur data received",
          "[BodyTrackingUDPClient] Received eef_cur data: 2 values",
          "[BodyTrackingUDPClient] Updated motor data - motor_cur: 0, eef_cur: 2"},
         true},
        {"no currents",
         ControlModeReport("follow"),
         {"[BodyTrackingUDPClient] No motor_cur data received",
          "[BodyTrackingUDPClient] No eef_cur data received",
          "[BodyTrackingUDPClient] No motor data to update - both motor_cur and eef_cur are "
          "empty"},
         false},
    };
    for (const Case& c : cases) {
        // A new link for each case, because the check at the end relies on a stamp that starts at
        // 0.
        LinkFixture f(22);
        LogCapture log;
        f.Reply(c.data);
        // These lines are not the last ones in every case. The condition is looked at between
        // frames, though, so the frame that wrote them has finished its other lines too.
        ASSERT_TRUE(f.FramesUntil([&] {
            return log.Contains("No eef_cur") || log.Contains("Updated");
        })) << c.name;
        for (const auto& line : c.lines)
            EXPECT_TRUE(log.Has(LogLevel::Info, line)) << c.name << line;
        // The state is logged before the currents are applied, so it reads False even in the case
        // that goes on to refresh the bars.
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            fmt::format("[BodyTrackingUDPClient] EnergyBarManager found: {}, "
                                        "IsVisible: False",
                                        f.bars->name())))
            << c.name;
        // Both cases are valid messages from the robot, yet only currents move the stamp.
        EXPECT_EQ(f.link->lastRobotDataTime() > 0.0, c.refreshes) << c.name;
    }
}

// Control-mode reports in arrival order and the events they raise on a new link.
TEST(BodyTrackingUDPClientReceive, ControlModeIsNormalisedAndRaisedOnlyWhenItChanges) {
    struct Case {
        const char* name;
        std::vector<std::string> reports;
        std::vector<std::string> events;
    };
    // A new link starts in "follow". In the first case "  FOLLOW \t" is trimmed and lowered to
    // "follow", which changes nothing, so "Incremental" raises the only event. In the second the
    // empty text leaves the mode at "incremental", and the padded repeat after it is no change
    // either.
    const std::vector<Case> cases = {
        {"padded upper case is the start mode",
         {"  FOLLOW \t", "follow", "Incremental"},
         {"incremental"}},
        {"empty text is no report", {"Incremental", "", "incremental "}, {"incremental"}},
        {"back and forth",
         {"incremental", "follow", "FOLLOW", "x"},
         {"incremental", "follow", "x"}},
    };
    // Each case has its own fixture index, 23 to 25. The runs with and without bars can share one,
    // as the first fixture is gone before the second is made.
    int index = 23;
    for (const Case& c : cases) {
        // The mode must be followed even when there are no bars to update.
        for (bool withBars : {true, false}) {
            LinkFixture f(index, withBars);
            EventLog events(*f.link);
            LogCapture log;
            for (const auto& report : c.reports) f.Reply(ControlModeReport(report));
            // "Received data" is written once the message is queued.
            ASSERT_TRUE(f.FramesUntil([&] {
                // Counts messages and not events, since several of the reports raise none.
                return log.Count("Received data: ") == c.reports.size();
            })) << c.name;
            // The last message may have been queued after the latest frame drained the queue; this
            // frame picks it up.
            f.world.Frame();
            EXPECT_EQ(events.Modes(), c.events) << c.name << (withBars ? "" : " without bars");
            // Without bars each message costs one warning, including those that carry no currents.
            EXPECT_EQ(
                log.Count(LogLevel::Warning, "EnergyBarManager is null, cannot update motor data"),
                withBars ? 0u : c.reports.size())
                << c.name;
        }
        ++index;
    }
    LinkFixture f(26);
    LogCapture log;
    // The leading space is there to show up in the log, which quotes the raw text next to the
    // normalised mode: hence the two spaces in "mode:  Incremental".
    f.Reply(ControlModeReport(" Incremental"));
    ASSERT_TRUE(f.FramesUntil([&] { return log.Contains("Control mode changed"); }));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[BodyTrackingUDPClient] Received control mode:  Incremental"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackingUDPClient] Control mode changed from follow to incremental "
                        "(raw:  Incremental)"));
    EXPECT_EQ(f.link->currentControlMode(), "incremental");
}

// One RobotData with both: queued first, the response raised on the receive
// thread next, the diagnosis result queued last and raised in the next frame.
TEST(BodyTrackingUDPClientReceive, AResponseIsRaisedOnTheReceiveThreadBetweenTheTwoQueues) {
    LinkFixture f(27);
    EventLog events(*f.link);
    // What the listener sees at the moment it is called. The queue counts have to be read there,
    // as they show which steps of the same message are already done.
    struct Seen {
        std::thread::id thread;
        std::size_t robotDataQueued = 0, diagnosisQueued = 0;
        int operation = -1, status = -1, records = 0;
    };
    // The listener runs on the receive thread while the test reads on the main thread, so both
    // take this lock.
    std::mutex mutex;
    std::vector<Seen> seen;
    std::shared_ptr<const ItemMassForceResponse> kept;
    auto core = f.link->core();
    f.link->OnItemMassForceResponseReceived.AddListener(
        [&](std::shared_ptr<const ItemMassForceResponse> response) {
            Seen s{std::this_thread::get_id(),
                   core->QueuedRobotDataCount(),
                   core->QueuedDiagnosisResultCount(),
                   response->operation(),
                   response->status(),
                   response->item_mass_forces_size()};
            std::lock_guard lock(mutex);
            seen.push_back(s);
            // Keeps a share of the response beyond the call, for the check after the link is
            // destroyed.
            kept = std::move(response);
        });
    // Before the first response even a window of 1000 s holds nothing.
    EXPECT_FALSE(f.link->HasRecentItemMassForceResponse(1000.0f));

    RobotData both = ItemMassForceAnswer(GET, ItemMassForceResponse_OperationStatus_TIMEOUT, 3);
    both.MergeFrom(DiagnosisReport(IN_PROGRESS, 50, "half way"));
    LogCapture log;
    f.Reply(both);
    // WaitFor is used because a frame would empty the queues. The diagnosis result is queued last,
    // so a count of 1 also means that the response listener has run.
    ASSERT_TRUE(WaitFor([&] { return core->QueuedDiagnosisResultCount() == 1; }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].thread, std::this_thread::get_id());
        // One and zero place the call between the two steps: the robot data is already queued, the
        // diagnosis result is not.
        EXPECT_EQ(seen[0].robotDataQueued, 1u);
        EXPECT_EQ(seen[0].diagnosisQueued, 0u);
        EXPECT_EQ(seen[0].status, ItemMassForceResponse_OperationStatus_TIMEOUT);
        EXPECT_EQ(seen[0].records, 3);
    }
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackingUDPClient] Received ItemMassForceResponse: Operation=Get, "
                        "Status=Timeout"));
    EXPECT_TRUE(f.link->HasRecentItemMassForceResponse(1000.0f));
    // A window of zero does not even hold the response that has just arrived.
    EXPECT_FALSE(f.link->HasRecentItemMassForceResponse(0.0f));
    // No frame has run yet, so the result is still waiting in its queue.
    EXPECT_TRUE(events.DiagnosisMessages().empty());

    f.world.Frame();
    EXPECT_EQ(events.DiagnosisMessages(), std::vector<std::string>{"half way"});
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackingUDPClient] Received DelayedDiagnosisResult: "
                        "Status=InProgress, Progress=50, Message=half way"));
    // The panel may keep the response after the link has let the message go.
    f.world->DestroyImmediate(*f.link);
    // The link no longer exists; clearing the pointer keeps the fixture from using it.
    f.link = nullptr;
    // Index 2 is the third record, and the case names count from 1.
    EXPECT_EQ(kept->item_mass_forces(2).case_name(), "case 3");
}

TEST(BodyTrackingUDPClientReceive, DiagnosisResultsOfOneFrameAreRaisedInArrivalOrder) {
    LinkFixture f(28);
    EventLog events(*f.link);
    auto core = f.link->core();
    const std::vector<std::string> messages = {"first", "second", "third"};
    for (const auto& m : messages) f.Reply(DiagnosisReport(IN_PROGRESS, 10, m));
    // All three have to be queued before the frame runs, otherwise they could be spread over
    // several frames and the order within one would go untested.
    ASSERT_TRUE(WaitFor([&] { return core->QueuedDiagnosisResultCount() == 3; }));
    f.world.Frame();
    EXPECT_EQ(events.DiagnosisMessages(), messages);
    EXPECT_EQ(core->QueuedDiagnosisResultCount(), 0u);
}

TEST(BodyTrackingUDPClientReceive, FailingListenersLogTheirOwnTextAndTheDrainGoesOn) {
    LinkFixture f(29);
    // Registered ahead of the failing listeners, so what it records does not depend on whether a
    // throw stops the listeners after it.
    EventLog events(*f.link);
    f.link->OnControlModeChanged.AddListener(
        [](const std::string&) { throw std::runtime_error("mode listener broke"); });
    f.link->OnDelayedDiagnosisResultReceived.AddListener([](const DelayedDiagnosisResult&) {
        throw std::runtime_error("diagnosis listener broke");
    });
    f.link->OnItemMassForceResponseReceived.AddListener(
        [](std::shared_ptr<const ItemMassForceResponse>) {
            throw std::runtime_error("response listener broke");
        });
    LogCapture log;
    // One message sets off all three failing listeners. The later steps for the same message must
    // still run after an earlier one has thrown.
    RobotData first = ControlModeReport("incremental");
    first.MergeFrom(ItemMassForceAnswer(SET, ItemMassForceResponse_OperationStatus_SUCCESS));
    first.MergeFrom(DiagnosisReport(SUCCESS, 100, "one"));
    f.Reply(first);
    f.Reply(DiagnosisReport(FAILED, 0, "two"));
    f.Reply(ControlModeReport("follow"));
    // The second mode comes from the last reply, so by then the earlier ones have been taken from
    // the queue.
    ASSERT_TRUE(f.FramesUntil([&] { return events.Modes().size() == 2; }));
    // The second event also shows that the new mode was kept although its listener threw: had it
    // fallen back to "follow", the last report would have been no change.
    EXPECT_EQ(events.Modes(), (std::vector<std::string>{"incremental", "follow"}));
    EXPECT_EQ(events.DiagnosisMessages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(
        log.Has(LogLevel::Error,
                "[BodyTrackingUDPClient] Error processing robot data: mode listener broke"));
    // One line for each of the results "one" and "two".
    EXPECT_EQ(log.Count(LogLevel::Error,
                        "[BodyTrackingUDPClient] Failed to process DelayedDiagnosisResult: "
                        "diagnosis listener broke"),
              2u);
    EXPECT_TRUE(log.Has(LogLevel::Error,
                        "[BodyTrackingUDPClient] Failed to process ItemMassForceResponse: "
                        "response listener broke"));
}

// A listener that fails on every response fails at the robot's rate: its text is quoted
// and its lines are counted, so a flood of responses cannot flood the log.
TEST(BodyTrackingUDPClientReceive, AFailingResponseListenerWritesQuotedCountedLines) {
    LinkFixture f(33);
    // Incremented on the receive thread and read by the main thread, hence atomic.
    std::atomic<int> calls{0};
    f.link->OnItemMassForceResponseReceived.AddListener(
        [&](std::shared_ptr<const ItemMassForceResponse>) {
            ++calls;
            // The text holds quotes, a line break followed by the link's own prefix, and an escape
            // character. Written raw, it would look like a separate line from the link. The 500
            // extra characters make it too long to be quoted whole.
            throw std::runtime_error("case \"x\n[BodyTrackingUDPClient] forged\x1b[2J\"" +
                                     std::string(500, 'x'));
        });
    LogCapture log;
    constexpr int kResponses = 200;
    for (int i = 0; i < kResponses; ++i)
        f.Reply(ItemMassForceAnswer(GET, ItemMassForceResponse_OperationStatus_SUCCESS));
    // Waits for all 200 calls, so a low line count below cannot be explained by responses that
    // never arrived.
    ASSERT_TRUE(f.FramesUntil([&] { return calls.load() == kResponses; }));
    // The pattern is the escaped form: the line break appears as a backslash and an "n", the
    // escape character as the four characters \x1b.
    const std::size_t lines =
        log.Count(LogLevel::Error,
                  "[BodyTrackingUDPClient] Failed to process ItemMassForceResponse: "
                  "case \\\"x\\n[BodyTrackingUDPClient] forged\\x1b[2J\\\"");
    EXPECT_GE(lines, 1u);
    // Fewer lines than calls shows that some were held back; the exact number depends on how the
    // calls fall in time.
    EXPECT_LT(lines, static_cast<std::size_t>(kResponses));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find_first_of("\n\x1b"), std::string::npos) << line.text;
        // The text alone has more than 500 characters, so a line under 400 proves that it was cut.
        EXPECT_LT(line.text.size(), 400u);
    }
}

// The bars' time-out on the frame clock: strictly more than 5 s, once per silence.
TEST(BodyTrackingUDPClientTimeout, BarsHideJustAfterFiveSecondsWithoutCurrents) {
    LinkFixture f(30);
    f.Reply(Currents({1.0}, {}));
    // A stamp above 0 means that the currents were taken and the time-out is running.
    ASSERT_TRUE(f.FramesUntil([&] { return f.link->lastRobotDataTime() > 0.0; }));
    const double last = f.link->lastRobotDataTime();
    ASSERT_TRUE(f.bars->IsVisible());

    // `last` is a sum of frame steps, so last + 5.0 can round to a hair past 5 s after it.
    double fiveAfter = last + 5.0;
    while (fiveAfter - last > 5.0) fiveAfter = std::nextafter(fiveAfter, 0.0);
    // Frame(0.0) adds no time of its own, so the link sees exactly the time set here.
    f.world.clock().Set(fiveAfter);
    f.world.Frame(0.0);
    EXPECT_TRUE(f.bars->IsVisible()) << "exactly 5 s is not a time-out";
    EXPECT_EQ(f.link->lastRobotDataTime(), last);

    // A microsecond past the limit is enough: the comparison has no tolerance.
    f.world.clock().Set(last + 5.0 + 1e-6);
    f.world.Frame(0.0);
    EXPECT_FALSE(f.bars->IsVisible());
    // The stamp goes back to 0, which ends the time-out until new currents arrive, so one silence
    // hides the bars once.
    EXPECT_EQ(f.link->lastRobotDataTime(), 0.0);
}

TEST(BodyTrackingUDPClientTimeout, BarsHiddenByOtherMeansAreLeftAlone) {
    LinkFixture f(31);
    f.Reply(Currents({1.0}, {}));
    ASSERT_TRUE(f.FramesUntil([&] { return f.link->lastRobotDataTime() > 0.0; }));
    const double last = f.link->lastRobotDataTime();
    f.bars->HideEnergyBars();
    // Six seconds are past the limit, so visible bars would be hidden and the stamp reset here.
    f.world.clock().Set(last + 6.0);
    f.world.Frame(0.0);
    EXPECT_EQ(f.link->lastRobotDataTime(), last) << "only visible bars time out";
}

TEST(BodyTrackingUDPClientDestroy, AReceiveWaitingForDataEndsAtOnceWithoutAnErrorLine) {
    LinkFixture f(32);
    // A share of its own, so the core can still be examined after the link is gone.
    auto core = f.link->core();
    {
        // One datagram through, then the receive thread is back in its blocking wait.
        LogCapture received;
        // The inner capture ends with this block. The capture made after it starts empty and holds
        // only what the destroy step and the late send write.
        f.Reply(ControlModeReport("follow"));
        ASSERT_TRUE(f.FramesUntil([&] { return received.Contains("Received data: "); }));
    }
    LogCapture log;
    f.world->DestroyImmediate(*f.link);
    f.link = nullptr;
    EXPECT_FALSE(core->isReceiving.load());
    // The one share left is the test's own. The thread holds a share while it runs, so it must
    // have ended before DestroyImmediate returned.
    EXPECT_EQ(core.use_count(), 1) << "the receive thread has ended and let its share go";
    EXPECT_EQ(log.Count(LogLevel::Error, ""), 0u);
    // Sends after the destroy step do nothing.
    core->SendWeightRequest();
    // Covers both steps: neither the destroy nor the late send may write a line of any level.
    EXPECT_EQ(log.Lines().size(), 0u);
}

}  // namespace
}  // namespace teleop::test
