#pragma once

#include <cstdint>

namespace teleop {

// The sender's high-resolution tick counter and the two ways it waits; a test
// puts a scripted counter in its place.
class TickSource {
  public:
    virtual ~TickSource() = default;
    virtual std::int64_t Now() = 0;
    virtual std::int64_t Frequency() const = 0;  // ticks per second
    virtual void SleepOneMillisecond() = 0;
    virtual void Yield() = 0;
};

}  // namespace teleop
