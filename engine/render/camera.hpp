#pragma once

#include <memory>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/render/color.hpp"
#include "engine/render/render_texture.hpp"

namespace engine {

// A camera: its settings and an optional off-screen target (none: the display).
class Camera : public Behaviour {
  public:
    Camera() = default;

    // Marks the scene's main camera (the operator's view).
    bool isMainCamera = false;
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.01f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<RenderTexture> targetTexture;

    // The first enabled camera marked main on an active object of the current
    // world, in creation order; none without one (or without a world).
    static Camera* main();
    // Every enabled camera on an active object of the current world.
    static std::vector<Camera*> allCameras();
};

}  // namespace engine
