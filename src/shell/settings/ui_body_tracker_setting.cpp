/*
 * Connects the tracker controls to the stored settings and to the tracking service. Awake
 * subscribes the handlers, and Start then pushes the stored values into the controls, so a change
 * event raised by that push already finds its handler. The handlers write the new value into the
 * record held by PlayerPrefManager; the mode also goes straight to the tracking service, while the
 * two sliders refresh their labels. OnDestroy removes the listeners by the ids that Awake kept.
 */
#include "shell/settings/ui_body_tracker_setting.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

using engine::Log;

namespace {

// Rounds before formatting because the format alone sends exact halves to the even neighbour:
// 172.5 becomes "173" here, but would print as "172" without std::round.
std::string WholeNumber(float value) {
    return fmt::format("{:.0f}", std::round(value));
}

std::string TwoDecimals(float value) {
    return fmt::format("{:.2f}", value);
}

}  // namespace

UIBodyTrackerSetting::~UIBodyTrackerSetting() = default;

void UIBodyTrackerSetting::Awake() {
    // Each lambda copies this weak reference and resolves it when the event fires, so a control
    // that outlives the panel calls nothing.
    const engine::Ref<UIBodyTrackerSetting> self(this);
    if (engine::Button* button = btnCalibration.get()) {
        calibrationListener_ = button->onClick.AddListener([self] {
            if (UIBodyTrackerSetting* panel = self.get()) panel->OnCalibration();
        });
    }
    if (engine::Dropdown* dropdown = dropdownMode.get()) {
        modeListener_ = dropdown->onValueChanged.AddListener([self](int index) {
            if (UIBodyTrackerSetting* panel = self.get()) panel->OnModeChanged(index);
        });
    }
    if (engine::Slider* slider = sliderSensitivity.get()) {
        sensitivityListener_ = slider->onValueChanged.AddListener([self](float value) {
            if (UIBodyTrackerSetting* panel = self.get()) panel->OnSensitivityChanged(value);
        });
    }
    if (engine::Slider* slider = sliderHeight.get()) {
        heightListener_ = slider->onValueChanged.AddListener([self](float value) {
            if (UIBodyTrackerSetting* panel = self.get()) panel->OnHeightChanged(value);
        });
    }
}

void UIBodyTrackerSetting::Start() {
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    if (prefs == nullptr) return;
    // A copy, not a reference: a handler triggered by one of the setValue calls writes to the live
    // record, and the values still to be applied must not shift under it.
    const teleop::PlayerPrefData settings = prefs->PlayerPrefData;
    if (engine::Dropdown* dropdown = dropdownMode.get()) dropdown->setValue(settings.bodyTrackMode);
    if (engine::Slider* slider = sliderSensitivity.get())
        slider->setValue(settings.steppingSensitivity);
    if (engine::Slider* slider = sliderHeight.get()) slider->setValue(settings.height);
    // The labels are filled from the sliders rather than from the settings, so they show what the
    // control actually holds, and they get a text even when setting the value raised no change
    // event.
    if (engine::Label* label = textSensitivityValue.get()) {
        if (const engine::Slider* slider = sliderSensitivity.get())
            label->setText(TwoDecimals(slider->value()));
    }
    if (engine::Label* label = textHeightValue.get()) {
        if (const engine::Slider* slider = sliderHeight.get())
            label->setText(WholeNumber(slider->value()));
    }
}

void UIBodyTrackerSetting::OnDestroy() {
    if (engine::Button* button = btnCalibration.get())
        button->onClick.RemoveListener(calibrationListener_);
    if (engine::Dropdown* dropdown = dropdownMode.get())
        dropdown->onValueChanged.RemoveListener(modeListener_);
    if (engine::Slider* slider = sliderSensitivity.get())
        slider->onValueChanged.RemoveListener(sensitivityListener_);
    if (engine::Slider* slider = sliderHeight.get())
        slider->onValueChanged.RemoveListener(heightListener_);
}

// The calibration app is launched before the manager is looked up. Without a manager the launch
// still happens; only the scene state and the avatar stay as they were.
void UIBodyTrackerSetting::OnCalibration() {
    engine::xr::Services::BodyTracking().LaunchCalibrationApp();
    BodyTrackingManager* manager = BodyTrackingManager::Instance();
    if (manager == nullptr) {
        Log::Error("UIBodyTrackerSetting.OnCalibration: there is no BodyTrackingManager");
        return;
    }
    manager->m_CurrentSceneState = BodyTrackingManager::SceneState::CALIBRATING;
    manager->HideAvatar();
}

void UIBodyTrackerSetting::OnModeChanged(int modeIdx) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.bodyTrackMode = modeIdx;
    // The dropdown index is cast directly to the enum, so the order of the options must match the
    // enumerator values. This call does not depend on the settings manager being there.
    engine::xr::Services::BodyTracking().SetBodyTrackingMode(
        static_cast<engine::xr::BodyTrackingMode>(modeIdx));
    Log::Info("UIBodyTrackerSetting.OnModeChanged: modeIdx = {}", modeIdx);
}

// Only the label is rounded; the record keeps the slider's value. For example, 0.456 shows as
// "0.46" and is stored as 0.456.
void UIBodyTrackerSetting::OnSensitivityChanged(float value) {
    if (engine::Label* label = textSensitivityValue.get()) label->setText(TwoDecimals(value));
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.steppingSensitivity = value;
    Log::Info("UIBodyTrackerSetting.OnSensitivityChanged: value = {}",
              engine::json::FloatText(value));
}

// As with the sensitivity, the stored height keeps its fraction: 172.4 is stored while the label
// reads "172".
void UIBodyTrackerSetting::OnHeightChanged(float value) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.height = value;
    if (engine::Label* label = textHeightValue.get()) label->setText(WholeNumber(value));
}

}  // namespace teleop
