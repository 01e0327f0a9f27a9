#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/audio_clip.hpp"

namespace teleop {

enum class AudioEffectID : std::int32_t { FootStepHeel = 0, FootStepToe = 1 };

// One pooled effect of an AudioBank (scene data).
struct AudioData {
    AudioEffectID id = AudioEffectID::FootStepHeel;
    std::shared_ptr<engine::AudioClip> audioClip;
    float volume = 1.0f;  // 0..1
};

}  // namespace teleop
