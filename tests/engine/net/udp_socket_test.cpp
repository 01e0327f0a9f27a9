/*
 * Checks the IPv4 text parser, then sends real datagrams between UdpSocket objects on loopback to
 * test delivery, error texts, closing from another thread and multicast. Apart from the multicast
 * test, sockets that need a free port bind port 0 and ask which one the system chose, so no fixed
 * number can be taken already. Polling loops give up after kNoHang. The multicast test needs known
 * ports and therefore runs in a PrivateNetwork, whose body hands its results out through captured
 * locals.
 */
#include "engine/net/udp_socket.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/net/private_network.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kNoHang = 10s;  // only to end a broken test, never a measurement

// An empty text gives an empty vector, which the tests use to send a datagram without payload.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Loopback has every 127.0.0.N; each test takes its own so parallel runs never meet.
struct SocketPair {
    // Port 0 makes the system pick a free port for each socket, so the two can share one address.
    explicit SocketPair(const char* address) {
        a.Bind(address, 0);
        b.Bind(address, 0);
    }
    UdpSocket a;
    UdpSocket b;
};

TEST(IPv4Text, OnlyDottedDecimalParses) {
    struct Case {
        std::string_view text;
        bool parses;
    };
    // The entry with an explicit length of 11 keeps the zero byte and the x after the nine address
    // characters. A parser that treated the text as a C string would stop at the zero and see a
    // valid address. A leading zero, as in 01, is refused too.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"239.255.0.3", true},
        {"0.0.0.0", true},
        {"", false},
        {"localhost", false},
        {"1.2.3", false},
        {"256.0.0.1", false},
        {" 127.0.0.1", false},
        {"127.0.0.1 ", false},
        {"::1", false},
        {"127.0.0.1;ls", false},
        {"01.2.3.4", false},
        {{"127.0.0.1\0x", 11}, false},
        {"127.0.0.1:8443", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIPv4(c.text).has_value(), c.parses) << '"' << c.text << '"';
    }
    EXPECT_EQ(FormatIPv4(*ParseIPv4("10.1.2.3")), "10.1.2.3");
}

TEST(UdpSocket, EphemeralBindThenDatagramsArriveWholeWithTheirSender) {
    SocketPair pair("127.0.0.21");
    const IpEndPoint aEnd = pair.a.LocalEndPoint();
    const IpEndPoint bEnd = pair.b.LocalEndPoint();
    EXPECT_NE(aEnd.port, 0);
    EXPECT_EQ(pair.a.LocalPort(), aEnd.port);
    EXPECT_EQ(aEnd.address, "127.0.0.21");
    EXPECT_EQ(pair.b.Available(), 0u);

    // SendTo returns the number of payload bytes, so a result of 0 for the empty datagram below is
    // a success.
    EXPECT_EQ(pair.a.SendTo(Bytes("first"), bEnd), 5u);
    EXPECT_EQ(pair.a.SendTo(Bytes(""), bEnd.address, bEnd.port), 0u);
    pair.a.SendTo(Bytes("third one"), bEnd);

    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    while (pair.b.Available() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(pair.b.Available(), 0u);

    const auto first = pair.b.Receive();
    EXPECT_EQ(Text(first.data), "first");
    EXPECT_EQ(first.from, aEnd);
    EXPECT_EQ(first.from.ToString(), "127.0.0.21:" + std::to_string(aEnd.port));
    // The empty datagram keeps its place in the queue: it is neither skipped nor merged with its
    // neighbours.
    EXPECT_TRUE(pair.b.Receive().data.empty());
    EXPECT_EQ(Text(pair.b.Receive().data), "third one");
}

TEST(UdpSocket, TryReceiveSeesAnEmptyDatagramThatAvailableCannot) {
    SocketPair pair("127.0.0.27");
    const IpEndPoint bEnd = pair.b.LocalEndPoint();
    EXPECT_FALSE(pair.b.TryReceive().has_value());

    pair.a.SendTo(Bytes(""), bEnd);
    pair.a.SendTo(Bytes("after"), bEnd);
    std::optional<UdpSocket::Datagram> empty;
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    // Polling has to use TryReceive here, because Available reads 0 while an empty datagram is
    // first in the queue. An empty optional means that nothing has arrived; an optional holding
    // empty data is a real datagram.
    while (!(empty = pair.b.TryReceive()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(empty->from, pair.a.LocalEndPoint());
    EXPECT_EQ(Text(pair.b.Receive().data), "after");
    EXPECT_FALSE(pair.b.TryReceive().has_value());
}

TEST(UdpSocket, LargestDatagramArrivesWholeAndAnOversizedOneIsAnError) {
    SocketPair pair("127.0.0.22");
    const IpEndPoint to = pair.b.LocalEndPoint();
    // An IPv4 packet holds at most 65535 bytes; less 20 for the IP header and 8 for the UDP header
    // that leaves 65507.
    std::vector<std::uint8_t> largest(65507);  // the IPv4 UDP payload limit
    // The pattern runs through all 256 byte values before it repeats, so lost or shifted data
    // would most likely show in the comparison.
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 7);
    pair.a.SendTo(largest, to);
    // This is 17 bytes, one more than the 16-byte buffer used below.
    pair.a.SendTo(Bytes("0123456789abcdef+"), to);
    pair.a.SendTo(Bytes("fits"), to);

    EXPECT_EQ(pair.b.Receive().data, largest);

    std::vector<std::uint8_t> small(16);
    try {
        pair.b.Receive(small);
        ADD_FAILURE() << "a datagram one byte too long was handed out";
    } catch (const SocketError& error) {
        EXPECT_THAT(error.what(), HasSubstr("truncated"));
    }
    // The oversized datagram is gone; the next one comes whole.
    const auto received = pair.b.Receive(small);
    // Just the first 4 of the 16 bytes belong to this datagram, so the text is built from those
    // alone.
    EXPECT_EQ(received.size, 4u);
    EXPECT_EQ(std::string(small.begin(), small.begin() + 4), "fits");
}

TEST(UdpSocket, BusyPortFailsWithTheSystemTextUnlessBothReuse) {
    UdpSocket first;
    first.Bind("127.0.0.23", 0);
    const std::uint16_t port = first.LocalPort();
    UdpSocket second;
    try {
        second.Bind("127.0.0.23", port);
        ADD_FAILURE() << "a second bind of a busy port succeeded";
    } catch (const SocketError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Address already in use"));
        EXPECT_NE(error.Code(), 0);
    }

    UdpSocket shared1, shared2;
    // Both sockets must ask for reuse, and before binding, since the system checks it at the bind.
    shared1.SetReuseAddress(true);
    shared2.SetReuseAddress(true);
    shared1.Bind("127.0.0.23", 0);
    EXPECT_NO_THROW(shared2.Bind("127.0.0.23", shared1.LocalPort()));
}

TEST(UdpSocket, AddressTextThatIsNoIPv4AddressIsRejectedBeforeAnySend) {
    UdpSocket socket;
    // Text that does not parse throws invalid_argument, while a refusal by the system throws
    // SocketError. In the group address below the last part, 300, exceeds 255.
    EXPECT_THROW(socket.Bind("localhost", 0), std::invalid_argument);
    EXPECT_THROW(socket.SendTo(Bytes("x"), "example.org", 9), std::invalid_argument);
    EXPECT_THROW(socket.JoinMulticastGroup("239.255.0.300"), std::invalid_argument);
    // A real address that is no group is the system's refusal.
    EXPECT_THROW(socket.JoinMulticastGroup("127.0.0.1"), SocketError);
}

TEST(UdpSocket, CloseWakesABlockedReceiveAtOnce) {
    UdpSocket socket;
    socket.Bind("127.0.0.24", 0);
    std::atomic<bool> entered{false};
    auto receiver = std::async(std::launch::async, [&]() -> std::string {
        entered = true;
        try {
            socket.Receive();
            return "received";
        } catch (const SocketError& error) {
            return error.what();
        }
    });
    while (!entered) std::this_thread::yield();
    // The flag is raised just before Receive is called, so it cannot prove that the wait has
    // begun. Should Close still come first, Receive throws the same text and the test holds.
    std::this_thread::sleep_for(20ms);  // let it reach the blocking wait
    socket.Close();
    ASSERT_EQ(receiver.wait_for(kNoHang), std::future_status::ready);
    EXPECT_EQ(receiver.get(), "socket closed");
}

TEST(UdpSocket, EveryCallOnAClosedSocketThrowsSocketClosed) {
    UdpSocket socket;
    socket.Bind("127.0.0.25", 0);
    socket.Close();
    socket.Close();  // twice is harmless
    EXPECT_TRUE(socket.IsClosed());
    // True just when the call throws a SocketError with exactly this text. A normal return gives
    // false, and any other exception passes through and fails the test.
    const auto closed = [](auto call) {
        try {
            call();
        } catch (const SocketError& error) {
            return std::string(error.what()) == "socket closed";
        }
        return false;
    };
    EXPECT_TRUE(closed([&] { socket.Receive(); }));
    EXPECT_TRUE(closed([&] { socket.SendTo(Bytes("x"), "127.0.0.25", 9); }));
    EXPECT_TRUE(closed([&] { socket.Available(); }));
    EXPECT_TRUE(closed([&] { socket.LocalPort(); }));
    EXPECT_TRUE(closed([&] { socket.Bind(0); }));
}

// One thread receives and another sends on the same socket while a third closes it.
TEST(UdpSocket, ReceiveSendAndCloseFromThreeThreads) {
    constexpr int kCount = 200;
    UdpSocket socket;
    socket.Bind("127.0.0.26", 0);
    UdpSocket peer;
    peer.Bind("127.0.0.26", 0);
    const IpEndPoint socketEnd = socket.LocalEndPoint();
    const IpEndPoint peerEnd = peer.LocalEndPoint();

    std::atomic<int> received{0};
    std::atomic<bool> endedByClose{false};
    std::thread receiver([&] {
        try {
            // The loop has no exit of its own; it ends through the exception that Close causes in
            // Receive. Datagrams from other senders are not counted.
            for (;;) {
                if (socket.Receive().from == peerEnd) ++received;
            }
        } catch (const SocketError& error) {
            endedByClose = std::string(error.what()) == "socket closed";
        }
    });
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) socket.SendTo(Bytes("out"), peerEnd);
    });
    for (int i = 0; i < kCount; ++i) peer.SendTo(Bytes("in"), socketEnd);
    // The sender is joined before the close, because a SendTo on a closed socket would throw out
    // of its thread and end the process.
    sender.join();

    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    // Closing before the 200 datagrams are read would cut the receiver short, so the count is
    // awaited first. The deadline keeps a lost datagram from hanging the test.
    while (received < kCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::thread closer([&] { socket.Close(); });
    closer.join();
    receiver.join();

    EXPECT_EQ(received, kCount);
    EXPECT_TRUE(endedByClose);
    int echoed = 0;
    // Every "out" has 3 bytes, so Available stays above 0 until the queue is empty, and the joined
    // sender can add no more.
    while (peer.Available() > 0) {
        peer.Receive();
        ++echoed;
    }
    EXPECT_EQ(echoed, kCount);
}

// Multicast runs in a private network namespace, where the group is routed to
// loopback: nothing leaves the machine, and the fixed port collides with nothing.
TEST(UdpSocket, TwoReusingSocketsBothReceiveTheirJoinedGroup) {
    std::vector<std::string> got;
    IpEndPoint senderEnd;
    const std::string failure = testing::PrivateNetwork{.multicastOnLoopback = true}.Run([&] {
        UdpSocket first, second, other;
        // Reuse has to be set before the binds below, as first and second share port 50001.
        for (UdpSocket* socket : {&first, &second, &other}) socket->SetReuseAddress(true);
        first.Bind(50001);
        second.Bind(50001);
        other.Bind(50002);
        first.JoinMulticastGroup("239.255.0.2");
        second.JoinMulticastGroup("239.255.0.2");
        other.JoinMulticastGroup("239.255.0.3");

        UdpSocket sender;
        sender.Bind("127.0.0.1", 0);
        // Saved here because the system chooses the port and the socket is gone once the body
        // returns.
        senderEnd = sender.LocalEndPoint();
        sender.SendTo(Bytes("hello group"), "239.255.0.2", 50001);
        // A multicast datagram is copied to every socket that joined the group on this port, so
        // both receives return the same text and sender.
        for (UdpSocket* socket : {&first, &second}) {
            const auto datagram = socket->Receive();
            got.push_back(Text(datagram.data) + " from " + datagram.from.ToString());
        }
        // Checked after both copies have arrived; this socket has a different group and port.
        EXPECT_EQ(other.Available(), 0u);
    });
    if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
    const std::string expected = "hello group from " + senderEnd.ToString();
    EXPECT_THAT(got, ::testing::ElementsAre(expected, expected));
}

}  // namespace
}  // namespace engine
