/*
 * Subscribes to the music toggle in Start, turns its changes into play or pause calls on the
 * AudioManager, and unsubscribes in OnDestroy with the id kept from Start.
 */
#include "shell/settings/ui_audio_setting.hpp"

#include "engine/io/log.hpp"
#include "shell/audio/audio_manager.hpp"

namespace teleop {

UIAudioSetting::~UIAudioSetting() = default;

void UIAudioSetting::Start() {
    // The listener captures a weak reference, so a toggle that fires after the panel is gone finds
    // null and does nothing.
    const engine::Ref<UIAudioSetting> self(this);
    if (engine::Toggle* toggle = toggleMusic.get()) {
        musicListener_ = toggle->onValueChanged.AddListener([self](bool value) {
            if (UIAudioSetting* panel = self.get()) panel->OnMusic(value);
        });
    }
}

void UIAudioSetting::OnDestroy() {
    if (engine::Toggle* toggle = toggleMusic.get())
        toggle->onValueChanged.RemoveListener(musicListener_);
}

void UIAudioSetting::OnMusic(bool value) {
    AudioManager* audio = AudioManager::Instance();
    if (audio == nullptr) {
        engine::Log::Error("UIAudioSetting.OnMusic: there is no AudioManager");
        return;
    }
    if (value) {
        audio->PlayMusic();
    } else {
        audio->PauseMusic();
    }
}

}  // namespace teleop
