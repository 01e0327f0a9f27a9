// A flood of datagrams from one host writes a bounded number of log lines; other hosts
// still get theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "camera/multi_port_udp_listener.hpp"
#include "camera/shared_data_manager.hpp"
#include "camera/web_multi_cast_listener.hpp"
#include "camera_test_support.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop {
namespace {

using engine::LogLevel;
using testing::Announcement;
using testing::Announcer;
using testing::WaitFor;

// The lines one host may write in a second, as these tests expect it; the counts below are worked
// out from it.
constexpr int kLinesPerSecond = 20;

// The time the listeners' line limits see; moves only when the test says so.
struct LineClock {
    engine::LogRateLimiter::Clock Function() {
        // The function shares ownership of the counter. The tests declare the clock after the
        // world, so it is destroyed first, while a listener in that world may still ask for the
        // time. The counter is atomic because listeners may read it from their own threads.
        return [now = now_] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load()));
        };
    }
    void Advance(std::chrono::milliseconds step) { now_->fetch_add(step.count()); }

  private:
    std::shared_ptr<std::atomic<std::int64_t>> now_ =
        std::make_shared<std::atomic<std::int64_t>>(1'000'000);
};

std::size_t AnnouncementLines(const engine::LogCapture& log) {
    // The first prefix fits both "Received on port" and "Received bytes on port", so a valid
    // datagram counts twice here and once more for its camera line.
    return log.Count("[tovin] Received") + log.Count("[tovin_quad]") +
           log.Count(LogLevel::Error, "[tovin] Failed to parse");
}

TEST(AnnouncementLineLimit, FloodFromOneSenderIsCutToTheLimitAndCounted) {
    struct Case {
        const char* name;
        bool valid;  // valid datagrams write three lines each, unparsable ones two
    };
    const Case cases[] = {{"announcements", true}, {"unparsable datagrams", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT leaves only the lambda, so the outcome comes back as Run's string, which
        // must be empty.
        const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
            engine::TestWorld world;
            LaunchSharedDataManager();
            SharedDataManager& holder = *SharedDataManager::Instance();
            LineClock clock;
            world->CreateObject("Listener").AddComponent<MultiPortUdpListener>(clock.Function());
            engine::LogCapture log;

            Announcer flooder("127.0.0.30");
            constexpr int kDatagrams = 100;
            for (int i = 0; i < kDatagrams; ++i) {
                // A lone 0xFF cannot be parsed: its top bit promises a further byte of the varint,
                // and none follows.
                flooder.Send(c.valid ? Announcement("/" + std::to_string(i))
                                     : std::vector<std::uint8_t>{0xFF},
                             10030);
            }
            // One more valid one marks the end of the flood: the port's thread handles
            // datagrams in order.
            flooder.Send(Announcement("/end"), 10030);
            // The end marker is seen through the stored address and not through the log, since
            // this sender has used up its lines by then.
            ASSERT_TRUE(
                WaitFor([&] { return holder.WebRtcSignalingUrl() == "ws://127.0.0.30/end"; }));
            // Exact, because the clock has not moved: the flood offers 300 or 200 lines within one
            // and the same second.
            EXPECT_EQ(AnnouncementLines(log), static_cast<std::size_t>(kLinesPerSecond));
            // What was left out is not reported until the sender writes again in a later second.
            EXPECT_EQ(log.Count("suppressed"), 0u);

            // Another robot within the same second still gets every line.
            Announcer robot("127.0.0.31");
            robot.Send(Announcement(":8765", true, 640, 480), 10035);
            // Only one of the robot's lines is waited for, so the checks after it rely on the
            // others being written before it.
            ASSERT_TRUE(WaitFor([&] { return log.Count("[tovin] Received on port 10035") == 1; }));
            EXPECT_TRUE(log.Has(LogLevel::Info,
                                "[tovin] Received bytes on port 10035 from IP: "
                                "127.0.0.31, Endpoint: " +
                                    robot.Endpoint()));
            EXPECT_TRUE(log.Has(LogLevel::Info, "[tovin_quad] CameraInfo: Width=640, Height=480"));

            // The next second starts with the count of what the flood's second left out.
            clock.Advance(std::chrono::milliseconds(1000));
            // Emptied before the next datagram, so that the counts below cover the new second
            // alone.
            log.Clear();
            flooder.Send(Announcement("/next"), 10030);
            ASSERT_TRUE(WaitFor([&] { return log.Count("[tovin] Received on port 10030") == 1; }));
            // The last 3 are the lines of the valid end marker. For announcements that makes 300 +
            // 3 = 303 lines, of which 303 - 20 = 283 are reported as suppressed; for unparsable
            // datagrams it is 203 and 183.
            const std::size_t written = (kDatagrams * (c.valid ? 3 : 2)) + 3;
            EXPECT_TRUE(log.Has(LogLevel::Warning,
                                fmt::format("[tovin] (127.0.0.30): … {} similar lines suppressed",
                                            written - kLinesPerSecond)));
            // One summary stands for the whole flood.
            EXPECT_EQ(log.Count("suppressed"), 1u);
        });
        ASSERT_EQ(failure, "");
    }
}

TEST(AnnouncementLineLimit, RuntimeMessagesOfInvalidTextGoToTheLog) {
    // A text field that is not UTF-8 makes the protobuf runtime complain once per
    // datagram; it reaches our log (bounded), not stderr.
    TarnelVrEvents events;
    // The two bytes after the slash can occur nowhere in UTF-8.
    events.set_webrtc_signaling_url(":1/\xFF\xFE");
    const std::string bytes = events.SerializeAsString();
    const std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());

    ::testing::internal::CaptureStderr();
    const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
        engine::TestWorld world;
        LaunchSharedDataManager();
        // No test clock is passed, so this listener's limit is not under the test's control.
        world->CreateObject("Listener").AddComponent<MultiPortUdpListener>();
        engine::LogCapture log;
        Announcer robot("127.0.0.32");
        for (int i = 0; i < 200; ++i) robot.Send(datagram, 10031);
        // A valid text, whose arrival in the holder shows that the port's thread has gone through
        // the flood.
        robot.Send(Announcement("/end"), 10031);
        ASSERT_TRUE(WaitFor([&] {
            return SharedDataManager::Instance()->WebRtcSignalingUrl() == "ws://127.0.0.32/end";
        }));
        const auto runtime = log.Texts(LogLevel::Error);
        std::size_t fromRuntime = 0;
        for (const auto& text : runtime)
            if (text.starts_with("[protobuf] ")) ++fromRuntime;
        EXPECT_GE(fromRuntime, 1u);
        // The runtime's lines are limited too (a second boundary may fall inside the flood).
        EXPECT_LE(fromRuntime, 2u * kLinesPerSecond);
        // The text names parsing because the runtime may also complain when it serialises such a
        // string.
        EXPECT_GE(log.Count(LogLevel::Error,
                            "[protobuf] String field 'TarnelVrEvents.webrtc_signaling_url' "
                            "contains invalid UTF-8 data when parsing"),
                  1u);
    });
    // Fetched before the ASSERT below, which could otherwise leave the test with stderr still
    // captured.
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(failure, "");
    // The runtime's default handler begins its lines with this prefix, so finding it would mean
    // that our handler was not in place.
    EXPECT_EQ(stderrText.find("[libprotobuf"), std::string::npos) << stderrText.substr(0, 400);
}

void SendText(std::string_view text, const char* from, const char* group, int port) {
    engine::UdpSocket sender;
    // Port 0 takes any free port: calls with the same address look like one host with changing
    // ports.
    sender.Bind(from, 0);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    sender.SendTo(bytes, group, static_cast<std::uint16_t>(port));
}

TEST(MulticastLineLimit, FloodFromOneSenderIsCutToTheLimitAndCounted) {
    engine::testing::PrivateNetwork network;
    // The group's datagrams are sent from loopback addresses, so that interface has to carry
    // multicast.
    network.multicastOnLoopback = true;
    const std::string failure = network.Run([&] {
        engine::TestWorld world;
        LineClock clock;
        auto& listener =
            world->CreateObject("Multicast").AddComponent<WebMultiCastListener>(clock.Function());
        listener.start();
        engine::LogCapture log;

        engine::UdpSocket flooder;
        flooder.Bind("127.0.0.40", 0);
        constexpr int kDatagrams = 100;
        for (int i = 0; i < kDatagrams; ++i) {
            const std::string text = "flood " + std::to_string(i);
            flooder.SendTo(std::vector<std::uint8_t>(text.begin(), text.end()), "239.255.0.1",
                           50000);
        }
        // Sent after the flood to the same group: handled after it.
        SendText("from another host", "127.0.0.41", "239.255.0.1", 50000);
        // This line does two jobs: it marks the end of the flood and shows that a second host
        // still gets through while the first is cut off.
        ASSERT_TRUE(WaitFor([&] { return log.Contains("from another host"); }));
        EXPECT_EQ(log.Count("239.255.0.1:50000: flood "),
                  static_cast<std::size_t>(kLinesPerSecond));

        clock.Advance(std::chrono::milliseconds(1000));
        const std::string last = "last";
        flooder.SendTo(std::vector<std::uint8_t>(last.begin(), last.end()), "239.255.0.1", 50000);
        ASSERT_TRUE(WaitFor([&] { return log.Contains("239.255.0.1:50000: last"); }));
        // Each datagram here writes one line, so 100 - 20 = 80 are reported. The other host's line
        // is not part of that number.
        EXPECT_TRUE(log.Has(LogLevel::Warning,
                            fmt::format("[WebMultiCastListener] (127.0.0.40): … {} similar lines "
                                        "suppressed",
                                        kDatagrams - kLinesPerSecond)));

        // Outside text is quoted bounded.
        log.Clear();
        SendText(std::string(5000, 'x'), "127.0.0.41", "239.255.0.1", 50000);
        // The length mark closes the quoted text: of 5000 characters the first 200 appear, then
        // the full size.
        ASSERT_TRUE(WaitFor([&] { return log.Contains("(5000 bytes)"); }));
        EXPECT_TRUE(log.Has(LogLevel::Info, "Received multicast message on 239.255.0.1:50000: " +
                                                std::string(200, 'x') + "…(5000 bytes)"));
        // Disabled while everything it works with still exists: the locals go in reverse order,
        // the log capture before the clock and the world last.
        listener.setEnabled(false);
    });
    ASSERT_EQ(failure, "");
}

}  // namespace
}  // namespace teleop
