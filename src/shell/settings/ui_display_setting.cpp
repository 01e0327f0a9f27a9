/*
 * Links the display controls to the stored settings and to the objects that carry them out. Awake
 * subscribes before Start fills the dropdowns from the record, so change events raised by that
 * filling reach the handlers. A dropdown handler first writes its value to the record, then passes
 * it on: the step effect to a static of BodyTrackingManager, the mirror mode to CameraManager, the
 * ray mode to the scene's Player. Aligning the ground stores nothing.
 */
#include "shell/settings/ui_display_setting.hpp"

#include "engine/io/log.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/cameras/camera_manager.hpp"
#include "shell/panels/player.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

using engine::Log;

UIDisplaySetting::~UIDisplaySetting() = default;

void UIDisplaySetting::Awake() {
    // Captured by value in each listener as a weak reference; it resolves to null once the panel
    // is destroyed, which turns a late event into a no-op.
    const engine::Ref<UIDisplaySetting> self(this);
    if (engine::Button* button = btnAlignGround.get()) {
        alignListener_ = button->onClick.AddListener([self] {
            if (UIDisplaySetting* panel = self.get()) panel->OnAlignGround();
        });
    }
    if (engine::Dropdown* dropdown = dropdownSteppingEffect.get()) {
        effectListener_ = dropdown->onValueChanged.AddListener([self](int value) {
            if (UIDisplaySetting* panel = self.get()) panel->OnSteppingEffectChanged(value);
        });
    }
    if (engine::Dropdown* dropdown = dropdownMirror.get()) {
        mirrorListener_ = dropdown->onValueChanged.AddListener([self](int value) {
            if (UIDisplaySetting* panel = self.get()) panel->OnMirrorChanged(value);
        });
    }
    if (engine::Dropdown* dropdown = dropdownInterationRay.get()) {
        rayListener_ = dropdown->onValueChanged.AddListener([self](int value) {
            if (UIDisplaySetting* panel = self.get()) panel->OnInterationRayChanged(value);
        });
    }
}

void UIDisplaySetting::Start() {
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    if (prefs == nullptr) return;
    // Copied because the handlers behind these dropdowns write to the same record. With a
    // reference, an event from the first setValue could change what the later ones read.
    const teleop::PlayerPrefData settings = prefs->PlayerPrefData;
    // The dropdowns clamp stored indexes to their options.
    if (engine::Dropdown* dropdown = dropdownSteppingEffect.get())
        dropdown->setValue(settings.steppingEffect);
    if (engine::Dropdown* dropdown = dropdownMirror.get())
        dropdown->setValue(settings.cameraStandMode);
    if (engine::Dropdown* dropdown = dropdownInterationRay.get())
        dropdown->setValue(settings.interactionRayMode);
}

// A control may already be gone when the panel is destroyed, so each reference is resolved again
// before its listener is removed.
void UIDisplaySetting::OnDestroy() {
    if (engine::Button* button = btnAlignGround.get())
        button->onClick.RemoveListener(alignListener_);
    if (engine::Dropdown* dropdown = dropdownSteppingEffect.get())
        dropdown->onValueChanged.RemoveListener(effectListener_);
    if (engine::Dropdown* dropdown = dropdownMirror.get())
        dropdown->onValueChanged.RemoveListener(mirrorListener_);
    if (engine::Dropdown* dropdown = dropdownInterationRay.get())
        dropdown->onValueChanged.RemoveListener(rayListener_);
}

void UIDisplaySetting::OnAlignGround() {
    if (BodyTrackingManager* manager = BodyTrackingManager::Instance()) {
        manager->AlignGround();
    } else {
        Log::Error("UIDisplaySetting.OnAlignGround: there is no BodyTrackingManager");
    }
}

// The effect type is a static member, so it can be set while no BodyTrackingManager exists. With a
// settings manager the value is read back from the record; without one the dropdown's value is
// used directly, and the choice is then not kept in any record.
void UIDisplaySetting::OnSteppingEffectChanged(int value) {
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    if (prefs != nullptr) prefs->PlayerPrefData.steppingEffect = value;
    BodyTrackingManager::SteppingEffectType =
        prefs != nullptr ? prefs->PlayerPrefData.steppingEffect : value;
    Log::Info("UIDisplaySetting.OnSteppingEffectChanged: value = {}", value);
}

// The choice is recorded before the camera lookup, so it is kept in memory even when there is no
// CameraManager to apply it; that case is logged as an error.
void UIDisplaySetting::OnMirrorChanged(int value) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.cameraStandMode = value;
    if (CameraManager* cameras = CameraManager::Instance()) {
        cameras->SetCameraStandType(static_cast<std::int32_t>(value));
    } else {
        Log::Error("UIDisplaySetting.OnMirrorChanged: there is no CameraManager");
    }
    Log::Info("UIDisplaySetting.OnMirrorChanged: value = {}", value);
}

void UIDisplaySetting::OnInterationRayChanged(int value) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.interactionRayMode = value;
    // The Player comes from the scene-set reference, not from a static instance, so an unassigned
    // or destroyed one ends in the error branch with the record already updated.
    if (Player* owner = player.get()) {
        owner->UpdateInteractionRay(value);
    } else {
        Log::Error("UIDisplaySetting.OnInterationRayChanged: there is no Player");
    }
    Log::Info("UIDisplaySetting.OnInterationRayChanged: value = {}", value);
}

}  // namespace teleop
