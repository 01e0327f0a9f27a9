#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/toggle.hpp"

namespace teleop {

// The background-music switch of the full-body scene. The choice is not stored.
// Main thread only.
class UIAudioSetting : public engine::Behaviour {
  public:
    UIAudioSetting() = default;
    ~UIAudioSetting() override;

    // Scene-set; its first state is the scene's.
    engine::Ref<engine::Toggle> toggleMusic;

    void OnMusic(bool value);

    void Start() override;
    void OnDestroy() override;

  private:
    engine::ListenerId musicListener_ = 0;
};

}  // namespace teleop
