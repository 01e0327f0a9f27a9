#pragma once

#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"
#include "overlays/cube_loading.hpp"

namespace teleop {

// The scene menu of "Setup": see-through on, and two buttons that load the half-body or
// the full-body scene behind the loading overlay. Main thread only.
class SetUp : public engine::Behaviour {
  public:
    SetUp() = default;

    // Scene-set; each may be missing.
    engine::Ref<engine::Button> halfBodyTrackingButton;
    engine::Ref<engine::Button> fullBodyTrackingButton;
    engine::Ref<CubeLoading> loadingComponent;

    void SetupButtonListeners();
    void OnHalfBodyTrackingClick();
    void OnFullBodyTrackingClick();
    engine::Routine LoadSceneWithLoading(std::string sceneName, std::string loadingMessage);

    void Start() override;
};

}  // namespace teleop
