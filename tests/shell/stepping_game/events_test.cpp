/*
 * Raises the static DanceGameStart and DanceGameStop events and checks who gets called, first on
 * one thread and then while a second thread adds and removes listeners. Both tests share these
 * events, so each removes what it added: the lambdas capture locals by reference, and a leftover
 * would outlive them and upset the zero counts expected at the end.
 */
#include "shell/stepping_game/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace teleop {
namespace {

TEST(Events, RaiseCallsTheListenersInOrderAndSkipsRemovedOnes) {
    std::vector<int> calls;
    Events::OnDanceGameStart();  // nobody listening: nothing happens
    const auto first = Events::DanceGameStart.AddListener([&] { calls.push_back(1); });
    const auto second = Events::DanceGameStart.AddListener([&] { calls.push_back(2); });
    const auto stop = Events::DanceGameStop.AddListener([&] { calls.push_back(9); });
    Events::OnDanceGameStart();
    Events::DanceGameStart.RemoveListener(first);
    Events::OnDanceGameStart();
    Events::OnDanceGameStop();
    Events::DanceGameStart.RemoveListener(second);
    Events::DanceGameStop.RemoveListener(stop);
    Events::OnDanceGameStop();
    // The first start raise gives 1, 2; with the first listener removed the next gives 2; the stop
    // raise gives 9, and the last raise finds no listener and adds nothing.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 9}));
}

// Subscribers come and go on another thread while the game raises on this one.
TEST(Events, ListenersAddedAndRemovedFromAnotherThreadWhileRaising) {
    constexpr int kRaises = 2000;
    std::atomic<int> steady{0};
    std::atomic<int> transient{0};
    const auto steadyStart = Events::DanceGameStart.AddListener([&] { ++steady; });
    const auto steadyStop = Events::DanceGameStop.AddListener([&] { ++steady; });
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done.load()) {
            const auto a = Events::DanceGameStart.AddListener([&] { ++transient; });
            const auto b = Events::DanceGameStop.AddListener([&] { ++transient; });
            Events::DanceGameStart.RemoveListener(a);
            Events::DanceGameStop.RemoveListener(b);
        }
    });
    for (int i = 0; i < kRaises; ++i) {
        Events::OnDanceGameStart();
        Events::OnDanceGameStop();
    }
    done = true;
    // Joined before the counts are read, so the loop has finished its removals by then.
    churn.join();
    Events::DanceGameStart.RemoveListener(steadyStart);
    Events::DanceGameStop.RemoveListener(steadyStop);

    // Each of the 2000 rounds raises both events once, so 4000 means no raise skipped or repeated
    // a steady listener.
    EXPECT_EQ(steady.load(), 2 * kRaises);
    EXPECT_EQ(Events::DanceGameStart.ListenerCount(), 0u);
    EXPECT_EQ(Events::DanceGameStop.ListenerCount(), 0u);
    const int afterward = transient.load();
    Events::OnDanceGameStart();
    EXPECT_EQ(transient.load(), afterward) << "removed listeners are never called again";
}

}  // namespace
}  // namespace teleop
