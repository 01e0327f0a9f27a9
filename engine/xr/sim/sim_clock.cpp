/*
 * Turns the steady clock into seconds since a captured start, so changes to the wall time have no
 * effect.
 */
#include "engine/xr/sim/sim_clock.hpp"

#include <chrono>

namespace engine::xr::sim {

SimClock SteadyClockFromNow() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

}  // namespace engine::xr::sim
