#include "engine/core/event.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(EventTest, ListenersMayChangeTheListDuringARaise) {
    Event<int> event;
    std::vector<int> calls;
    ListenerId second = 0;
    ListenerId self = 0;
    self = event.AddListener([&](int v) {
        calls.push_back(v);
        event.RemoveListener(self);    // itself
        event.RemoveListener(second);  // a later one, not yet called in this raise
        event.AddListener([&](int w) { calls.push_back(100 + w); });  // from the next raise on
    });
    second = event.AddListener([&](int v) { calls.push_back(-v); });
    event.Invoke(1);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    event.Invoke(2);
    EXPECT_EQ(calls, (std::vector<int>{1, 102}));
    EXPECT_EQ(event.ListenerCount(), 1u);
    event.RemoveAllListeners();
    event.Invoke(3);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(EventTest, RaisesAndSubscriptionsFromTwoThreads) {
    Event<int> event;
    std::atomic<long> sum{0};
    event.AddListener([&](int v) { sum += v; });
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        for (int i = 0; i < 20000; ++i) event.Invoke(1);
        done = true;
    });
    // Meanwhile the other thread adds and removes a listener over and over.
    std::atomic<long> churnCalls{0};
    long rounds = 0;
    while (!done || rounds < 100) {
        const ListenerId id = event.AddListener([&](int) { ++churnCalls; });
        event.RemoveListener(id);
        ++rounds;
    }
    raiser.join();
    EXPECT_EQ(sum.load(), 20000);
    EXPECT_EQ(event.ListenerCount(), 1u);
    // Once removed, a churn listener is never called by a later raise.
    const long before = churnCalls.load();
    event.Invoke(1);
    EXPECT_EQ(churnCalls.load(), before);
}

}  // namespace
}  // namespace engine
