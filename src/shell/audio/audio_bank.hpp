#pragma once

#include <vector>

#include "shell/audio/audio_data.hpp"

namespace teleop {

// The pooled effects of an AudioManager (scene data). The first entry of an id wins.
struct AudioBank {
    std::vector<AudioData> audioData;

    // The first entry with that id; nullptr when there is none.
    const AudioData* Find(AudioEffectID id) const {
        for (const AudioData& entry : audioData) {
            if (entry.id == id) return &entry;
        }
        return nullptr;
    }
};

}  // namespace teleop
