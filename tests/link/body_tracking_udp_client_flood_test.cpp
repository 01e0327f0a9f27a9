// Bad input in bulk: whatever the robot or a stranger sends, the link keeps
// answering and its queues drain while the main thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"
#include "link_test_support.hpp"
#include "robot-sim/foreign_peer.hpp"

namespace teleop::test {
namespace {

// Turns the serialized string into the byte vector that SendRaw takes. Each message is serialized
// once, and the flood sends the same buffer thousands of times.
std::vector<std::uint8_t> Bytes(const VRData& message) {
    const std::string text = message.SerializeAsString();
    return {text.begin(), text.end()};
}

TEST(BodyTrackingUDPClientFlood, AHundredThousandMixedDatagramsLeaveTheLinkAnsweringAndDrained) {
    // 20k error lines would only flood the test's output; captures still see them.
    engine::Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
    LinkFixture f(50);
    robot_sim::ForeignPeer stranger(ForeignAddress(50));
    auto core = f.link->core();
    std::mutex mutex;
    std::vector<std::string> modes;
    std::atomic<int> diagnosisResults{0};
    std::atomic<int> responses{0};
    f.link->OnControlModeChanged.AddListener([&](const std::string& mode) {
        std::lock_guard lock(mutex);
        modes.push_back(mode);
    });
    f.link->OnDelayedDiagnosisResultReceived.AddListener(
        [&](const DelayedDiagnosisResult&) { diagnosisResults.fetch_add(1); });
    f.link->OnItemMassForceResponseReceived.AddListener(
        [&](std::shared_ptr<const ItemMassForceResponse>) { responses.fetch_add(1); });

    // One message carries currents and a diagnosis result, so each copy that is accepted feeds
    // both queues.
    RobotData valid = robot_sim::FullCurrents(0.5);
    valid.MergeFrom(robot_sim::DiagnosisReport(IN_PROGRESS, 10, "running"));
    const auto validBytes = Bytes(robot_sim::Reply(valid, 7));
    RobotData answer =
        robot_sim::ItemMassForceAnswer(GET, ItemMassForceResponse_OperationStatus_SUCCESS, 2);
    const auto answerBytes = Bytes(robot_sim::Reply(answer, 8));
    const auto headless =
        Bytes(robot_sim::ReplyWithoutHeader(robot_sim::ControlModeReport("headless")));
    const auto foreign = Bytes(robot_sim::Reply(robot_sim::ControlModeReport("foreign"), 9));
    const std::vector<std::uint8_t> malformed = {0x0A, 0x05, 0x01};

    constexpr int kDatagrams = 100'000;
    // Set by the sending thread after its last datagram. The main thread runs frames until then,
    // so the queues are drained while they are being filled.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // A fixed seed makes the noise the same in every run.
        std::mt19937 random(4);
        std::vector<std::uint8_t> noise;
        const engine::IpEndPoint to = f.LinkEndPoint();
        for (int i = 0; i < kDatagrams; ++i) {
            // Eight kinds take turns, so each is sent 100,000 / 8 = 12,500 times. The upper bounds
            // at the end of the test rest on this.
            switch (i % 8) {
                case 0:
                    f.robot.SendRaw(validBytes, to);
                    break;
                case 1:
                    f.robot.SendRaw(malformed, to);
                    break;
                case 2:
                    f.robot.SendRaw(headless, to);
                    break;
                case 3:
                    stranger.SendRaw(foreign, to);
                    break;
                case 4:
                    // The same bytes as the robot's valid reply: only the sender's address tells
                    // the two apart.
                    stranger.SendRaw(validBytes, to);
                    break;
                case 5:
                    f.robot.SendRaw(answerBytes, to);
                    break;
                case 6:
                    // UDP allows a datagram without payload, so the receive loop can see a length
                    // of zero without the socket having closed.
                    f.robot.SendRaw(std::vector<std::uint8_t>{}, to);
                    break;
                default:
                    // Lengths run from 1 to 300, as the empty datagram has its own case.
                    noise.resize(1 + random() % 300);
                    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
                    f.robot.SendRaw(noise, to);
            }
            // Short pauses keep most of it out of the kernel's drop path.
            if (i % 400 == 399) std::this_thread::sleep_for(1ms);
        }
        flooding.store(false);
    });
    while (flooding.load()) f.world.Frame();
    // The thread uses the fixture, the stranger and the buffers by reference, so it has to end
    // before any of them goes out of scope.
    flood.join();

    // The backlog may still fill the socket's buffer: ask again until the link answers.
    const auto answered = [&] {
        // Looks at the newest mode only; whether anything else was ever raised is checked
        // separately below.
        std::lock_guard lock(mutex);
        return !modes.empty() && modes.back() == "incremental";
    };
    // Up to 100 attempts of 200 ms, about 20 seconds, before the test gives up.
    for (int attempt = 0; attempt < 100 && !answered(); ++attempt) {
        f.Reply(robot_sim::ControlModeReport("incremental"));
        f.FramesUntil(answered, 200ms);
    }
    ASSERT_TRUE(answered());
    // Takes what the repeated replies may have queued behind the one that answered, so the counts
    // below can be zero.
    f.world.Frame();
    EXPECT_EQ(core->QueuedRobotDataCount(), 0u);
    EXPECT_EQ(core->QueuedDiagnosisResultCount(), 0u);
    EXPECT_TRUE(f.link->isReceiving());
    {
        std::lock_guard lock(mutex);
        // A single entry even if several of the repeated replies arrived, because the event is
        // raised only when the mode changes.
        EXPECT_EQ(modes, std::vector<std::string>{"incremental"})
            << "neither the stranger nor a headerless message may set the mode";
    }
    // Something of the robot's own got through, nothing of the stranger's counted.
    EXPECT_GT(diagnosisResults.load(), 0);
    // UDP may lose datagrams, so an exact count cannot be expected. More than 12,500 would mean
    // that the stranger's copies were counted too.
    EXPECT_LE(diagnosisResults.load(), kDatagrams / 8);
    EXPECT_GT(responses.load(), 0);
    // Answers are sent in one case out of eight, which gives the same bound of 12,500.
    EXPECT_LE(responses.load(), kDatagrams / 8);
}

}  // namespace
}  // namespace teleop::test
