#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/slider.hpp"

namespace teleop {

// Body-tracker settings of the full-body scene: calibrate again, body-tracking mode,
// step sensitivity and body height. Each change goes to the stored settings in memory
// and applies at once; nothing is saved here. Main thread only.
class UIBodyTrackerSetting : public engine::Behaviour {
  public:
    UIBodyTrackerSetting() = default;
    ~UIBodyTrackerSetting() override;

    // Scene-set.
    engine::Ref<engine::Button> btnCalibration;
    engine::Ref<engine::Dropdown> dropdownMode;  // 0 full-body low, 1 full-body high
    engine::Ref<engine::Slider> sliderSensitivity;
    engine::Ref<engine::Label> textSensitivityValue;
    engine::Ref<engine::Slider> sliderHeight;  // cm
    engine::Ref<engine::Label> textHeightValue;

    void OnCalibration();
    void OnModeChanged(int modeIdx);
    void OnSensitivityChanged(float value);
    void OnHeightChanged(float value);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    engine::ListenerId calibrationListener_ = 0;
    engine::ListenerId modeListener_ = 0;
    engine::ListenerId sensitivityListener_ = 0;
    engine::ListenerId heightListener_ = 0;
};

}  // namespace teleop
