/*
 * Calls the two start-up hooks of Boot against a simulated display and checks the eye-texture
 * scale they leave behind. The splash hook sets 2 for any device, then the scene-load hook picks a
 * scale by controller type. Both hooks find their devices through the Services registry, so a
 * BootFixture has to exist before either is called.
 */
#include "shell/startup/boot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "engine/xr/sim/sim_display.hpp"

namespace teleop {
namespace {

// The simulated display rounds the scale to whole eye-texture pixels, so the value read
// back differs slightly from the one set: the log lines must carry the read-back one.
struct BootFixture {
    // Services is shared by the whole process, so the destructor resets it. Otherwise a later test
    // could find the devices of this one.
    BootFixture() {
        engine::xr::Services::Install(display);
        engine::xr::Services::Install(controllers);
    }
    ~BootFixture() { engine::xr::Services::Reset(); }

    std::shared_ptr<engine::xr::sim::SimDisplay> display =
        std::make_shared<engine::xr::sim::SimDisplay>("TestHeadset");
    std::shared_ptr<engine::xr::sim::SimControllers> controllers =
        std::make_shared<engine::xr::sim::SimControllers>(
            engine::xr::sim::SimControllers::Motion::Still);
};

TEST(Boot, SceneLoadHookSetsTheScaleOfTheControllerType) {
    struct Case {
        int deviceType;
        float scale;
    };
    // Types 5, 6 and 10 have scales of their own. The others, including the neighbours 4 and 11,
    // zero and a negative type, get 1.
    const Case cases[] = {{5, 1.21f},  {6, 1.436f}, {7, 1.0f},  {8, 1.0f}, {9, 1.0f},
                          {10, 1.44f}, {4, 1.0f},   {11, 1.0f}, {0, 1.0f}, {-3, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceType);
        EXPECT_EQ(Boot::EyeTextureResolutionScaleFor(c.deviceType), c.scale);

        BootFixture f;
        f.controllers->SetDeviceType(c.deviceType);
        engine::LogCapture log;
        // The splash hook goes first and sets 2, so the value read afterwards shows that the scene
        // hook replaced it.
        Boot::InitializeBeforeSplashScreen();
        Boot::InitializeBeforeSceneLoad();
        const float readBack = f.display->EyeTextureResolutionScale();
        EXPECT_NEAR(readBack, c.scale, 1.0f / engine::xr::sim::SimDisplay::kEyeWidthPixels);
        EXPECT_TRUE(
            log.Has(engine::LogLevel::Info,
                    fmt::format("Boot.InitializeBeforeSceneLoad: eyeTextureResolutionScale = {}",
                                readBack)));
    }
}

TEST(Boot, SplashHookSetsTwoWhateverTheDeviceAndLogsTheDisplayName) {
    BootFixture f;
    f.controllers->SetDeviceType(10);
    // Neither this 1.3 nor the 1.44 of type 10 is 2, so the value checked below has to come from
    // the splash hook.
    f.display->SetEyeTextureResolutionScale(1.3f);
    engine::LogCapture log;
    Boot::InitializeBeforeSplashScreen();
    EXPECT_EQ(f.display->EyeTextureResolutionScale(), 2.0f);
    EXPECT_TRUE(log.Has(engine::LogLevel::Info,
                        "Boot.InitializeBeforeSplashScreen: eyeTextureResolutionScale = 2, "
                        "DeviceName = TestHeadset"));
}

TEST(Boot, LogLineCarriesTheValueReadBackNotTheValueSet) {
    BootFixture f;
    f.controllers->SetDeviceType(6);  // 1.436 is not a whole number of 1920ths
    engine::LogCapture log;
    Boot::InitializeBeforeSceneLoad();
    const float readBack = f.display->EyeTextureResolutionScale();
    ASSERT_NE(readBack, 1.436f);
    // 1.436 * 1920 is 2757.12, so the display keeps 2757 pixels and reads back 2757 / 1920 =
    // 1.4359375. A line with 1.436 would mean the requested value was logged.
    EXPECT_EQ(log.Count(engine::LogLevel::Info, fmt::format("= {}", 1.436f)), 0u);
    EXPECT_EQ(log.Count(engine::LogLevel::Info, fmt::format("= {}", readBack)), 1u);
}

}  // namespace
}  // namespace teleop
