/*
 * Pairs a nanosecond clock with a fixed frequency of 1'000'000'000, so a tick difference divided
 * by it gives seconds.
 */
#pragma once

#include <cstdint>

#include "link/tick_source.hpp"

namespace teleop {

// std::chrono::steady_clock in nanosecond ticks.
class SteadyTickSource : public TickSource {
  public:
    std::int64_t Now() override;
    std::int64_t Frequency() const override { return 1'000'000'000; }
    void SleepOneMillisecond() override;
    void Yield() override;
};

}  // namespace teleop
