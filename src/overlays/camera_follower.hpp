#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/camera.hpp"

namespace teleop {

// Keeps its object floating in front of a camera, turned so that its forward
// axis points from the camera through it.
class CameraFollower : public engine::Behaviour {
  public:
    CameraFollower() = default;

    engine::Ref<engine::Camera> targetCamera;  // none: found at start
    float distanceFromCamera = 3.0f;
    bool followCamera = true;
    bool faceCamera = true;
    float cameraFollowSpeed = 2.0f;  // share of the remaining way per second

    void SetTargetCamera(engine::Camera* camera) { targetCamera = camera; }
    void SetFollowCamera(bool follow) { followCamera = follow; }
    void SetFaceCamera(bool face) { faceCamera = face; }
    void SetDistance(float distance) { distanceFromCamera = distance; }
    void SetFollowSpeed(float speed) { cameraFollowSpeed = speed; }

    void UpdateCameraFollowing();

    void Start() override;
    void Update() override { UpdateCameraFollowing(); }
};

}  // namespace teleop
