#pragma once

#include <cstdint>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/ui/raw_image.hpp"
#include "shell/cameras/camera_stand_mode.hpp"

namespace teleop {

// The mirror: which of the front and back cameras is on, whether they follow the
// operator, and whether the screen shows the picture mirrored. In the Auto mode the
// back camera takes over while the mini game runs. Main thread only.
class CameraManager : public engine::Behaviour {
  public:
    CameraManager() = default;
    ~CameraManager() override;

    // The latest manager created; none once it is destroyed.
    static CameraManager* Instance() { return _instance; }

    // Scene-set. Each camera object carries a SnapFollow.
    engine::Ref<engine::SceneObject> frontCamera;
    engine::Ref<engine::SceneObject> backCamera;
    engine::Ref<engine::RawImage> screen;

    // Applies a mode at once; any value is accepted.
    void SetCameraStandType(CameraStandMode standMode);
    void SetCameraStandType(std::int32_t standMode) {
        SetCameraStandType(static_cast<CameraStandMode>(standMode));
    }

    // Handlers of Events::DanceGameStart / DanceGameStop.
    void OnDanceGameStart();
    void OnDanceGameStop();

    bool isDanceGamePlaying() const { return _isDanceGamePlaying; }
    CameraStandMode curCameraStandMode() const { return _curCameraStandMode; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    void Unsubscribe();

    static CameraManager* _instance;
    bool _isDanceGamePlaying = false;
    CameraStandMode _curCameraStandMode = CameraStandMode::Auto;
    engine::ListenerId _startListener = 0;
    engine::ListenerId _stopListener = 0;
};

}  // namespace teleop
