#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"

namespace engine {
class SceneObject;
}

namespace teleop {

// A row of tab buttons: button i shows page i and hides the others; the button of the
// page shown is not interactable. Main thread only.
class UITab : public engine::Behaviour {
  public:
    UITab() = default;
    ~UITab() override;

    // Scene-set, index-aligned: page i belongs to button i.
    std::vector<engine::Ref<engine::Button>> btnTabs;
    std::vector<engine::Ref<engine::SceneObject>> pages;

    void Awake() override;
    void OnDestroy() override;

    void OnTab(int idx);
    void ChangePage(int idx);

  private:
    std::vector<engine::ListenerId> listeners_;  // per button of btnTabs
};

}  // namespace teleop
