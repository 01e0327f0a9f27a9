#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/test_world.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_body_tracking.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop::scenes::testing {

// The scenes bind fixed ports: each test body runs in a network namespace of its own.
template <class Body>
void InPrivateNetwork(Body body) {
    ASSERT_EQ(engine::testing::PrivateNetwork{}.Run(body), "");
}

// Body tracking whose operator walks on the test world's clock.
inline std::shared_ptr<engine::xr::sim::SimBodyTracking> InstallWalkingOperator(
    engine::TestWorld& world) {
    engine::ManualClock* clock = &world.clock();
    auto tracking =
        std::make_shared<engine::xr::sim::SimBodyTracking>([clock] { return clock->Now(); });
    engine::xr::Services::Install(tracking);
    return tracking;
}

}  // namespace teleop::scenes::testing
