#include "engine/media/audio_source.hpp"

#include <cmath>

#include "engine/core/time.hpp"
#include "engine/core/world.hpp"

namespace engine {

void AudioSource::setVolume(float volume) {
    volume_ = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f;
}

void AudioSource::setTime(float seconds) {
    const float length = clip ? clip->length() : 0.0f;
    time_ = seconds > 0.0f ? (seconds < length ? seconds : length) : 0.0f;
}

void AudioSource::Play() {
    if (!clip || !isActiveAndEnabled()) return;
    playing_ = true;
    paused_ = false;
    time_ = 0.0f;
    playFrame_ = Time::frameCount();
}

void AudioSource::Pause() {
    if (playing_) paused_ = true;
}

void AudioSource::UnPause() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    playFrame_ = Time::frameCount();
}

void AudioSource::Stop() {
    playing_ = false;
    paused_ = false;
    time_ = 0.0f;
}

void AudioSource::Update() {
    if (!playing_ || paused_ || Time::frameCount() == playFrame_) return;
    const float length = clip ? clip->length() : 0.0f;
    time_ += Time::deltaTime();
    if (time_ < length) return;
    if (loop && length > 0.0f) {
        time_ = std::fmod(time_, length);
        return;
    }
    Stop();
    if (SceneObject* target = releaseOnEnd_.get()) world().Destroy(*target);
}

void AudioSource::OnDisable() {
    Stop();
}

AudioSource* AudioSource::PlayClipAtPoint(std::shared_ptr<AudioClip> clip, glm::vec3 position,
                                          float volume) {
    World* world = World::Current();
    if (world == nullptr || !clip) return nullptr;
    SceneObject& object = world->CreateObject("One shot audio");
    object.transform().setPosition(position);
    auto& source = object.AddComponent<AudioSource>();
    source.clip = std::move(clip);
    source.setVolume(volume);
    source.DestroyWhenFinished(object);
    source.Play();
    return &source;
}

AudioSource* AudioSource::PlayCopyAt(const Template& source, glm::vec3 position,
                                     bool releaseWhenDone) {
    World* world = World::Current();
    if (world == nullptr) return nullptr;
    SceneObject& copy = world->Instantiate(source, position, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    copy.SetActive(true);
    auto* played = copy.GetComponentInChildren<AudioSource>();
    if (played == nullptr) return nullptr;
    if (releaseWhenDone) played->DestroyWhenFinished(copy);
    played->Play();
    return played;
}

}  // namespace engine
