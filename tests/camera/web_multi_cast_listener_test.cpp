/*
 * Checks the multicast listener by sending real datagrams to its groups and reading its log. The
 * tests that start a listener run in a private network with multicast on loopback; the one that
 * never starts it needs no network. Once started, the listener logs what arrives in its own time,
 * so the tests poll with WaitFor for received text but check the start and stop lines at once.
 */
#include "camera/web_multi_cast_listener.hpp"

#include <gtest/gtest.h>

#include <string>

#include "camera_test_support.hpp"
#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop {
namespace {

using engine::LogLevel;
using testing::WaitFor;

// Multicast stays on the loopback of a network namespace of the test's own.
void InMulticastNamespace(const std::function<void(engine::TestWorld&)>& body) {
    engine::testing::PrivateNetwork network;
    network.multicastOnLoopback = true;
    // The world lives inside the callback, so listeners added to it open their sockets in the
    // private network.
    const std::string failure = network.Run([&] {
        engine::TestWorld world;
        body(world);
    });
    ASSERT_EQ(failure, "");
}

void SendText(std::string_view text, const char* group, int port) {
    engine::UdpSocket sender;
    sender.Bind("127.0.0.1", 0);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    sender.SendTo(bytes, group, static_cast<std::uint16_t>(port));
}

WebMultiCastListener& AddListener(engine::TestWorld& world) {
    return world->CreateObject("Multicast").AddComponent<WebMultiCastListener>();
}

TEST(WebMultiCastListener, LogsTheTextOfEachGroup) {
    InMulticastNamespace([](engine::TestWorld& world) {
        engine::LogCapture log;
        auto& listener = AddListener(world);
        listener.start();
        for (const char* line : {"Started listening for multicast on 239.255.0.1:50000",
                                 "Started listening for multicast on 239.255.0.2:50001",
                                 "Started listening for multicast on 239.255.0.3:50002"})
            EXPECT_TRUE(log.Has(LogLevel::Info, line)) << line;

        SendText("hello two", "239.255.0.2", 50001);
        // The byte 0xFF can't occur in UTF-8, and the log shows U+FFFD in its place with the rest
        // intact. The space after the escape matters: a "b" there would be read as another hex
        // digit.
        SendText("bad \xFF byte", "239.255.0.3", 50002);
        SendText("one", "239.255.0.1", 50000);
        // The datagrams go to different ports, so their lines may come in another order than sent;
        // the wait counts them and the checks look for each text.
        ASSERT_TRUE(WaitFor([&] { return log.Count("Received multicast message on ") >= 3; }));
        EXPECT_TRUE(
            log.Has(LogLevel::Info, "Received multicast message on 239.255.0.2:50001: hello two"));
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            "Received multicast message on 239.255.0.3:50002: bad \uFFFD byte"));
        EXPECT_TRUE(
            log.Has(LogLevel::Info, "Received multicast message on 239.255.0.1:50000: one"));

        // A second start while listening does nothing.
        log.Clear();
        listener.start();
        EXPECT_TRUE(log.Lines().empty());

        listener.setEnabled(false);
        EXPECT_TRUE(log.Has(LogLevel::Info, "Stopped all multicast listeners"));
        // Checked without a wait: disabling must have emptied both lists by the time it returns.
        EXPECT_TRUE(listener.receiveThreads.empty());
        EXPECT_TRUE(listener.udpClients.empty());

        // Enabled again and started: the groups are joined anew.
        log.Clear();
        listener.setEnabled(true);
        listener.start();
        EXPECT_EQ(log.Count(LogLevel::Info, "Started listening for multicast on "), 3u);
        SendText("again", "239.255.0.1", 50000);
        ASSERT_TRUE(WaitFor([&] { return log.Contains("239.255.0.1:50000: again"); }));
    });
}

TEST(WebMultiCastListener, DisablingWhenNeverStartedLogsNothing) {
    engine::TestWorld world;
    engine::LogCapture log;
    auto& listener = AddListener(world);
    listener.setEnabled(false);
    // Destroying after disabling tries a second way to stop; with nothing started, neither may log
    // the "Stopped" line.
    world->DestroyImmediate(listener.gameObject());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(WebMultiCastListener, BadPairsAreLoggedAndTheOthersListen) {
    InMulticastNamespace([](engine::TestWorld& world) {
        engine::LogCapture log;
        auto& listener = AddListener(world);
        // Address and port pair up by index and must be set before start reads them. Two of the
        // four pairs fail, which leaves 4 - 2 = 2 listening, and the failures in the middle must
        // not keep the last pair from starting.
        listener.multicastAddresses = {"239.255.0.1", "not-an-address", "10.0.0.1", "239.255.0.3"};
        listener.ports = {50000, 50001, 50002, 50003};
        listener.start();
        EXPECT_EQ(log.Count(LogLevel::Info, "Started listening for multicast on "), 2u);
        EXPECT_EQ(log.Count(LogLevel::Error,
                            "Error starting multicast listener on not-an-address:50001: "),
                  1u);
        // A unicast address is refused by the system: a socket error.
        EXPECT_EQ(
            log.Count(LogLevel::Warning, "Failed to start listener on 10.0.0.1:50002. Error: "),
            1u);
        EXPECT_EQ(listener.udpClients.size(), 2u);
        SendText("three", "239.255.0.3", 50003);
        ASSERT_TRUE(WaitFor([&] { return log.Contains("239.255.0.3:50003: three"); }));
    });
}

TEST(WebMultiCastListener, TwoListenersOnOnePortBothReceive) {
    InMulticastNamespace([](engine::TestWorld& world) {
        engine::LogCapture log;
        auto& a = AddListener(world);
        auto& b = AddListener(world);
        a.start();
        b.start();
        SendText("shared", "239.255.0.2", 50001);
        // One datagram is sent, so two lines mean that each listener got its own copy.
        ASSERT_TRUE(WaitFor([&] { return log.Count("239.255.0.2:50001: shared") >= 2; }));
        // The empty text matches any warning, so a socket error while the second listener starts
        // would show up here.
        EXPECT_EQ(log.Count(LogLevel::Warning, ""), 0u);
        world->DestroyImmediate(a.gameObject());
        world->DestroyImmediate(b.gameObject());
        EXPECT_EQ(log.Count("Stopped all multicast listeners"), 2u);
    });
}

}  // namespace
}  // namespace teleop
