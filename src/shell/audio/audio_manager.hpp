#pragma once

#include <glm/vec3.hpp>
#include <optional>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"
#include "engine/core/transform.hpp"
#include "engine/media/audio_source.hpp"
#include "shell/audio/audio_bank.hpp"
#include "shell/common/simple_object_pool.hpp"

namespace teleop {

// The scene's audio: looping background music, one-shot copies of a sound template at a
// position (step sounds), and pooled effects by id. Main thread only.
class AudioManager : public engine::Behaviour {
  public:
    AudioManager() = default;
    ~AudioManager() override;

    // The latest manager created; cleared when that manager is destroyed.
    static AudioManager* Instance() { return _instance; }

    // Scene-set.
    engine::Ref<engine::AudioSource> backgroundMusic;
    engine::Template vfxTemplate;                      // pooled sources are copies of it
    engine::Ref<engine::Transform> vfxTemplateParent;  // where the pooled copies go
    AudioBank vfxBank;

    engine::AudioSource* BackgroundMusic() const { return backgroundMusic.get(); }

    void PlayMusic();
    void PauseMusic();
    // Plays a copy of `audioSource` at targetPos (identity rotation, scene top level).
    // The copy removes itself once its clip has played. Returns the playing source, or
    // nullptr when the template builds none.
    engine::AudioSource* PlayEffect(const engine::Template& audioSource, glm::vec3 targetPos);
    // Plays the bank's clip of that id on a pooled source; nothing without an entry.
    void PlayEffect(AudioEffectID effectID);
    engine::Routine WaitForRecycle(engine::Ref<engine::AudioSource> audioSource);

    SimpleObjectPool<engine::AudioSource>* vfxPool() { return _vfxPool ? &*_vfxPool : nullptr; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    static AudioManager* _instance;
    std::optional<SimpleObjectPool<engine::AudioSource>> _vfxPool;
};

}  // namespace teleop
