#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/slider.hpp"

namespace teleop {

// The start menu of the full-body scene, shown while the trackers are not calibrated:
// body-tracking mode, body height, Continue and calibrate. Changes go to the stored
// settings in memory and apply at once; nothing is saved here. Main thread only.
class UIStartup : public engine::Behaviour {
  public:
    UIStartup() = default;
    ~UIStartup() override;

    // Scene-set.
    engine::Ref<engine::SceneObject> startMenu;
    engine::Ref<engine::Button> btnContinue;
    engine::Ref<engine::Dropdown> dropdownMode;  // 0 full-body low, 1 full-body high
    engine::Ref<engine::Slider> sliderHeight;    // cm
    engine::Ref<engine::Label> textHeightValue;
    engine::Ref<engine::Label> textRayHint;

    void OnModeChanged(int modeIdx);
    void OnHeightChanged(float value);
    void OnContinue();
    // Bound in the scene to the start menu's calibrate control.
    void OnDemoStart();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

  private:
    engine::ListenerId modeListener_ = 0;
    engine::ListenerId heightListener_ = 0;
    engine::ListenerId continueListener_ = 0;
};

}  // namespace teleop
