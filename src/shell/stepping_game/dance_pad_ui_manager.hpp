#pragma once

#include <cstdint>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"

namespace teleop {

// The mini game's panel: four buttons (the scene binds them to the manager) and the
// score label. Main thread only.
class DancePadUIManager : public engine::Behaviour {
  public:
    DancePadUIManager() = default;

    // Scene-set.
    engine::Ref<engine::Button> GameStart;
    engine::Ref<engine::Button> GamePause;
    engine::Ref<engine::Button> GameContinue;
    engine::Ref<engine::Button> GameStop;
    engine::Ref<engine::Label> m_TextScore;

    void SetScoreText(std::int32_t score);
};

}  // namespace teleop
