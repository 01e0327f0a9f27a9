#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/behaviour.hpp"

namespace teleop {

// A mole in a hole: rises, waits, sinks, and tells its hole when it is idle again.
// Heights are the local y in the parent's units. Main thread only.
class LittleMoleController : public engine::Behaviour {
  public:
    using ON_STATE_CHANGE_TO_IDLE = std::function<void()>;
    enum class MoleState : std::int32_t { IDLE = 0, SHOW = 1, WAIT = 2, HIDE = 3 };

    static constexpr float IDLE_POINT_HEIGHT = -25.0f;
    static constexpr float WAIT_POINT_HEIGHT = -7.0f;
    static constexpr float SHOW_SPEED = 60.0f;  // per second
    static constexpr float HIDE_SPEED = 90.0f;  // per second
    static constexpr float WAIT_TIME = 1.5f;    // seconds

    LittleMoleController() = default;

    ON_STATE_CHANGE_TO_IDLE OnStateIdle;

    MoleState moleState() const { return m_MoleState; }
    float timeCount() const { return m_TimeCount; }
    bool Kickable() const { return m_Kickable; }

    void Show();
    void Hide();
    // Points by the state (SHOW 3, WAIT 2, HIDE 1, IDLE 0); the mole then sinks unkickable.
    std::int32_t OnLittleMoleKicked();

    void Start() override;
    void Update() override;

  private:
    MoleState m_MoleState = MoleState::IDLE;
    float m_TimeCount = 0.0f;
    bool m_Kickable = false;
    bool _cycleBegun = false;  // a Show, Hide or kick came before Start
};

}  // namespace teleop
