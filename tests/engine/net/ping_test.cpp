/*
 * Pings loopback and checks the reply time, the error text and what a Ping leaves behind. A Ping
 * begins its work when it is constructed; the tests poll it through WaitDone and then read time,
 * which is negative without an answer, and error. Cases that depend on kernel settings run their
 * body in a PrivateNetwork, on another thread, and carry results out in captured locals. Whether
 * to skip is decided after Run returns, because a skip inside the body would leave just the
 * lambda.
 */
#include "engine/net/ping.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/net/udp_socket.hpp"
#include "tests/engine/net/private_network.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr auto kNoHang = 10s;  // only to end a broken test, never a measurement

// Polls until the ping is done or kNoHang has passed, then returns the final state, so a ping that
// never finishes fails the caller's assertion instead of blocking the run. The steady clock keeps
// the deadline independent of changes to the system time.
bool WaitDone(const Ping& ping) {
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    while (!ping.isDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return ping.isDone();
}

// Counts the entries of a folder. In /proc/self/task that is one per thread, in /proc/self/fd one
// per open descriptor. Listing the latter opens a descriptor itself, which appears in the counts
// before and after alike and so cancels out.
std::size_t Entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// Makes a Ping, or skips when this process may open no ICMP socket at all.
#define MAKE_PING_OR_SKIP(name, ...)                             \
    std::unique_ptr<Ping> name;                                  \
    try {                                                        \
        name = std::make_unique<Ping>(__VA_ARGS__);              \
    } catch (const SocketError& error) {                         \
        GTEST_SKIP() << "no ICMP socket here: " << error.what(); \
    }

TEST(Ping, LoopbackAnswersWithANonNegativeTime) {
    // The macro expands to several statements, declares ping in the current scope and may return
    // from the test, so it cannot be the unbraced body of an if or a loop.
    MAKE_PING_OR_SKIP(ping, "127.0.0.1");
    EXPECT_EQ(ping->address(), "127.0.0.1");
    ASSERT_TRUE(WaitDone(*ping));
    EXPECT_GE(ping->time(), 0) << ping->error();
    EXPECT_EQ(ping->error(), "");
    ping->Release();
    EXPECT_GE(ping->time(), 0);  // a result survives the release
}

// Where the system allows unprivileged ICMP datagram sockets they are taken first; the
// kernel then owns the echo identifier.
TEST(Ping, DatagramSocketIsPreferredWhereAllowed) {
    // Read before and after the run, because the body's network must change its own copy of the
    // setting and leave the host's alone. That check comes before the skip, so it also counts when
    // the run failed.
    const std::string hostRange = testing::HostPingGroupRange();
    bool datagram = false;
    std::vector<int> times;
    const std::string failure = testing::PrivateNetwork{.allowDatagramPing = true}.Run([&] {
        std::vector<std::unique_ptr<Ping>> pings;
        for (int i = 0; i < 3; ++i) pings.push_back(std::make_unique<Ping>("127.0.0.1"));
        datagram = pings[0]->socketKind() == Ping::SocketKind::Datagram;
        for (const auto& ping : pings) {
            ASSERT_TRUE(WaitDone(*ping));
            times.push_back(ping->time());
        }
    });
    ASSERT_EQ(testing::HostPingGroupRange(), hostRange) << "the host's setting changed";
    if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
    EXPECT_TRUE(datagram);
    // A failed ASSERT inside the body returns from the lambda and not from the test, which would
    // leave fewer than three times here.
    ASSERT_EQ(times.size(), 3u);
    for (const int time : times) EXPECT_GE(time, 0);
}

TEST(Ping, SeveralAtOnceEachGetTheirOwnReply) {
    std::vector<std::unique_ptr<Ping>> pings;
    // The pings are created before the first one is waited for, so their requests can overlap and
    // each has to pick out its own reply.
    for (int i = 0; i < 5; ++i) {
        MAKE_PING_OR_SKIP(ping, "127.0.0.1");
        pings.push_back(std::move(ping));
    }
    for (const auto& ping : pings) {
        ASSERT_TRUE(WaitDone(*ping));
        EXPECT_GE(ping->time(), 0) << ping->error();
    }
}

TEST(Ping, TextThatIsNoIPv4AddressFailsCreation) {
    // The last two begin with a valid address, so a parser that ignored trailing text would accept
    // them.
    for (const char* text : {"", "localhost", "1.2.3", "::1", "127.0.0.1; reboot", "8.8.8.8 "}) {
        EXPECT_THROW(Ping{text}, std::invalid_argument) << '"' << text << '"';
    }
}

TEST(Ping, SilentAddressCompletesWithANegativeTimeAfterItsTimeout) {
    const std::string hostSetting = testing::HostIgnoresEchoRequests();
    std::string error;
    int time = 0;
    bool done = false;
    bool skipped = false;
    const std::string failure = testing::PrivateNetwork{.ignoreEchoRequests = true}.Run([&] {
        std::unique_ptr<Ping> ping;
        try {
            ping = std::make_unique<Ping>("127.0.0.1", 150ms);
        } catch (const SocketError&) {
            // Exceptions must not leave the body, which runs on a thread of its own, so a flag
            // carries the skip out.
            skipped = true;
            return;
        }
        EXPECT_FALSE(ping->isDone());
        // A pending ping already reads -1, so a negative time alone does not tell waiting from
        // failure; isDone does.
        EXPECT_EQ(ping->time(), -1);
        done = WaitDone(*ping);
        time = ping->time();
        error = ping->error();
    });
    ASSERT_EQ(testing::HostIgnoresEchoRequests(), hostSetting) << "the host's setting changed";
    if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
    if (skipped) GTEST_SKIP() << "no ICMP socket here";
    EXPECT_TRUE(done);
    EXPECT_LT(time, 0);
    EXPECT_EQ(error, "timed out");
}

TEST(Ping, UnreachableAddressFailsWithTheSystemText) {
    std::string error;
    int time = 0;
    // With loopback down the fresh namespace has no route, so the send fails. The failure is
    // reported through time and error, while a SocketError from the constructor is taken to mean
    // that no socket could be opened.
    const std::string failure = testing::PrivateNetwork{.loopbackUp = false}.Run([&] {
        try {
            Ping ping("127.0.0.1");
            ASSERT_TRUE(WaitDone(ping));
            time = ping.time();
            error = ping.error();
        } catch (const SocketError&) {
            error = "skip";
        }
    });
    if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
    if (error == "skip") GTEST_SKIP() << "no ICMP socket here";
    EXPECT_LT(time, 0);
    EXPECT_EQ(error, "sendto: Network is unreachable");
}

// A pending ping that is released or destroyed ends its wait at once and leaves
// neither a thread nor a descriptor behind.
TEST(Ping, ReleasingOrDestroyingAPendingPingLeavesNothingBehind) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "released");
        std::size_t threadsBefore = 0, threadsDuring = 0, threadsAfter = 0;
        std::size_t filesBefore = 0, filesAfter = 0;
        bool ended = false, skipped = false;
        int time = 0;
        const std::string failure = testing::PrivateNetwork{.ignoreEchoRequests = true}.Run([&] {
            threadsBefore = Entries("/proc/self/task");
            filesBefore = Entries("/proc/self/fd");
            std::unique_ptr<Ping> ping;
            try {
                // Ten minutes is far beyond kNoHang, so a stop that just sat out the ping's
                // timeout would be noticed.
                ping = std::make_unique<Ping>("127.0.0.1", std::chrono::minutes(10));
            } catch (const SocketError&) {
                skipped = true;
                return;
            }
            threadsDuring = Entries("/proc/self/task");
            // The stop runs as a task with a future because a future can be waited for with a
            // limit, while joining a thread cannot.
            std::packaged_task<void()> task([&] {
                if (destroy) {
                    ping.reset();
                } else {
                    ping->Release();
                    time = ping->time();
                }
            });
            auto stop = task.get_future();
            // A thread of our own, joined before counting: a future turns ready
            // before its thread has left the task list.
            std::thread stopper(std::move(task));
            ended = stop.wait_for(kNoHang) == std::future_status::ready;
            if (!ended) {
                stopper.detach();
                return;  // leaks the ping rather than hang
            }
            stopper.join();
            // Rethrows anything the task threw, which would otherwise stay hidden in the future.
            stop.get();
            // After a mere release the object still exists, so it is destroyed before counting. In
            // the destroy case the pointer is already empty and this does nothing.
            ping.reset();
            threadsAfter = Entries("/proc/self/task");
            filesAfter = Entries("/proc/self/fd");
        });
        if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
        if (skipped) GTEST_SKIP() << "no ICMP socket here";
        ASSERT_TRUE(ended);
        // A pending ping runs exactly one thread of its own.
        EXPECT_EQ(threadsDuring, threadsBefore + 1);
        EXPECT_EQ(threadsAfter, threadsBefore);
        EXPECT_EQ(filesAfter, filesBefore);
        if (!destroy) {
            // A ping released before its answer keeps the time -1. After destruction there is no
            // object left to ask.
            EXPECT_EQ(time, -1);
        }
    }
}

}  // namespace
}  // namespace engine
