/*
 * Runs the start menu: it mirrors the stored mode and height into the controls, writes changes
 * back to the record, and leaves the menu by one of two ways. Awake subscribes the listeners,
 * which OnEnable relies on when it sets the control values. OnContinue starts the game through
 * BodyTrackingManager, while OnDemoStart launches the calibration app and marks the scene as
 * calibrating. Both hide the menu first.
 */
#include "shell/startup/ui_startup.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

using engine::Log;

namespace {

// Whole centimetres, halves away from zero.
std::string WholeNumber(float value) {
    return fmt::format("{:.0f}", std::round(value));
}

}  // namespace

UIStartup::~UIStartup() = default;

void UIStartup::Awake() {
    // The listeners keep this weak reference instead of a raw pointer, so an event that arrives
    // after the panel's destruction is dropped.
    const engine::Ref<UIStartup> self(this);
    if (engine::Dropdown* dropdown = dropdownMode.get()) {
        modeListener_ = dropdown->onValueChanged.AddListener([self](int index) {
            if (UIStartup* panel = self.get()) panel->OnModeChanged(index);
        });
    }
    if (engine::Slider* slider = sliderHeight.get()) {
        heightListener_ = slider->onValueChanged.AddListener([self](float value) {
            if (UIStartup* panel = self.get()) panel->OnHeightChanged(value);
        });
    }
    if (engine::Button* button = btnContinue.get()) {
        continueListener_ = button->onClick.AddListener([self] {
            if (UIStartup* panel = self.get()) panel->OnContinue();
        });
    }
}

// The controls are refreshed here rather than once in a Start, so reopening the panel picks up
// settings changed elsewhere in the meantime.
void UIStartup::OnEnable() {
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    if (prefs == nullptr) return;
    const teleop::PlayerPrefData& settings = prefs->PlayerPrefData;
    // The settings are a live reference, and setting a control can run a handler that writes to
    // them. Height and ray hint are therefore read out before the first setValue; the mode needs
    // no copy because it is the first value applied.
    const float height = settings.height;
    const bool rayHint = settings.interactionRayMode == 0;
    if (engine::Dropdown* dropdown = dropdownMode.get()) dropdown->setValue(settings.bodyTrackMode);
    if (engine::Slider* slider = sliderHeight.get()) slider->setValue(height);
    // The hint is visible only for ray mode 0, where the rays need the grip held.
    if (engine::Label* hint = textRayHint.get()) hint->gameObject().SetActive(rayHint);
    // Takes the text from the slider, so the label agrees with the control even if no change event
    // fired.
    if (engine::Label* label = textHeightValue.get()) {
        if (const engine::Slider* slider = sliderHeight.get())
            label->setText(WholeNumber(slider->value()));
    }
}

void UIStartup::OnDestroy() {
    if (engine::Dropdown* dropdown = dropdownMode.get())
        dropdown->onValueChanged.RemoveListener(modeListener_);
    if (engine::Slider* slider = sliderHeight.get())
        slider->onValueChanged.RemoveListener(heightListener_);
    if (engine::Button* button = btnContinue.get())
        button->onClick.RemoveListener(continueListener_);
}

void UIStartup::OnModeChanged(int modeIdx) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.bodyTrackMode = modeIdx;
    // The index becomes the enum value unchanged, so the dropdown's options must stay in
    // enumerator order. The service is told even when there is no settings manager.
    engine::xr::Services::BodyTracking().SetBodyTrackingMode(
        static_cast<engine::xr::BodyTrackingMode>(modeIdx));
    Log::Info("UIStartup.OnModeChanged: modeIdx = {}", modeIdx);
}

// The record receives the unrounded slider value; 165.5 is stored as is, and the label shows
// "166".
void UIStartup::OnHeightChanged(float value) {
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        prefs->PlayerPrefData.height = value;
    if (engine::Label* label = textHeightValue.get()) label->setText(WholeNumber(value));
}

void UIStartup::OnContinue() {
    if (engine::SceneObject* menu = startMenu.get()) menu->SetActive(false);
    if (BodyTrackingManager* manager = BodyTrackingManager::Instance()) {
        manager->StartGame();
    } else {
        Log::Error("UIStartup.OnContinue: there is no BodyTrackingManager");
    }
}

// Hiding the menu and launching the app do not depend on the manager. Without one, only the state
// change is skipped and an error is logged.
void UIStartup::OnDemoStart() {
    if (engine::SceneObject* menu = startMenu.get()) menu->SetActive(false);
    engine::xr::Services::BodyTracking().LaunchCalibrationApp();
    if (BodyTrackingManager* manager = BodyTrackingManager::Instance()) {
        manager->m_CurrentSceneState = BodyTrackingManager::SceneState::CALIBRATING;
    } else {
        Log::Error("UIStartup.OnDemoStart: there is no BodyTrackingManager");
    }
}

}  // namespace teleop
