#pragma once

#include "engine/core/event.hpp"

namespace teleop {

// Class-level start and stop of the stepping mini game. Listeners may be added and
// removed from any thread; a raise calls a snapshot of the list on the raiser's thread
// and skips listeners removed before their turn. A listener whose owner may die while
// a raise is in flight must hold a weak reference to it (engine::Ref).
class Events {
  public:
    Events() = delete;

    static inline engine::Event<> DanceGameStart;
    static inline engine::Event<> DanceGameStop;

    // Only the game's manager raises them.
    static void OnDanceGameStart();
    static void OnDanceGameStop();
};

}  // namespace teleop
