/*
 * Connects the recorder panel's button and toggle to a CameraRecorder and the stored preference.
 * Start subscribes to the widgets, brings the recorder to a known idle state, and begins recording
 * at once if the preference asks for it. After that each button press flips between recording and
 * idle, with the recorder's own flag deciding the direction, and the label is refreshed from that
 * same flag.
 */
#include "shell/cameras/ui_recorder.hpp"

#include "shell/cameras/camera_recorder.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

void UIRecorder::Start() {
    // The widgets may outlive the panel: reach it through a weak reference.
    engine::Ref<UIRecorder> self(this);
    if (engine::Toggle* toggle = toggleAutoRecording.get()) {
        _toggleListener = toggle->onValueChanged.AddListener([self](bool value) {
            if (UIRecorder* panel = self.get()) panel->OnAutoRecordingChanged(value);
        });
    }
    if (engine::Button* button = btnRecording.get()) {
        _buttonListener = button->onClick.AddListener([self] {
            if (UIRecorder* panel = self.get()) panel->OnRecording();
        });
    }

    // Idle is the starting point; the automatic start below turns the object on again.
    SetRecorderActive(false);

    bool autoRecording = false;
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance()) {
        autoRecording = prefs->PlayerPrefData.autoRecording;
    }
    if (engine::Toggle* toggle = toggleAutoRecording.get()) {
        toggle->setIsOn(autoRecording);
        // Read back from the toggle, so what the widget shows decides whether recording starts.
        // Without a toggle the stored value decides.
        autoRecording = toggle->isOn();
    }
    if (autoRecording) {
        // Activation comes first: the recorder picks its camera when it first becomes active, and
        // StartRecording logs that camera's name.
        SetRecorderActive(true);
        if (CameraRecorder* recorder = cameraRecorder.get()) recorder->StartRecording();
    }

    if (engine::SceneObject* mirror = browserMirror.get()) mirror->SetActive(false);
    UpdateStatusText();
}

void UIRecorder::OnDestroy() {
    // The widget may be gone before the panel, and an id of 0 means that nothing was subscribed.
    if (engine::Toggle* toggle = toggleAutoRecording.get(); toggle && _toggleListener != 0) {
        toggle->onValueChanged.RemoveListener(_toggleListener);
    }
    if (engine::Button* button = btnRecording.get(); button && _buttonListener != 0) {
        button->onClick.RemoveListener(_buttonListener);
    }
    _toggleListener = 0;
    _buttonListener = 0;
}

void UIRecorder::SetRecorderActive(bool active) {
    if (CameraRecorder* recorder = cameraRecorder.get()) recorder->gameObject().SetActive(active);
}

void UIRecorder::UpdateStatusText() {
    engine::Label* label = textStatus.get();
    if (label == nullptr) return;
    CameraRecorder* recorder = cameraRecorder.get();
    // A missing recorder counts as not recording, so the label then offers Start.
    const bool recording = recorder != nullptr && recorder->IsRecording();
    label->setText(recording ? kStopText : kStartText);
}

// Changes only the stored choice: a recording in progress goes on, and an idle recorder stays
// idle. The value is acted on when a panel next runs Start.
void UIRecorder::OnAutoRecordingChanged(bool value) {
    // Written to storage with the other settings on focus loss and at quit.
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance()) {
        prefs->PlayerPrefData.autoRecording = value;
    }
}

void UIRecorder::OnRecording() {
    CameraRecorder* recorder = cameraRecorder.get();
    engine::SceneObject* browserObject = browser.get();
    // Taken once, before the recorder is switched, so handlers run by that switch cannot change
    // which mirror step follows.
    const bool browserShown = browserObject != nullptr && browserObject->activeSelf();
    if (recorder != nullptr && recorder->IsRecording()) {
        SetRecorderActive(false);
        // The recorder may have been destroyed by its own deactivation handlers.
        if (CameraRecorder* still = cameraRecorder.get()) still->StopRecording();
        if (browserShown) {
            if (engine::SceneObject* mirror = browserMirror.get()) mirror->SetActive(false);
        }
    } else {
        SetRecorderActive(true);
        // Fetched again because activation can run other handlers, which may have destroyed the
        // recorder.
        if (CameraRecorder* still = cameraRecorder.get()) still->StartRecording();
        if (browserShown) {
            if (engine::SceneObject* mirror = browserMirror.get()) mirror->SetActive(true);
        }
    }
    // Must come last, since the text depends on the flag that the branches above have just
    // changed.
    UpdateStatusText();
}

}  // namespace teleop
