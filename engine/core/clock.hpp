#pragma once

#include <atomic>
#include <chrono>

namespace engine {

// Source of a world's frame time, in seconds from an arbitrary origin.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

// Time moves only when a test says so. Advance/Set may be called from any thread.
class ManualClock : public Clock {
  public:
    explicit ManualClock(double start = 0.0) : now_(start) {}
    double Now() const override { return now_.load(std::memory_order_acquire); }
    void Advance(double seconds) {
        double current = now_.load(std::memory_order_relaxed);
        while (!now_.compare_exchange_weak(current, current + seconds)) {
        }
    }
    void Set(double seconds) { now_.store(seconds, std::memory_order_release); }

  private:
    std::atomic<double> now_;
};

// The host's clock: steady, never jumps with wall-clock changes.
class SteadyClock : public Clock {
  public:
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace engine
