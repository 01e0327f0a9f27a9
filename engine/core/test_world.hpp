#pragma once

#include <cmath>
#include <memory>

#include "engine/core/world.hpp"

namespace engine {

// A World on a ManualClock for tests: each Frame advances the clock by dt and
// runs one Step. Header-only; no test framework needed.
class TestWorld {
  public:
    static constexpr double kDefaultDt = 1.0 / 72.0;

    TestWorld() {
        auto clock = std::make_unique<ManualClock>();
        clock_ = clock.get();
        world_ = std::make_unique<World>(std::move(clock));
    }

    World& world() { return *world_; }
    World* operator->() { return world_.get(); }
    ManualClock& clock() { return *clock_; }

    void Frame(double dt = kDefaultDt) {
        clock_->Advance(dt);
        world_->Step();
    }
    void RunFrames(int frames, double dt = kDefaultDt) {
        for (int i = 0; i < frames; ++i) Frame(dt);
    }
    // Frames of dt until `seconds` of clock time have passed (the last frame
    // reaches or passes the end; a small tolerance absorbs rounding).
    void RunFor(double seconds, double dt = kDefaultDt) {
        const double end = clock_->Now() + seconds;
        while (clock_->Now() < end - 1e-9) Frame(dt);
    }

  private:
    ManualClock* clock_ = nullptr;
    std::unique_ptr<World> world_;
};

}  // namespace engine
