#pragma once

#include "engine/core/clock.hpp"

namespace engine {

// Frame time of the current world (World::Current()); all zero without a world.
// Main thread only, except MonotonicSeconds.
class Time {
  public:
    // Seconds since the world started, fixed for the whole frame.
    static double time();
    // Seconds between the start of the previous frame and this one.
    static float deltaTime();
    // Frames begun so far; 1 during the first frame.
    static long long frameCount();
    // Seconds since the world started, read from its clock now (moves within a frame).
    static double realtimeSinceStartup();
};

// Seconds on a steady clock from an arbitrary origin; any thread.
double MonotonicSeconds();

}  // namespace engine
