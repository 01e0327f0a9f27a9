/*
 * Drives a WebSocketClient against a CameraSignalingServer on the loopback address and checks send
 * order, message splitting, the size limit, closing and failed connects. The client hands its
 * completions to a queue, and the test thread runs them by draining it, so no callback runs while
 * a test is not draining. The Connected struct opens the connection and turns a receive into a
 * blocking call. A test that reads server messages first sends the hello and waits until it has
 * arrived. Waits are bounded by kNoHang, so a lost completion fails a test instead of hanging it.
 */
#include "engine/net/websocket_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/action_queue.hpp"
#include "robot-sim/camera_signaling_server.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
using Client = WebSocketClient;
using robot_sim::CameraSignalingServer;

constexpr auto kNoHang = 10s;  // only to end a broken test

// The main thread's queue: completions wait here until the test drains it.
class MainQueue {
  public:
    // The returned function captures this, so the queue must stay where it is and outlive the
    // client that posts to it.
    Client::Poster Poster() {
        return [this](std::function<void()> action) { queue_.Post(std::move(action)); };
    }
    std::size_t Drain() { return queue_.RunAll(); }
    // Drains until `done` holds (bounded).
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kNoHang;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Sleeps only when the drain ran nothing, so a chain of completions is worked through
            // without pauses.
            if (Drain() == 0) std::this_thread::sleep_for(1ms);
        }
        return true;
    }

  private:
    ActionQueue queue_;
};

std::string UrlOf(const CameraSignalingServer& server, const std::string& path = "/signal") {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + path;
}

// Member order matters: the client is declared after the queue and the server, so it is destroyed
// first, while both still exist.
struct Connected {
    MainQueue main;
    CameraSignalingServer server;
    std::optional<Client> client;
    // Stays the id of no thread until the connect completion runs, so comparing it with the test
    // thread also fails when that never happened.
    std::thread::id completionThread;

    explicit Connected(std::size_t maxMessageBytes = 0) {
        client.emplace(main.Poster());
        // Zero keeps the client's own limit; another value is set before connecting, so it holds
        // from the first message.
        if (maxMessageBytes != 0) client->SetMaxMessageBytes(maxMessageBytes);
        std::optional<std::string> result;
        client->ConnectAsync(UrlOf(server), [&](const std::string& error) {
            result = error;
            completionThread = std::this_thread::get_id();
        });
        // Nothing has drained the queue yet, so Connecting is expected however fast the server
        // answers.
        EXPECT_EQ(client->state(), Client::State::Connecting);
        EXPECT_TRUE(main.RunUntil([&] { return result.has_value(); }));
        // An empty error string means success. The text "no result" appears only when the wait ran
        // out, which tells a lost completion from a reported error.
        EXPECT_EQ(result.value_or("no result"), "");
    }

    // One receive of up to maxBytes, completed on the test thread.
    std::pair<std::string, Client::ReceiveResult> Receive(std::size_t maxBytes) {
        std::optional<std::pair<std::string, Client::ReceiveResult>> got;
        client->ReceiveAsync(maxBytes, [&](const std::string& error, Client::ReceiveResult r) {
            got.emplace(error, std::move(r));
        });
        EXPECT_TRUE(main.RunUntil([&] { return got.has_value(); }));
        return got.value_or(std::pair<std::string, Client::ReceiveResult>{"no result", {}});
    }
};

std::string Text(const Client::ReceiveResult& r) {
    return {r.data.begin(), r.data.end()};
}

TEST(WebSocketClient, CompletionsRunOnlyWhereTheQueueIsDrained) {
    Connected c;
    EXPECT_EQ(c.completionThread, std::this_thread::get_id());
    EXPECT_EQ(c.client->state(), Client::State::Open);
}

TEST(WebSocketClient, OverlappingSendsLeaveWholeAndInOrder) {
    Connected c;
    // The hello is entry 0, so sent[i] and the server's message i stay lined up in the loop below.
    std::vector<std::string> sent{CameraSignalingServer::kHello};
    std::vector<std::string> results;
    c.client->SendAsync(sent[0], Client::MessageType::Text,
                        [&results](const std::string& error) { results.push_back(error); });
    // Every fifth message, from 0 to 35, carries 200000 characters, the others 10. With the hello
    // that makes 41 text messages.
    for (int i = 0; i < 40; ++i) {
        // Large ones among them, so that a write is still pending when the next is asked.
        std::string message = std::to_string(i) + ":" + std::string(i % 5 == 0 ? 200000 : 10, 'x');
        sent.push_back(message);
        c.client->SendAsync(message, Client::MessageType::Text,
                            [&results](const std::string& error) { results.push_back(error); });
    }
    // Has no callback, so results stops at 41 while the server must receive 42 messages.
    c.client->SendAsync("bin", Client::MessageType::Binary, {});
    ASSERT_TRUE(c.main.RunUntil([&] { return results.size() == sent.size(); }));
    for (const auto& error : results) EXPECT_EQ(error, "");
    ASSERT_TRUE(c.server.WaitForMessages(sent.size() + 1, kNoHang));
    const auto received = c.server.Messages();
    ASSERT_EQ(received.size(), sent.size() + 1);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(received[i].text);
        EXPECT_EQ(received[i].data, sent[i]) << i;
    }
    EXPECT_FALSE(received.back().text);
    EXPECT_EQ(received.back().data, "bin");
}

TEST(WebSocketClient, ReceiveTakesAtMostTheBufferOfOneMessage) {
    Connected c;
    c.client->SendAsync(CameraSignalingServer::kHello, Client::MessageType::Text, {});
    ASSERT_TRUE(c.server.WaitForMessages(1, kNoHang));
    const std::string big(9000, 'a');
    // Four messages are sent before the first receive, so each receive must stop at a message's
    // end and not run into the next one.
    c.server.SendText("small");
    c.server.SendText(big);
    // The explicit length is needed: the data starts with a zero byte, which would otherwise end
    // the string at once.
    c.server.SendBinary(std::string("\x00\x01\x02", 3));
    c.server.SendText(std::string(8192, 'b'));

    auto [e1, small] = c.Receive(8192);
    EXPECT_EQ(e1, "");
    EXPECT_EQ(small.messageType, Client::MessageType::Text);
    EXPECT_EQ(Text(small), "small");
    EXPECT_TRUE(small.endOfMessage);

    // The 9000 bytes arrive as 8192 without the end mark, then 808 with it.
    auto [e2, first] = c.Receive(8192);
    EXPECT_EQ(e2, "");
    EXPECT_EQ(first.data.size(), 8192u);
    EXPECT_FALSE(first.endOfMessage);
    auto [e3, rest] = c.Receive(8192);
    EXPECT_EQ(e3, "");
    EXPECT_EQ(rest.data.size(), 9000u - 8192u);
    EXPECT_TRUE(rest.endOfMessage);

    auto [e4, binary] = c.Receive(8192);
    EXPECT_EQ(binary.messageType, Client::MessageType::Binary);
    EXPECT_EQ(binary.data.size(), 3u);

    // A message exactly as long as the buffer must carry the end mark at once, with no empty piece
    // after it.
    auto [e5, exact] = c.Receive(8192);
    EXPECT_EQ(exact.data.size(), 8192u);
    EXPECT_TRUE(exact.endOfMessage);
}

TEST(WebSocketClient, MessageLongerThanTheLimitFailsTheReceiveAndTheConnection) {
    Connected c(10000);
    c.client->SendAsync(CameraSignalingServer::kHello, Client::MessageType::Text, {});
    ASSERT_TRUE(c.server.WaitForMessages(1, kNoHang));
    c.server.SendText(std::string(10000, 'a'));
    c.server.SendText(std::string(10001, 'b'));
    // 10000 bytes take two receives, 8192 and 1808.
    auto [e1, first] = c.Receive(8192);
    auto [e2, rest] = c.Receive(8192);
    EXPECT_EQ(e1 + e2, "");
    EXPECT_EQ(first.data.size() + rest.data.size(), 10000u) << "the limit itself is taken";
    EXPECT_TRUE(rest.endOfMessage);
    // Pieces up to the limit may come first; the one that passes it fails.
    std::string error;
    std::size_t taken = 0;
    // 10001 bytes need at most two pieces of 8192, so three tries are enough for the error to
    // show; the loop ends at the first one.
    for (int piece = 0; piece < 3 && error.empty(); ++piece) {
        auto [e, part] = c.Receive(8192);
        error = e;
        taken += part.data.size();
        EXPECT_FALSE(e.empty() && part.endOfMessage) << "taken whole";
    }
    EXPECT_EQ(error, "receive: the message is longer than 10000 bytes");
    EXPECT_LE(taken, 10000u);
    EXPECT_EQ(c.client->state(), Client::State::Aborted);
    // The peer is told and the connection ends.
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    // No completions are drained here, so the connection has to end without any help from the test
    // thread.
    while (c.server.connected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(c.server.connected());
}

TEST(WebSocketClient, PeerCloseEndsTheConnection) {
    Connected c;
    c.client->SendAsync(CameraSignalingServer::kHello, Client::MessageType::Text, {});
    ASSERT_TRUE(c.server.WaitForMessages(1, kNoHang));
    c.server.Close();
    auto [error, result] = c.Receive(8192);
    // A close by the peer is a result and not an error: the receive succeeds with the type Close.
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.messageType, Client::MessageType::Close);
    EXPECT_NE(c.client->state(), Client::State::Open);
    std::optional<std::string> sendError;
    // A send after the close must still complete, with an error, rather than drop its callback.
    c.client->SendAsync("late", Client::MessageType::Text,
                        [&](const std::string& e) { sendError = e; });
    ASSERT_TRUE(c.main.RunUntil([&] { return sendError.has_value(); }));
    EXPECT_NE(*sendError, "");
}

TEST(WebSocketClient, ServerExpectsTheHelloFirst) {
    Connected c;
    c.client->SendAsync("not the hello", Client::MessageType::Text, {});
    auto [error, result] = c.Receive(8192);
    EXPECT_EQ(result.messageType, Client::MessageType::Close) << error;
    EXPECT_TRUE(c.server.helloRejected());
    EXPECT_FALSE(c.server.helloReceived());
}

TEST(WebSocketClient, ConnectFailuresAreReported) {
    struct Case {
        std::string url;
        bool formOk;
    };
    // A port that nothing listens on: a server is opened and closed again.
    std::uint16_t closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The block ends before the cases run, so the
        // port is closed again by then.
        CameraSignalingServer probe("127.0.0.1", 0);
        closedPort = probe.port();
    }
    // The malformed forms are an empty text, a wrong scheme, a missing host, a port that is empty,
    // above 65535 or followed by a letter, user information, and a space in the path. The last URL
    // is well formed and fails only when connecting.
    const Case cases[] = {
        {"", false},
        {"http://127.0.0.1:1/", false},
        {"ws://", false},
        {"ws://:80/", false},
        {"ws://127.0.0.1:", false},
        {"ws://127.0.0.1:99999/", false},
        {"ws://127.0.0.1:80x/", false},
        {"ws://a@127.0.0.1/", false},
        {"ws://127.0.0.1/a b", false},
        {"ws://127.0.0.1:" + std::to_string(closedPort) + "/signal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Client::CheckUrl(c.url).empty(), c.formOk);
        MainQueue main;
        Client client(main.Poster());
        std::optional<std::string> result;
        client.ConnectAsync(c.url, [&](const std::string& error) { result = error; });
        // Malformed URLs too must report through the callback, so this wait covers both kinds of
        // failure.
        ASSERT_TRUE(main.RunUntil([&] { return result.has_value(); }));
        EXPECT_NE(*result, "");
        EXPECT_NE(client.state(), Client::State::Open);
    }
}

TEST(WebSocketClient, DestroyedClientCallsNothingAndClosesCleanly) {
    MainQueue main;
    CameraSignalingServer server;
    int calls = 0;
    {
        // The client is destroyed at the end of this block with a receive outstanding and a 1 MiB
        // send just asked for. The counter lives outside, so it can be read afterwards.
        Client client(main.Poster());
        std::optional<std::string> connected;
        client.ConnectAsync(UrlOf(server), [&](const std::string& e) { connected = e; });
        ASSERT_TRUE(main.RunUntil([&] { return connected.has_value(); }));
        client.ReceiveAsync(8192, [&](const std::string&, Client::ReceiveResult) { ++calls; });
        client.SendAsync(std::string(1 << 20, 'z'), Client::MessageType::Text,
                         [&](const std::string&) { ++calls; });
    }
    // Runs whatever was posted before or during the destruction; none of it may reach the two
    // callbacks.
    main.Drain();
    EXPECT_EQ(calls, 0);
    // The server sees the connection end.
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    while (server.connected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(server.connected());
}

}  // namespace
}  // namespace engine
