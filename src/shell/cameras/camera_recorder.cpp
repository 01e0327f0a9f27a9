/*
 * Keeps a recording flag and logs the picture size and camera name when recording starts and ends;
 * Awake settles which camera that is.
 */
#include "shell/cameras/camera_recorder.hpp"

#include "engine/core/scene_object.hpp"
#include "engine/io/log.hpp"

namespace teleop {

CameraRecorder::~CameraRecorder() {
    // A recorder that never woke gets no OnDestroy; its recording still ends with a line.
    StopRecording();
}

void CameraRecorder::Awake() {
    // A camera set in the scene wins over both fallbacks.
    if (targetCamera) return;
    if (auto* own = GetComponent<engine::Camera>()) {
        targetCamera = own;
    } else {
        targetCamera = engine::Camera::main();
    }
}

void CameraRecorder::OnDestroy() {
    StopRecording();
}

const std::string& CameraRecorder::CameraName() const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none = kNoCameraName;
    engine::Camera* camera = targetCamera.get();
    return camera != nullptr ? camera->gameObject().name() : none;
}

void CameraRecorder::StartRecording() {
    _isRecording = true;
    engine::Log::Info("CameraRecorder.StartRecording: resolution = {}x{}, camera = {}", videoWidth,
                      videoHeight, CameraName());
}

void CameraRecorder::StopRecording() {
    // Lets OnDestroy and the destructor both call this: a recording gets one stop line, and an
    // idle recorder gets none.
    if (!_isRecording) return;
    _isRecording = false;
    engine::Log::Info("CameraRecorder.StopRecording: resolution = {}x{}, camera = {}", videoWidth,
                      videoHeight, CameraName());
}

}  // namespace teleop
