#pragma once

#include <string>

namespace engine::xr {

// The headset's display: eye-texture resolution and the camera see-through view.
// Main thread.
class Display {
  public:
    virtual ~Display() = default;

    virtual void SetEyeTextureResolutionScale(float scale) = 0;
    // The scale in effect, as the display applied it (it may differ from the one set).
    virtual float EyeTextureResolutionScale() const = 0;
    virtual std::string DeviceName() const = 0;
    virtual void SetVideoSeeThrough(bool enabled) = 0;
    virtual bool VideoSeeThrough() const = 0;
};

}  // namespace engine::xr
