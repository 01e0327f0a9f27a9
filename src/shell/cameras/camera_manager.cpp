/*
 * Applies one stand mode to two cameras and a screen image, and applies it again when the mini
 * game starts or stops. Awake takes the instance slot and subscribes to both game events; Start
 * then applies the stored mode, or Auto without a preferences manager. The event handlers record
 * the game state in every mode, though only Auto reads it, so a switch to Auto in mid-game still
 * brings up the back camera.
 */
#include "shell/cameras/camera_manager.hpp"

#include "shell/common/snap_follow.hpp"
#include "shell/settings/player_pref_manager.hpp"
#include "shell/stepping_game/events.hpp"

namespace teleop {

CameraManager* CameraManager::_instance = nullptr;

namespace {

// Gives nullptr for an empty reference or an object without a SnapFollow; SetFollow then does
// nothing.
SnapFollow* FollowOf(const engine::Ref<engine::SceneObject>& camera) {
    engine::SceneObject* object = camera.get();
    return object != nullptr ? object->GetComponent<SnapFollow>() : nullptr;
}

void SetFollow(const engine::Ref<engine::SceneObject>& camera, bool on) {
    if (SnapFollow* follow = FollowOf(camera)) follow->setEnabled(on);
}

void SetActive(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (engine::SceneObject* target = object.get()) target->SetActive(active);
}

}  // namespace

CameraManager::~CameraManager() {
    // OnDestroy runs only after Awake; a manager never woken still must not stay Instance.
    Unsubscribe();
    // Cleared only while it names this manager: a later one may have taken the slot in its own
    // Awake and must keep it.
    if (_instance == this) _instance = nullptr;
}

void CameraManager::Awake() {
    _instance = this;
    // The lists may be raised while this manager dies: reach it through a weak reference.
    engine::Ref<CameraManager> self(this);
    _startListener = Events::DanceGameStart.AddListener([self] {
        if (CameraManager* manager = self.get()) manager->OnDanceGameStart();
    });
    _stopListener = Events::DanceGameStop.AddListener([self] {
        if (CameraManager* manager = self.get()) manager->OnDanceGameStop();
    });
}

void CameraManager::Start() {
    std::int32_t stored = static_cast<std::int32_t>(CameraStandMode::Auto);
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance()) {
        // Not range-checked here: a stored 7, for example, ends in the default branch of
        // SetCameraStandType.
        stored = prefs->PlayerPrefData.cameraStandMode;
    }
    SetCameraStandType(stored);
}

void CameraManager::OnDestroy() {
    Unsubscribe();
    if (_instance == this) _instance = nullptr;
}

void CameraManager::Unsubscribe() {
    if (_startListener != 0) Events::DanceGameStart.RemoveListener(_startListener);
    if (_stopListener != 0) Events::DanceGameStop.RemoveListener(_stopListener);
    // Zero means not subscribed, so the destructor's call after OnDestroy removes nothing twice.
    _startListener = 0;
    _stopListener = 0;
}

void CameraManager::SetCameraStandType(CameraStandMode standMode) {
    _curCameraStandMode = standMode;
    float width = 0.0f;
    switch (standMode) {
        case CameraStandMode::Auto:
            // With the game running the back camera is on and the width is 1; otherwise it is off
            // and the width is -1.
            SetActive(backCamera, _isDanceGamePlaying);
            SetFollow(frontCamera, false);
            SetFollow(backCamera, false);
            width = _isDanceGamePlaying ? 1.0f : -1.0f;
            break;
        case CameraStandMode::FixedFront:
            // The back camera's follow state can stay as it is, because each mode that turns this
            // camera on also sets its following.
            SetActive(backCamera, false);
            SetFollow(frontCamera, false);
            width = -1.0f;
            break;
        case CameraStandMode::FixedBack:
            SetActive(backCamera, true);
            SetFollow(backCamera, false);
            width = 1.0f;
            break;
        case CameraStandMode::FollowingFront:
            SetActive(backCamera, false);
            SetFollow(frontCamera, true);
            width = -1.0f;
            break;
        case CameraStandMode::FollowingBack:
            SetActive(backCamera, true);
            SetFollow(backCamera, true);
            width = 1.0f;
            break;
        default:
            // Unknown mode: front camera only, the picture stays as it was.
            SetActive(backCamera, false);
            SetActive(frontCamera, true);
            // Leaves before the picture is touched, as width is still 0 here.
            return;
    }
    // Width -1 mirrors the picture left to right.
    if (engine::RawImage* image = screen.get())
        image->uvRect = engine::Rect(0.0f, 0.0f, width, 1.0f);
    SetActive(frontCamera, true);
}

void CameraManager::OnDanceGameStart() {
    // Set before the mode is applied again, since the Auto branch reads it.
    _isDanceGamePlaying = true;
    if (_curCameraStandMode == CameraStandMode::Auto) SetCameraStandType(CameraStandMode::Auto);
}

void CameraManager::OnDanceGameStop() {
    _isDanceGamePlaying = false;
    if (_curCameraStandMode == CameraStandMode::Auto) SetCameraStandType(CameraStandMode::Auto);
}

}  // namespace teleop
