// What a flood of valid replies from the robot's address may cost: a bounded
// backlog per frame, bounded log lines and bounded quotes of the robot's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "link_test_support.hpp"
#include "overlays/motor_data.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;

// A reply whose currents and diagnosis result both carry `i`.
RobotData Numbered(int i) {
    // Numbered(136) yields the single motor current 136.0 and the message "step 136", so a test
    // can tell from either part which reply it is looking at. The two parts fill different fields,
    // so the merge overwrites neither.
    RobotData data = robot_sim::Currents({static_cast<double>(i)}, {});
    data.MergeFrom(robot_sim::DiagnosisReport(IN_PROGRESS, i, "step " + std::to_string(i)));
    return data;
}

TEST(BodyTrackingUDPClientBounds, FullQueuesKeepTheNewestAndCountTheDropped) {
    LinkFixture f(60);
    auto core = f.link->core();
    std::mutex mutex;
    std::vector<std::string> results;
    // No listener is needed for the currents: the test reads their arrival from the log lines, and
    // only the diagnosis results come through an event.
    f.link->OnDelayedDiagnosisResultReceived.AddListener([&](const DelayedDiagnosisResult& result) {
        std::lock_guard lock(mutex);
        results.push_back(result.message());
    });
    LogCapture log;

    // No frame runs meanwhile; in chunks, so the socket's buffer never overflows.
    constexpr int kReplies = 200;
    for (int i = 0; i < kReplies; ++i) {
        f.Reply(Numbered(i));
        // The wait comes after every 20th reply and compares a sum, so it holds before and after
        // the queues overflow: at i = 79, 80 sent is 64 queued plus 16 dropped. The last reply, i
        // = 199, also ends a chunk, so all 200 are accounted for before the counts are checked
        // below.
        if (i % 20 == 19) {
            const auto sent = static_cast<std::uint64_t>(i + 1);
            // Both queues have to reach the total. One message feeds them one after the other, so
            // a check of the first alone could pass between the two.
            ASSERT_TRUE(WaitFor([&] {
                return core->QueuedRobotDataCount() + core->DroppedRobotDataCount() == sent &&
                       core->QueuedDiagnosisResultCount() + core->DroppedDiagnosisResultCount() ==
                           sent;
            }));
        }
    }
    EXPECT_EQ(core->QueuedRobotDataCount(), RobotLinkCore::kMaxQueuedRobotData);
    EXPECT_EQ(core->QueuedDiagnosisResultCount(), RobotLinkCore::kMaxQueuedDiagnosisResults);
    // 200 sent less the 64 that fit leaves 136, the numbers 0 to 135.
    EXPECT_EQ(core->DroppedRobotDataCount(), 136u);
    EXPECT_EQ(core->DroppedDiagnosisResultCount(), 136u);

    // A single frame has to empty the whole backlog, raise the results and write the warning about
    // the drops.
    f.world.Frame();
    EXPECT_EQ(core->QueuedRobotDataCount(), 0u);
    // The newest 64, in arrival order.
    const auto updates = log.Texts(LogLevel::Info);
    std::vector<std::string> json;
    for (const auto& text : updates) {
        const std::string prefix =
            "[BodyTrackingUDPClient] About to call energyBarManager.UpdateMotorData with: ";
        // Searching backwards from position 0 can only match at the start, so this is a "starts
        // with" test. What remains after the prefix is the quoted JSON.
        if (text.rfind(prefix, 0) == 0) json.push_back(text.substr(prefix.size()));
    }
    // The expected text is built with the same conversion and quoting as the link's own. The
    // text's own length is the limit, so the expectation is not a shortened form.
    const auto jsonOf = [](float value) {
        MotorData data;
        data.motor_cur = {value};
        const std::string json = ToJson(data);
        return engine::QuoteBounded(json, json.size());
    };
    // A fatal check, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(json.size(), 64u);
    EXPECT_EQ(json.front(), jsonOf(136.0f));
    EXPECT_EQ(json.back(), jsonOf(199.0f));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(results.size(), 64u);
        // 136 is the first number that was not dropped, 199 the last one sent.
        EXPECT_EQ(results.front(), "step 136");
        EXPECT_EQ(results.back(), "step 199");
    }
    // One line reports both totals for the frame; a line per dropped message would itself grow
    // with the flood.
    EXPECT_EQ(log.Count(LogLevel::Warning,
                        "[BodyTrackingUDPClient] Receive queues full: dropped the 136 oldest robot "
                        "data and 136 oldest diagnosis results"),
              1u);
}

TEST(BodyTrackingUDPClientBounds, TextsOfTheRobotAreQuotedBounded) {
    LinkFixture f(61);
    std::vector<std::string> modes;  // raised on the main thread, in Frame
    f.link->OnControlModeChanged.AddListener(
        [&](const std::string& mode) { modes.push_back(mode); });
    LogCapture log;
    // 5000 characters exceed the 3500 allowed per line below, so a text logged in full would fail
    // the check.
    const std::string longMode = std::string(5000, 'm');
    RobotData data = robot_sim::ControlModeReport(longMode);
    data.MergeFrom(robot_sim::DiagnosisReport(IN_PROGRESS, 1, std::string(5000, 'd') + "\n"));
    // Each value takes at least four characters with its comma, so the JSON passes 8000 characters
    // and has to be cut as well.
    std::vector<double> many(2000, 1.5);
    data.MergeFrom(robot_sim::Currents(many, {}));
    f.Reply(data);
    ASSERT_TRUE(f.FramesUntil([&] { return !modes.empty(); }));

    EXPECT_EQ(modes, std::vector<std::string>{longMode}) << "the event keeps the whole text";
    for (const char* fragment : {"Received control mode: ", "Control mode changed from ",
                                 "Received DelayedDiagnosisResult",
                                 "About to call energyBarManager.UpdateMotorData with: "}) {
        SCOPED_TRACE(fragment);
        // Without this flag a fragment that never appears in the log would pass, since no line
        // would reach the checks.
        bool seen = false;
        for (const auto& line : log.Lines()) {
            if (line.text.find(fragment) == std::string::npos) continue;
            seen = true;
            EXPECT_LT(line.text.size(), 3500u);
            EXPECT_NE(line.text.find("bytes)"), std::string::npos) << "marked as cut";
            EXPECT_EQ(line.text.find('\n'), std::string::npos);
        }
        EXPECT_TRUE(seen);
    }
}

// Bad datagrams from the robot's address (trivial to spoof) cost a bounded number
// of error lines, then one "suppressed" line.
TEST(BodyTrackingUDPClientBounds, ErrorLinesOfReceivedDatagramsAreRateLimited) {
    LinkFixture f(62);
    LogCapture log;
    const std::vector<std::uint8_t> malformed = {0x0A, 0x05, 0x01};
    // Taken before the first datagram, so the measured time covers every error line the flood can
    // cause.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) f.robot.SendRaw(malformed, f.LinkEndPoint());
    // The backlog may fill the socket's buffer: ask until the link answers.
    for (int attempt = 0; attempt < 50 && f.link->currentControlMode() != "incremental";
         ++attempt) {
        // A reply can be lost while the buffer is full, hence a fresh one per attempt. Fifty
        // attempts of 100 ms bound the wait to about five seconds.
        f.Reply(robot_sim::ControlModeReport("incremental"));
        f.FramesUntil([&] { return f.link->currentControlMode() == "incremental"; }, 100ms);
    }
    ASSERT_EQ(f.link->currentControlMode(), "incremental");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Rounds down and adds the window already begun: 0.3 s allows one window of lines, 2.4 s
    // allows three.
    const auto windows = static_cast<std::size_t>(seconds) + 1;
    const std::size_t errors =
        log.Count(LogLevel::Error, "[BodyTrackingUDPClient] Error receiving UDP data: ");
    // The lower bound shows that the limit still lets a full window of errors through; the upper
    // one ties the total to elapsed time, not to the 200 datagrams.
    EXPECT_GE(errors, static_cast<std::size_t>(RobotLinkCore::kErrorLinesPerSecond));
    EXPECT_LE(errors, windows * RobotLinkCore::kErrorLinesPerSecond);
}

}  // namespace
}  // namespace teleop::test
