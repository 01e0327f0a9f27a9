#pragma once

#include <glm/vec3.hpp>
#include <memory>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"
#include "engine/media/audio_clip.hpp"

namespace engine {

class SceneObject;

// Plays a clip: a position in the clip (`time`) that advances with frame time
// while playing, and ends at the clip's length unless looping. No sound is made.
// Disabling the source or its object stops it.
class AudioSource : public Behaviour {
  public:
    AudioSource() = default;

    std::shared_ptr<AudioClip> clip;
    bool loop = false;

    // 0..1; writes are clamped (NaN reads as 0).
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Playing and not paused.
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return playing_ && paused_; }
    // Seconds into the clip.
    float time() const { return time_; }
    void setTime(float seconds);

    // From the start of the clip; nothing without a clip or while not active and enabled.
    void Play();
    void Pause();
    void UnPause();
    void Stop();

    // When the clip ends without looping, `target` is destroyed (one-shot copies).
    void DestroyWhenFinished(SceneObject& target) { releaseOnEnd_ = Ref<SceneObject>(&target); }

    // A new object at `position` that plays the clip once and then removes itself.
    // None without a current world or a clip.
    static AudioSource* PlayClipAtPoint(std::shared_ptr<AudioClip> clip, glm::vec3 position,
                                        float volume = 1.0f);
    // A copy of a template holding a source, placed at `position` with no rotation,
    // activated and played; with releaseWhenDone the copy removes itself when the
    // clip ends. None without a current world or without a source in the copy.
    static AudioSource* PlayCopyAt(const Template& source, glm::vec3 position,
                                   bool releaseWhenDone = true);

    void Update() override;
    void OnDisable() override;

  private:
    float volume_ = 1.0f;
    float time_ = 0.0f;
    bool playing_ = false;
    bool paused_ = false;
    long long playFrame_ = -1;  // time starts to run in the frame after Play
    Ref<SceneObject> releaseOnEnd_;
};

}  // namespace engine
