/*
 * Checks the registry that hands out the XR services, and how the simulated display rounds its
 * resolution scale. An accessor creates a simulation when its entry is empty, Install replaces the
 * entry, and Reset empties it, so the order of these calls decides which object an accessor
 * returns. The entries are shared by the whole process, which is why the registry tests use a
 * fixture that clears them.
 */
#include "engine/xr/services.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/xr/sim/fake_body_tracking.hpp"
#include "engine/xr/sim/sim_body_tracking.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "engine/xr/sim/sim_display.hpp"

namespace engine::xr {
namespace {

class ServicesTest : public testing::Test {
  protected:
    // Runs even when an ASSERT has ended the test early, so an installed fake cannot reach the
    // next test.
    void TearDown() override { Services::Reset(); }
};

TEST_F(ServicesTest, DefaultsToTheSimulationAndTakesInstalls) {
    EXPECT_NE(dynamic_cast<sim::SimBodyTracking*>(&Services::BodyTracking()), nullptr);
    EXPECT_NE(dynamic_cast<sim::SimControllers*>(&Services::Controllers()), nullptr);
    EXPECT_NE(dynamic_cast<sim::SimDisplay*>(&Services::Display()), nullptr);
    EXPECT_TRUE(Services::Avatar().IsWorking());
    // The default is made once and kept; a new one per call would lose its state between calls.
    EXPECT_EQ(&Services::Controllers(), &Services::Controllers());

    auto fake = std::make_shared<sim::FakeBodyTracking>();
    Services::Install(fake);
    EXPECT_EQ(&Services::BodyTracking(), fake.get());
    Services::Install(std::shared_ptr<BodyTrackingService>());  // null keeps it
    EXPECT_EQ(&Services::BodyTracking(), fake.get());

    Services::Reset();
    EXPECT_NE(dynamic_cast<sim::SimBodyTracking*>(&Services::BodyTracking()), nullptr);
}

// A shared holder keeps the controllers it was given after the registry has let them go.
TEST_F(ServicesTest, SharedControllersOutliveTheirEntry) {
    auto installed = std::make_shared<sim::SimControllers>(sim::SimControllers::Motion::Still);
    // Watches the lifetime without extending it.
    const std::weak_ptr<sim::SimControllers> watch = installed;
    // Moved in, so the test keeps no owning pointer and the registry holds the only one until
    // SharedControllers hands out another.
    Services::Install(std::move(installed));
    std::shared_ptr<ControllerInput> held = Services::SharedControllers();
    EXPECT_EQ(held.get(), &Services::Controllers());
    Services::Reset();
    EXPECT_FALSE(watch.expired());
    // This accessor call fills the emptied entry with a new simulation. The old object is still
    // alive through held, so the two addresses cannot coincide.
    EXPECT_NE(held.get(), &Services::Controllers());
    held.reset();
    EXPECT_TRUE(watch.expired());

    Services::Reset();  // an empty entry makes the simulation, as the plain accessor does
    held = Services::SharedControllers();
    EXPECT_NE(dynamic_cast<sim::SimControllers*>(held.get()), nullptr);
    EXPECT_EQ(held.get(), &Services::Controllers());
}

TEST(SimDisplay, ScaleReadsBackInWholePixels) {
    // The scale is turned into whole pixels of a width of 1920 and back, rounding to the nearest:
    // 1.44 * 1920 = 2764.8 becomes 2765, while 1.21 * 1920 = 2323.2 becomes 2323.
    const std::pair<float, float> cases[] = {
        {2.0f, 2.0f},
        {1.0f, 1.0f},
        {1.44f, 2765.0f / 1920.0f},
        {1.436f, 2757.0f / 1920.0f},
        {1.21f, 2323.0f / 1920.0f},
    };
    for (const auto& [set, expected] : cases) {
        sim::SimDisplay display;
        display.SetEyeTextureResolutionScale(set);
        EXPECT_FLOAT_EQ(display.EyeTextureResolutionScale(), expected) << set;
    }
    sim::SimDisplay display;
    EXPECT_FALSE(display.DeviceName().empty());
    display.SetVideoSeeThrough(true);
    EXPECT_TRUE(display.VideoSeeThrough());
}

}  // namespace
}  // namespace engine::xr
