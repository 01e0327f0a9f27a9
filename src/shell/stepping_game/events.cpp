/*
 * Raises the mini game's start and stop events to their listeners.
 */
#include "shell/stepping_game/events.hpp"

namespace teleop {

void Events::OnDanceGameStart() {
    DanceGameStart.Invoke();
}

void Events::OnDanceGameStop() {
    DanceGameStop.Invoke();
}

}  // namespace teleop
