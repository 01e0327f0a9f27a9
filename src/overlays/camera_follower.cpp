/*
 * Each update moves the object a share of the way towards a point in front of the camera, then
 * turns it from the position just reached; Start looks for a camera only when none was set.
 */
#include "overlays/camera_follower.hpp"

#include <cmath>
#include <glm/geometric.hpp>

#include "engine/core/time.hpp"
#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/math/math.hpp"

namespace teleop {

void CameraFollower::Start() {
    if (targetCamera) return;
    targetCamera = engine::Camera::main();
    if (!targetCamera) targetCamera = gameObject().world().FindObjectOfType<engine::Camera>();
}

void CameraFollower::UpdateCameraFollowing() {
    engine::Camera* camera = targetCamera.get();
    if (!followCamera || camera == nullptr) return;
    engine::Transform& self = transform();
    const engine::Transform& eye = camera->transform();
    const glm::vec3 goal = eye.position() + eye.forward() * distanceFromCamera;
    // Clamped to 1 so a long frame lands on the goal instead of overshooting: at speed 2, a 0.1 s
    // frame covers 0.2 of the way and a 0.6 s frame all of it.
    const float k = engine::Clamp01(engine::Time::deltaTime() * cameraFollowSpeed);
    const glm::vec3 moved = self.position() + (goal - self.position()) * k;
    // A broken distance or speed must not carry the panel off to NaN.
    if (std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z))
        self.setPosition(moved);
    if (!faceCamera) return;
    glm::vec3 toCamera = eye.position() - self.position();
    const float length = glm::length(toCamera);
    toCamera = length < 0.00001f ? glm::vec3(0.0f) : toCamera / length;
    self.setRotation(engine::LookRotation(-toCamera, engine::kUp));
}

}  // namespace teleop
