#pragma once

#include <functional>

namespace engine::xr::sim {

// Seconds on a clock that may be read from any thread.
using SimClock = std::function<double()>;

// A steady clock counting from the moment this is called.
SimClock SteadyClockFromNow();

}  // namespace engine::xr::sim
