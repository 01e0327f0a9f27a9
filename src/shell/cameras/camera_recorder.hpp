#pragma once

#include <cstdint>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/camera.hpp"

namespace teleop {

// Recording as a state with a log line at each end; nothing is captured. Main thread
// only.
class CameraRecorder : public engine::Behaviour {
  public:
    // Shown in the log lines when no camera was found.
    static constexpr const char* kNoCameraName = "None";

    CameraRecorder() = default;
    ~CameraRecorder() override;

    // Scene-set.
    std::int32_t videoWidth = 1280;
    std::int32_t videoHeight = 720;
    bool recordMicrophone = false;  // no effect
    // None: the camera on this object, else the main camera (taken when first active).
    engine::Ref<engine::Camera> targetCamera;

    bool IsRecording() const { return _isRecording; }

    // Also when a recording is on already.
    void StartRecording();
    // Only while recording.
    void StopRecording();

    void Awake() override;
    void OnDestroy() override;

  private:
    const std::string& CameraName() const;

    bool _isRecording = false;
};

}  // namespace teleop
