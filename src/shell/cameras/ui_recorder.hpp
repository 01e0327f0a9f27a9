#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/toggle.hpp"

namespace teleop {

class CameraRecorder;

// The recorder panel: a record button, a status label naming what the button does
// next, and the automatic-recording toggle. Keeps the recorder's object active exactly
// while a recording is on. Main thread only.
class UIRecorder : public engine::Behaviour {
  public:
    static constexpr const char* kStartText = "Start";
    static constexpr const char* kStopText = "Stop";

    UIRecorder() = default;

    // Scene-set.
    engine::Ref<engine::Toggle> toggleAutoRecording;
    engine::Ref<engine::Button> btnRecording;
    engine::Ref<engine::Label> textStatus;
    engine::Ref<CameraRecorder> cameraRecorder;
    engine::Ref<engine::SceneObject> browser;
    engine::Ref<engine::SceneObject> browserMirror;  // shown with a recording while browser is

    void OnRecording();
    void OnAutoRecordingChanged(bool value);
    void UpdateStatusText();

    void Start() override;
    void OnDestroy() override;

  private:
    void SetRecorderActive(bool active);

    engine::ListenerId _toggleListener = 0;
    engine::ListenerId _buttonListener = 0;
};

}  // namespace teleop
