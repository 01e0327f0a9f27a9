#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "link/tick_source.hpp"

namespace teleop::test {

// A tick counter in simulated nanoseconds: every reading costs `readCost`
// ticks, a sleep exactly 1 ms, and Advance models a slow tick. The sender then
// runs through simulated time as fast as the machine allows, and tests count
// what happened at which simulated time instead of measuring real time.
class ScriptedTicks : public TickSource {
  public:
    static constexpr std::int64_t kMillisecond = 1'000'000;

    explicit ScriptedTicks(std::int64_t readCost = 10'000) : readCost_(readCost) {}

    std::int64_t Now() override {
        const std::int64_t reading = now_.fetch_add(readCost_);
        last_.store(reading);
        return reading;
    }
    std::int64_t Frequency() const override { return 1'000'000'000; }
    void SleepOneMillisecond() override {
        sleeps_.fetch_add(1);
        now_.fetch_add(kMillisecond);
    }
    void Yield() override {
        yields_.fetch_add(1);
        std::this_thread::yield();
    }

    void Advance(std::int64_t ticks) { now_.fetch_add(ticks); }
    // The reading that ended the latest wait, as the sender saw it.
    std::int64_t LastReading() const { return last_.load(); }
    std::int64_t Peek() const { return now_.load(); }
    std::int64_t Sleeps() const { return sleeps_.load(); }
    std::int64_t Yields() const { return yields_.load(); }

  private:
    const std::int64_t readCost_;
    std::atomic<std::int64_t> now_{0};
    std::atomic<std::int64_t> last_{0};
    std::atomic<std::int64_t> sleeps_{0};
    std::atomic<std::int64_t> yields_{0};
};

}  // namespace teleop::test
