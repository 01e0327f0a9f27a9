/*
 * Checks the frame loop of a world: what the clock reports, when posted actions run and where a
 * system has its turn. Each test steps a TestWorld by hand and compares a recorded sequence or the
 * static Time values with what that number of frames must give.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/core/time.hpp"
#include "tests/engine/core/recorder.hpp"

namespace engine {
namespace {

TEST(WorldTest, TimeFollowsTheManualClock) {
    TestWorld t;
    EXPECT_EQ(Time::frameCount(), 0);
    t.Frame(0.25);
    t.Frame(0.5);
    EXPECT_DOUBLE_EQ(Time::time(), 0.75);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.5f);
    EXPECT_EQ(Time::frameCount(), 2);
    t.clock().Advance(1.0);  // realtime moves within a frame, frame time does not
    // 0.75 from the two frames plus the 1.0 just added.
    EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 1.75);
    EXPECT_DOUBLE_EQ(Time::time(), 0.75);
    t.RunFor(1.0, 0.1);
    // The second added by hand is taken in by later frames: 0.75 + 1.0 + 1.0 = 2.75. Steps of 0.1
    // are inexact in binary, hence the tolerance.
    EXPECT_NEAR(Time::time(), 2.75, 1e-9);
}

TEST(WorldTest, PostedActionsFromOtherThreadsRunAtTheNextFrameStart) {
    std::vector<std::string> journal;  // outlives the world's final callbacks
    TestWorld t;
    auto& recorder = t->CreateObject("r").AddComponent<test::Recorder>(journal, "r");
    t.Frame();
    journal.clear();
    constexpr int kPerThread = 500;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kPerThread; ++n) t->Post([&] { ++ran; });
        });
    }
    // With both threads joined all 1000 actions are queued, so the next frame must run every one.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ran.load(), 0);  // nothing runs outside a frame

    // Posted during a frame: runs at the start of the next one, before Update.
    recorder.onUpdate = [&] {
        t->Post([&] { journal.push_back("posted"); });
        recorder.onUpdate = nullptr;
    };
    t.Frame();
    EXPECT_EQ(ran.load(), 2 * kPerThread);
    t.Frame();
    // The first frame posts during its Update, so its own LateUpdate still comes before the posted
    // line.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.Update", "r.LateUpdate", "posted", "r.Update",
                                                 "r.LateUpdate"}));
}

// Logs its turns into a list that the recorder hooks also append to, which puts both in one
// sequence.
struct CountingSystem : FrameSystem {
    explicit CountingSystem(World& w) : world(&w) {}
    void BeforeUpdate(World& w) override {
        EXPECT_EQ(&w, world);
        order.push_back("system");
    }
    World* world;
    std::vector<std::string> order;
};

TEST(WorldTest, SystemIsCreatedOnceAndRunsAfterStartBeforeUpdate) {
    std::vector<std::string> journal;
    TestWorld t;
    auto& system = t->System<CountingSystem>();
    EXPECT_EQ(&t->System<CountingSystem>(), &system);
    auto& recorder = t->CreateObject("r").AddComponent<test::Recorder>(journal, "r");
    recorder.onStart = [&] { system.order.push_back("start"); };
    recorder.onUpdate = [&] { system.order.push_back("update"); };
    t.RunFrames(2);
    EXPECT_EQ(system.order,
              (std::vector<std::string>{"start", "system", "update", "system", "update"}));
}

}  // namespace
}  // namespace engine
