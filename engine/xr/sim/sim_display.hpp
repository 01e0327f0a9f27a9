#pragma once

#include <string>

#include "engine/xr/display.hpp"

namespace engine::xr::sim {

// A display whose eye texture is a whole number of pixels wide: the scale read back
// is the one set, rounded to kEyeWidthPixels steps (as a real display sizes it).
class SimDisplay : public Display {
  public:
    static constexpr int kEyeWidthPixels = 1920;

    explicit SimDisplay(std::string deviceName = "SimulatedHeadset");

    void SetEyeTextureResolutionScale(float scale) override;
    float EyeTextureResolutionScale() const override { return scale_; }
    std::string DeviceName() const override { return deviceName_; }
    void SetVideoSeeThrough(bool enabled) override;
    bool VideoSeeThrough() const override { return seeThrough_; }

    int seeThroughSwitches() const { return seeThroughSwitches_; }

  private:
    std::string deviceName_;
    float scale_ = 1.0f;
    bool seeThrough_ = false;
    int seeThroughSwitches_ = 0;
};

}  // namespace engine::xr::sim
