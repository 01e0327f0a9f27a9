/*
 * Checks how a UDP announcement becomes the shared signaling URL and camera size. The first test
 * feeds text straight to the URL builder; the fixture's tests run a real listener in a private
 * network namespace and read the outcome from the shared holder and the log. Datagrams are handled
 * on the listener's threads, so a test sends, waits in HandledCount until the log shows the
 * handling is over, and checks the values after that. The log is therefore both evidence and
 * synchronisation, and clearing it restarts the count.
 */
#include "camera/multi_port_udp_listener.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera/shared_data_manager.hpp"
#include "camera_test_support.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "quiet_terminal.hpp"
#include "stderr_capture.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop {
namespace {

using engine::LogLevel;
using testing::Announcement;
using testing::Announcer;
using testing::WaitFor;

TEST(SignalingUrl, HostAlwaysStaysTheSender) {
    struct Case {
        std::string_view text;
        const char* url;  // empty: refused
    };
    const Case cases[] = {
        {"", "ws://192.168.1.20"},
        {":8765", "ws://192.168.1.20:8765"},
        {":8765/signal?x=1", "ws://192.168.1.20:8765/signal?x=1"},
        {"/signal", "ws://192.168.1.20/signal"},
        {"@other.host/x", ""},
        {".other.example/x", ""},
        {"x.example", ""},
        {":8765@other.host/x", ""},
        {":80.evil.com", ""},
        {":", ""},
        {":65536", ""},
        {":123456/x", ""},
        {"/a b", ""},
        {"/a\r\nHost: evil", ""},
        {{"/a\0b", 4}, ""},
        {"\\\\evil/x", ""},
        {"/x\\@evil", ""},
        {"?q", ""},
        {"#f", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultiPortUdpListener::BuildSignalingUrl("192.168.1.20", c.text), c.url)
            << '"' << c.text << '"';
    }
}

// Every test owns the fixed ports inside a network namespace of its own.
class AnnouncementListener : public ::testing::Test {
  protected:
    // Builds the world and the holder inside the namespace, so the sockets the body opens belong
    // to it. A failed ASSERT in the body returns from that lambda alone, so world_ is still reset
    // before the world goes out of scope. Run hands back a failure text, and a non-empty one fails
    // the test.
    void InNamespace(const std::function<void()>& body) {
        const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
            engine::TestWorld world;
            LaunchSharedDataManager();
            world_ = &world;
            body();
            world_ = nullptr;
        });
        ASSERT_EQ(failure, "");
    }
    MultiPortUdpListener& AddListener() {
        return world_->world().CreateObject("Listener").AddComponent<MultiPortUdpListener>();
    }
    // Waits for the last line of the handling of the `n`-th datagram overall.
    bool HandledCount(std::size_t n) {
        // Handling ends with either the "Received on port" line or an error line, so both are
        // added up, counting from the last Clear. The earlier "Received bytes on port" line must
        // not match, or the wait could end before the values are stored.
        return WaitFor([&] {
            return log_.Count("[tovin] Received on port") +
                       log_.Count(LogLevel::Error, "[tovin]") >=
                   n;
        });
    }
    SharedDataManager& Holder() { return *SharedDataManager::Instance(); }

    // Points at a local of InNamespace and is null outside the body, so AddListener may be called
    // only from within it.
    engine::TestWorld* world_ = nullptr;
    engine::LogCapture log_;
};

TEST_F(AnnouncementListener, OpensElevenPortsAndLogsEachAnnouncement) {
    InNamespace([&] {
        auto& listener = AddListener();
        EXPECT_EQ(listener.udpClients.size(), 11u);
        EXPECT_EQ(listener.receiveThreads.size(), 11u);
        // Ports 10030 to 10040 inclusive make the eleven. The lines are checked without waiting,
        // so they must be logged before AddComponent returns.
        for (int port = 10030; port <= 10040; ++port)
            EXPECT_TRUE(
                log_.Has(LogLevel::Info,
                         fmt::format("[tovin] Listening for UDP messages on port {}", port)));

        Announcer robot("127.0.0.20");
        robot.Send(Announcement(":8765/cam", true, 1280, 720), 10030);
        ASSERT_TRUE(HandledCount(1));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.20:8765/cam");
        EXPECT_EQ(Holder().camera_info_width(), 1280);
        EXPECT_EQ(Holder().camera_info_height(), 720);
        const std::string endpoint = robot.Endpoint();
        EXPECT_TRUE(log_.Has(
            LogLevel::Info,
            "[tovin] Received bytes on port 10030 from IP: 127.0.0.20, Endpoint: " + endpoint));
        EXPECT_TRUE(log_.Has(LogLevel::Info, "[tovin_quad] CameraInfo: Width=1280, Height=720"));
        EXPECT_TRUE(
            log_.Has(LogLevel::Info, "[tovin] Received on port 10030: :8765/cam from " + endpoint));

        // Without a size the size stays; an empty text gives the address alone.
        robot.Send(Announcement(""), 10040);
        ASSERT_TRUE(HandledCount(2));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.20");
        EXPECT_EQ(Holder().camera_info_width(), 1280);
        EXPECT_EQ(Holder().camera_info_height(), 720);
        EXPECT_TRUE(log_.Has(LogLevel::Info, "[tovin_quad] CameraInfo is null"));

        // A size of 0 x 0 (and negative values) pass unchecked.
        robot.Send(Announcement(":1", true, 0, 0), 10031);
        ASSERT_TRUE(HandledCount(3));
        EXPECT_EQ(Holder().camera_info_width(), 0);
        EXPECT_EQ(Holder().camera_info_height(), 0);
        robot.Send(Announcement(":1", true, -1, 5), 10031);
        ASSERT_TRUE(HandledCount(4));
        EXPECT_EQ(Holder().camera_info_width(), -1);
        EXPECT_EQ(Holder().camera_info_height(), 5);
    });
}

TEST_F(AnnouncementListener, LaterSenderWinsOnAnyPort) {
    InNamespace([&] {
        AddListener();
        Announcer first("127.0.0.21");
        Announcer second("127.0.0.22");
        first.Send(Announcement(":8765"), 10030);
        ASSERT_TRUE(HandledCount(1));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.21:8765");
        // The port differs from the first sender's as well: the ports share one result, and the
        // newest announcement replaces address, port and path together.
        second.Send(Announcement(":9000/x"), 10035);
        ASSERT_TRUE(HandledCount(2));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.22:9000/x");
    });
}

TEST_F(AnnouncementListener, ZeroByteDatagramIsAnEmptyAnnouncement) {
    InNamespace([&] {
        AddListener();
        Announcer robot("127.0.0.23");
        robot.Send({}, 10032);
        ASSERT_TRUE(HandledCount(1));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.23");
        EXPECT_TRUE(log_.Has(LogLevel::Info, "[tovin_quad] CameraInfo is null"));
        EXPECT_EQ(log_.Count(LogLevel::Error, ""), 0u);
    });
}

TEST_F(AnnouncementListener, HugeAnnouncedTextIsTakenWhole) {
    // Near the largest UDP payload; nothing beyond parsing is checked.
    const std::string path = "/" + std::string(65000, 'p');
    InNamespace([&] {
        AddListener();
        Announcer robot("127.0.0.25");
        robot.Send(Announcement(path), 10038);
        ASSERT_TRUE(HandledCount(1));
        EXPECT_EQ(log_.Count(LogLevel::Error, ""), 0u);
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.25" + path);
        // The log quotes it bounded.
        EXPECT_TRUE(log_.Has(LogLevel::Info,
                             "[tovin] Received on port 10038: " + engine::QuoteBounded(path) +
                                 " from " + robot.Endpoint()));
    });
}

TEST_F(AnnouncementListener, BadDatagramsChangeNothingAndTheNextOneWorks) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"byte 0xFF", {0xFF}},
        {"truncated text", {0x0A, 0x05, ':', '1'}},
        {"refused path", Announcement("@evil.example/x", true, 1, 1)},
        {"line break in path", Announcement(":1/a\r\nHost: x", true, 1, 1)},
    };
    InNamespace([&] {
        AddListener();
        Announcer robot("127.0.0.24");
        // A good announcement comes first, so the bad ones have values to spoil: the URL and 640 x
        // 480 must survive each case.
        robot.Send(Announcement(":8765", true, 640, 480), 10034);
        ASSERT_TRUE(HandledCount(1));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Without clearing, the wait below would be met by the previous datagram's line and
            // the checks would run too early.
            log_.Clear();
            robot.Send(c.bytes, 10034);
            ASSERT_TRUE(HandledCount(1));
            EXPECT_EQ(log_.Count("[tovin] Received bytes on port 10034 from IP: 127.0.0.24"), 1u);
            EXPECT_EQ(log_.Count(LogLevel::Error, "[tovin]"), 1u);
            // The refused paths carry a size of 1 x 1, and refusing the text must keep that size
            // from being stored too.
            EXPECT_EQ(log_.Count("[tovin_quad]"), 0u);
            EXPECT_EQ(log_.Count("[tovin] Received on port"), 0u);
            EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.24:8765");
            EXPECT_EQ(Holder().camera_info_width(), 640);
            EXPECT_EQ(Holder().camera_info_height(), 480);
        }
        log_.Clear();
        robot.Send(Announcement(":9999"), 10034);
        ASSERT_TRUE(HandledCount(1));
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.24:9999");
    });
}

TEST_F(AnnouncementListener, TakenPortIsLoggedAndTheOthersListen) {
    InNamespace([&] {
        engine::UdpSocket squatter;
        // Bound before the listener exists and held to the end of the body, so the listener's own
        // bind on 10033 must fail.
        squatter.Bind(10033);
        teleop::testing::QuietTerminal quiet;
        // Has to be in place before AddListener, since the bind failure is reported while the
        // component is being added.
        teleop::testing::StderrCapture terminal;
        auto& listener = AddListener();
        EXPECT_NE(terminal.Text().find("[tovin] Failed to initialize UDP client on port 10033: "),
                  std::string::npos)
            << "the operator is told";
        // A port that could not be bound leaves no entry in either list: 11 - 1 = 10.
        EXPECT_EQ(listener.udpClients.size(), 10u);
        EXPECT_EQ(listener.receiveThreads.size(), 10u);
        EXPECT_EQ(log_.Count(LogLevel::Error, "[tovin] Failed to initialize UDP client on port "),
                  1u);
        EXPECT_EQ(
            log_.Count(LogLevel::Error, "[tovin] Failed to initialize UDP client on port 10033: "),
            1u);
        EXPECT_EQ(log_.Count("[tovin] Listening for UDP messages on port"), 10u);
        EXPECT_FALSE(log_.Contains("[tovin] Listening for UDP messages on port 10033"));
        Announcer robot("127.0.0.25");
        robot.Send(Announcement(":1"), 10034);
        ASSERT_TRUE(HandledCount(2));  // the bind error counts as one
        EXPECT_EQ(Holder().WebRtcSignalingUrl(), "ws://127.0.0.25:1");
    });
}

TEST_F(AnnouncementListener, StopWithoutTrafficEndsEveryThreadAndStaysStopped) {
    InNamespace([&] {
        auto& listener = AddListener();
        // Shared copies keep the sockets alive whatever the listener does with its list, so
        // IsClosed can be asked afterwards.
        std::vector<std::shared_ptr<engine::UdpSocket>> sockets = listener.udpClients;
        // The checks below do not wait, so disabling must itself close the sockets and join the
        // threads before it returns.
        listener.setEnabled(false);
        EXPECT_FALSE(listener.isRunning->load());
        // The lists keep their entries; every thread has ended and been joined.
        ASSERT_EQ(listener.receiveThreads.size(), 11u);
        for (auto& thread : listener.receiveThreads) {
            EXPECT_FALSE(thread.IsRunning()) << thread.Name();
            EXPECT_FALSE(thread.Joinable()) << thread.Name();
        }
        for (const auto& socket : sockets) EXPECT_TRUE(socket->IsClosed());

        listener.setEnabled(true);
        // Every port is free again: enabling does not restart the listener.
        for (int port = 10030; port <= 10040; ++port) {
            // Each probe gives its port back at the end of the iteration; a bind that throws would
            // mean the port is still held.
            engine::UdpSocket probe;
            EXPECT_NO_THROW(probe.Bind(static_cast<std::uint16_t>(port))) << port;
        }
        EXPECT_EQ(log_.Count("[tovin] Listening for UDP messages on port"), 11u);
    });
}

TEST_F(AnnouncementListener, DestroyingTheSceneStopsTheListener) {
    InNamespace([&] {
        auto& listener = AddListener();
        // Copied because the component is gone after DestroyImmediate; the shared flag stays
        // readable through the copy.
        auto isRunning = listener.isRunning;
        world_->world().DestroyImmediate(listener.gameObject());
        EXPECT_FALSE(isRunning->load());
        engine::UdpSocket probe;
        EXPECT_NO_THROW(probe.Bind(10030));
    });
}

}  // namespace
}  // namespace teleop
