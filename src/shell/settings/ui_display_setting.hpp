#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"

namespace teleop {

class Player;

// Display settings of the full-body scene: align the floor again, step effect, mirror
// camera mode and interaction rays. Each change goes to the stored settings in memory
// and applies at once; nothing is saved here. Main thread only.
class UIDisplaySetting : public engine::Behaviour {
  public:
    UIDisplaySetting() = default;
    ~UIDisplaySetting() override;

    // Scene-set.
    engine::Ref<engine::Button> btnAlignGround;
    engine::Ref<engine::Dropdown> dropdownSteppingEffect;  // 0 none .. 4 toe
    engine::Ref<engine::Dropdown> dropdownMirror;          // a CameraStandMode value
    engine::Ref<engine::Dropdown> dropdownInterationRay;   // 0 while grip held, 1 always
    engine::Ref<Player> player;

    void OnAlignGround();
    void OnSteppingEffectChanged(int value);
    void OnMirrorChanged(int value);
    void OnInterationRayChanged(int value);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    engine::ListenerId alignListener_ = 0;
    engine::ListenerId effectListener_ = 0;
    engine::ListenerId mirrorListener_ = 0;
    engine::ListenerId rayListener_ = 0;
};

}  // namespace teleop
