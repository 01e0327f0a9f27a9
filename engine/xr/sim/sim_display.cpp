/*
 * Holds the display settings, with the eye scale snapped to whole pixels of width.
 */
#include "engine/xr/sim/sim_display.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine::xr::sim {

SimDisplay::SimDisplay(std::string deviceName) : deviceName_(std::move(deviceName)) {}

void SimDisplay::SetEyeTextureResolutionScale(float scale) {
    if (!std::isfinite(scale)) return;  // a display keeps its size on nonsense
    // A scale of 0.7503 gives 1440.576 pixels, is rounded to 1441 and reads back as about 0.7505;
    // zero or negative scales end at one pixel.
    const float pixels = std::max(1.0f, std::round(scale * kEyeWidthPixels));
    scale_ = pixels / static_cast<float>(kEyeWidthPixels);
}

void SimDisplay::SetVideoSeeThrough(bool enabled) {
    seeThrough_ = enabled;
    // Counts calls, including those that repeat the current setting.
    ++seeThroughSwitches_;
}

}  // namespace engine::xr::sim
