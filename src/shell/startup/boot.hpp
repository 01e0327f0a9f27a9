#pragma once

#include <cstdint>

namespace teleop {

// The two launch hooks that set the headset's eye-texture resolution scale.
class Boot {
  public:
    Boot() = delete;

    // Once per launch, before the splash screen: scale 2.0.
    static void InitializeBeforeSplashScreen();
    // Once per launch, after the first hook and before the first scene: the scale of
    // the controller device type.
    static void InitializeBeforeSceneLoad();

    // 5 -> 1.21, 6 -> 1.436, 10 -> 1.44, every other code 1.0.
    static float EyeTextureResolutionScaleFor(std::int32_t controllerDeviceType);
};

}  // namespace teleop
