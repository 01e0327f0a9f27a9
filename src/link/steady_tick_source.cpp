/*
 * Reads the monotonic clock as a nanosecond count, and waits either by sleeping for at least a
 * millisecond or by yielding the thread.
 */
#include "link/steady_tick_source.hpp"

#include <chrono>
#include <thread>

namespace teleop {

std::int64_t SteadyTickSource::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyTickSource::SleepOneMillisecond() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SteadyTickSource::Yield() {
    std::this_thread::yield();
}

}  // namespace teleop
