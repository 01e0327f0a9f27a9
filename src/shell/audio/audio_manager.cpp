/*
 * Plays the scene's music and effects. Awake publishes the instance and builds the pool that
 * PlayEffect by id draws from; that overload borrows a source, plays it and starts a routine that
 * gives it back after the clip's length, while the template overload skips the pool.
 */
#include "shell/audio/audio_manager.hpp"

#include "engine/routine/routine.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

AudioManager* AudioManager::_instance = nullptr;

AudioManager::~AudioManager() {
    // A newer manager may have taken the slot, so only the current holder clears it.
    if (_instance == this) _instance = nullptr;
}

void AudioManager::Awake() {
    _instance = this;
    _vfxPool.emplace(vfxTemplate, vfxTemplateParent.get());
}

void AudioManager::Start() {
    PlayerPrefManager* settings = PlayerPrefManager::Instance();
    if (settings != nullptr && settings->PlayerPrefData.backgroundMusic) PlayMusic();
}

void AudioManager::OnDestroy() {
    if (_instance == this) _instance = nullptr;
}

void AudioManager::PlayMusic() {
    engine::AudioSource* music = backgroundMusic.get();
    if (music == nullptr) return;
    music->loop = true;
    music->Play();
}

void AudioManager::PauseMusic() {
    if (engine::AudioSource* music = backgroundMusic.get()) music->Pause();
}

engine::AudioSource* AudioManager::PlayEffect(const engine::Template& audioSource,
                                              glm::vec3 targetPos) {
    if (!audioSource) return nullptr;
    // One copy per step; released after its clip so a long session does not pile them up.
    return engine::AudioSource::PlayCopyAt(audioSource, targetPos, true);
}

void AudioManager::PlayEffect(AudioEffectID effectID) {
    const AudioData* entry = vfxBank.Find(effectID);
    if (entry == nullptr || !_vfxPool) return;
    engine::AudioSource* source = _vfxPool->GetObject();
    if (source == nullptr) return;
    // A pooled source may still carry its previous effect, so clip and volume are set on each use.
    source->clip = entry->audioClip;
    source->setVolume(entry->volume);
    source->Play();
    StartRoutine(WaitForRecycle(source));
}

engine::Routine AudioManager::WaitForRecycle(engine::Ref<engine::AudioSource> audioSource) {
    // Read before the wait, because the source may be gone after it. Without a clip the length is
    // 0 and the source returns after a zero wait.
    const float length = audioSource && audioSource->clip ? audioSource->clip->length() : 0.0f;
    co_await engine::WaitForSeconds(length);
    // A source destroyed meanwhile is simply not returned.
    if (audioSource && _vfxPool) _vfxPool->ReturnObject(audioSource.get());
}

}  // namespace teleop
