/*
 * Starts real threads and checks their names, priorities, bounded joins and what happens when
 * their owner goes away first. Threads that may outlive the test's scope share a Gate by
 * shared_ptr: the test opens it, the body passes through, and each side waits for the other with a
 * limit. Simple bodies write to locals by reference instead, and those locals are read only after
 * a successful join.
 */
#include "engine/thread/background_thread.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/io/log.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr auto kNoHang = 10s;  // only to end a broken test, never a measurement

// A gate the test opens; it lives in a shared_ptr the thread co-owns.
struct Gate {
    // Guards open and passed, which are changed and tested only under this lock. touches is atomic
    // and is used outside it.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool passed = false;
    std::atomic<int> touches{0};

    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping and after every wake-up, so an Open() that came
        // earlier is not missed and a spurious wake-up does not count. The result is false if the
        // limit passes with the gate still closed.
        return changed.wait_for(lock, kNoHang, [this] { return open; });
    }
    void Pass() {
        std::lock_guard lock(mutex);
        passed = true;
        changed.notify_all();
    }
    bool WaitPassed() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kNoHang, [this] { return passed; });
    }
};

TEST(BackgroundThread, NameIsSetAndCutToFifteenBytes) {
    struct Case {
        std::string name;
        std::string seen;
    };
    // The second name has 20 bytes and keeps its first 15. The third has 14 letters and a two-byte
    // character, 16 bytes in all; a cut at 15 would split that character, so it goes entirely and
    // 14 bytes remain.
    const Case cases[] = {
        {"Recv", "Recv"},
        {"HighFrequencySampler", "HighFrequencySa"},
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},  // never half a character
    };
    for (const auto& c : cases) {
        std::string seen;
        auto thread = BackgroundThread::Start(c.name, ThreadPriority::Normal,
                                              [&seen] { seen = CurrentThreadName(); });
        // The completed join also orders the thread's write to seen before the read below.
        ASSERT_TRUE(thread.JoinFor(kNoHang));
        EXPECT_EQ(seen, c.seen);
        // The object keeps the full name; only the one given to the system is cut.
        EXPECT_EQ(thread.Name(), c.name);
    }
}

TEST(BackgroundThread, RaisedPriorityIsWhatTheLogSays) {
    for (const auto priority : {ThreadPriority::AboveNormal, ThreadPriority::Highest}) {
        LogCapture capture;
        int policy = -1;
        int nice = 0;
        // The values are read inside the body, because scheduler id 0 means the calling thread and
        // on Linux the nice value belongs to a single thread, addressed by its gettid().
        auto thread = BackgroundThread::Start("Raised", priority, [&] {
            policy = ::sched_getscheduler(0);
            errno = 0;
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        });
        ASSERT_TRUE(thread.JoinFor(kNoHang));
        EXPECT_EQ(capture.Count(LogLevel::Info, "[Thread] Raised: "), 1u);
        // Whether a raise is permitted depends on the machine, so each outcome is accepted as long
        // as Granted(), the kernel's values and the log line agree. Real time may follow only from
        // Highest.
        switch (thread.Granted()) {
            case GrantedPriority::RealTime:
                EXPECT_EQ(priority, ThreadPriority::Highest);
                EXPECT_EQ(policy, SCHED_FIFO);
                EXPECT_EQ(capture.Count("SCHED_FIFO"), 1u);
                break;
            case GrantedPriority::Nice:
                EXPECT_EQ(policy, SCHED_OTHER);
                // A lower nice value means a higher priority, so a raise shows as a negative
                // number.
                EXPECT_LT(nice, 0);
                EXPECT_EQ(capture.Count("nice"), 1u);
                break;
            case GrantedPriority::Normal:
                EXPECT_EQ(policy, SCHED_OTHER);
                EXPECT_EQ(capture.Count("normal priority"), 1u);
                break;
        }
    }
}

TEST(BackgroundThread, NormalPriorityAsksForNothing) {
    LogCapture capture;
    auto thread = BackgroundThread::Start("Plain", ThreadPriority::Normal, [] {});
    ASSERT_TRUE(thread.JoinFor(kNoHang));
    EXPECT_EQ(thread.Granted(), GrantedPriority::Normal);
    EXPECT_EQ(capture.Count("[Thread] Plain"), 0u);
}

TEST(BackgroundThread, JoinWithinTheLimitJoins) {
    std::atomic<bool> ran{false};
    auto thread = BackgroundThread::Start("Quick", ThreadPriority::Normal, [&] { ran = true; });
    EXPECT_TRUE(thread.JoinFor(kNoHang));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.Joinable());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.JoinFor(0ms));  // nothing left to wait for
}

// The limit passes: the thread is let go and keeps its state alive by itself,
// after the starter and its BackgroundThread object are gone.
TEST(BackgroundThread, JoinTimingOutDetachesAndTheSharedStateOutlivesTheStarter) {
    auto gate = std::make_shared<Gate>();
    std::weak_ptr<Gate> watch = gate;
    {
        // The capture by value gives the thread its own share of the gate, independent of this
        // scope.
        auto thread = BackgroundThread::Start("Stuck", ThreadPriority::Normal, [gate] {
            gate->WaitOpen();
            gate->touches += 1;
            gate->Pass();
        });
        // The gate is still closed, so the body cannot finish within 20 ms. A timed-out join gives
        // up the right to join, but IsRunning() goes on telling the truth about the body.
        EXPECT_FALSE(thread.JoinFor(20ms));
        EXPECT_FALSE(thread.Joinable());
        EXPECT_TRUE(thread.IsRunning());
    }
    // A temporary share for the test, needed to open the gate after gate is reset. It must be
    // dropped before the expiry check, which would otherwise never succeed.
    auto held = watch.lock();
    ASSERT_TRUE(held);
    gate.reset();  // the starter lets go; only the thread holds the state now
    held->Open();
    ASSERT_TRUE(held->WaitPassed());
    EXPECT_EQ(held->touches, 1);
    held.reset();
    // The thread drops its copy when its body is done.
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    // Pass() comes before the thread destroys its lambda, so the last share disappears slightly
    // later and has to be polled for.
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST(BackgroundThread, DestroyingARunningThreadLetsItFinish) {
    auto gate = std::make_shared<Gate>();
    {
        auto thread = BackgroundThread::Start("Orphan", ThreadPriority::Normal, [gate] {
            gate->WaitOpen();
            gate->Pass();
        });
        // The move takes the thread over and leaves the source with nothing to join. When the
        // block ends, moved is destroyed while the body still waits at the closed gate.
        BackgroundThread moved = std::move(thread);
        EXPECT_TRUE(moved.Joinable());
        EXPECT_FALSE(thread.Joinable());
    }  // a joinable std::thread destroyed here would terminate the process
    gate->Open();
    EXPECT_TRUE(gate->WaitPassed());
}

TEST(BackgroundThread, ExceptionLeavingTheBodyIsLoggedNotRethrown) {
    LogCapture capture;
    auto thread = BackgroundThread::Start("Thrower", ThreadPriority::Normal,
                                          [] { throw std::runtime_error("boom"); });
    // A body that ends by throwing counts as finished, so the join succeeds as usual.
    EXPECT_TRUE(thread.JoinFor(kNoHang));
    EXPECT_TRUE(capture.Has(LogLevel::Error, "[Thread] Thrower ended by an exception: boom"));
}

}  // namespace
}  // namespace engine
