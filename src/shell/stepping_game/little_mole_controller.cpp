/*
 * Drives a mole through rising, waiting and sinking by the frame time. Show begins a cycle from
 * the bottom, Update carries it on, and Hide or a kick cuts it short by going straight to the
 * sinking state. The idle callback runs from Update alone, when a sink reaches the bottom.
 */
#include "shell/stepping_game/little_mole_controller.hpp"

#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"

namespace teleop {

void LittleMoleController::Start() {
    // A hole may send the mole up in the frame it first shows; Start must not undo that,
    // or the hole would wait for an idle that never comes.
    if (_cycleBegun) return;
    transform().setLocalPosition({0.0f, IDLE_POINT_HEIGHT, 0.0f});
    m_MoleState = MoleState::IDLE;
    m_Kickable = false;
    m_TimeCount = 0.0f;
}

void LittleMoleController::Show() {
    _cycleBegun = true;
    m_MoleState = MoleState::SHOW;
    m_TimeCount = 0.0f;
    m_Kickable = true;
    transform().setLocalPosition({0.0f, IDLE_POINT_HEIGHT, 0.0f});
}

void LittleMoleController::Hide() {
    _cycleBegun = true;
    m_MoleState = MoleState::HIDE;
}

std::int32_t LittleMoleController::OnLittleMoleKicked() {
    std::int32_t points = 0;
    switch (m_MoleState) {
        case MoleState::SHOW:
            points = 3;
            break;
        case MoleState::WAIT:
            points = 2;
            break;
        case MoleState::HIDE:
            points = 1;
            break;
        case MoleState::IDLE:
            points = 0;
            break;
    }
    // This holds for an idle mole too: it scores 0 but still enters HIDE, and Update brings it
    // back to idle.
    _cycleBegun = true;
    m_Kickable = false;
    m_MoleState = MoleState::HIDE;
    return points;
}

void LittleMoleController::Update() {
    const float dt = world().deltaTime();
    glm::vec3 position = transform().localPosition();
    switch (m_MoleState) {
        case MoleState::IDLE:
            return;
        case MoleState::SHOW:
            position.y += SHOW_SPEED * dt;
            transform().setLocalPosition(position);
            // Tested after the move, so the mole may halt above the mark: at 0.04 seconds a frame
            // the eighth step ends at -5.8, not -7. Show resets the height, so the excess does not
            // add up.
            if (position.y >= WAIT_POINT_HEIGHT) {
                m_MoleState = MoleState::WAIT;
                m_TimeCount = 0.0f;
            }
            return;
        case MoleState::WAIT:
            m_TimeCount += dt;
            if (m_TimeCount >= WAIT_TIME) m_MoleState = MoleState::HIDE;
            return;
        case MoleState::HIDE:
            position.y -= HIDE_SPEED * dt;
            transform().setLocalPosition(position);
            if (position.y <= IDLE_POINT_HEIGHT) {
                // Set before the callback runs, so a callback that calls Show starts a new rise
                // which nothing here overwrites.
                m_MoleState = MoleState::IDLE;
                m_Kickable = false;
                // A copy: the callback may replace itself.
                if (ON_STATE_CHANGE_TO_IDLE idle = OnStateIdle) idle();
            }
            return;
    }
}

}  // namespace teleop
