/*
 * Sets the eye-texture scale in two stages: a fixed value before the splash screen, then one
 * looked up from the controller type, which replaces the first.
 */
#include "shell/startup/boot.hpp"

#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"

namespace teleop {

float Boot::EyeTextureResolutionScaleFor(std::int32_t controllerDeviceType) {
    switch (controllerDeviceType) {
        case 5:
            return 1.21f;
        case 6:
            return 1.436f;
        case 10:
            return 1.44f;
        default:
            return 1.0f;
    }
}

void Boot::InitializeBeforeSplashScreen() {
    engine::xr::Display& display = engine::xr::Services::Display();
    display.SetEyeTextureResolutionScale(2.0f);
    // Logs the scale as the display reports it, not the value requested above.
    engine::Log::Info(
        "Boot.InitializeBeforeSplashScreen: eyeTextureResolutionScale = {}, DeviceName = {}",
        display.EyeTextureResolutionScale(), display.DeviceName());
}

void Boot::InitializeBeforeSceneLoad() {
    const std::int32_t deviceType = engine::xr::Services::Controllers().ControllerDeviceType();
    engine::xr::Display& display = engine::xr::Services::Display();
    // Unknown types fall to 1.0 rather than keeping the earlier 2.0; type 6, for example, goes
    // from 2.0 to 1.436.
    display.SetEyeTextureResolutionScale(EyeTextureResolutionScaleFor(deviceType));
    engine::Log::Info("Boot.InitializeBeforeSceneLoad: eyeTextureResolutionScale = {}",
                      display.EyeTextureResolutionScale());
}

}  // namespace teleop
