#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "shell/common/snap_follow.hpp"

namespace teleop {

// The panel root's component: keeps the panels with the operator's view through one
// SnapFollow and lets a scene control switch that following off.
class UIManager : public engine::Behaviour {
  public:
    UIManager() = default;
    ~UIManager() override;

    // The latest manager created; cleared when it is destroyed.
    static UIManager* Instance() { return _instance; }

    engine::Ref<SnapFollow> _lazyFollow;

    // Off also puts the panel root back at local (0, 0, 0). No code caller (scene control).
    void SetLazyFollowEnable(bool value);

    void Awake() override;
    void OnDestroy() override;

  private:
    static UIManager* _instance;
};

}  // namespace teleop
