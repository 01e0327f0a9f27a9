#pragma once

#include "engine/core/behaviour.hpp"

namespace teleop {

// Keeps the video quad's height at its width over a width-to-height ratio, its bottom
// edge in place.
class QuadHeightResizer : public engine::Behaviour {
  public:
    static constexpr float DEFAULT_CAMERA_WIDTH = 640.0f;
    static constexpr float DEFAULT_CAMERA_HEIGHT = 480.0f;

    // Camera Configuration
    float cameraInfoWidth = DEFAULT_CAMERA_WIDTH;
    float cameraInfoHeight = DEFAULT_CAMERA_HEIGHT;

    float targetWidthToHeightRatio = 0.0f;

    void Update() override;

  private:
    void ResizeQuadHeight();
};

}  // namespace teleop
