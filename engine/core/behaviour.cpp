/*
 * Changes a behaviour's enabled flag and hands its routine and timer requests to the world's
 * scheduler, passing the behaviour itself where the request is made or cancelled per owner.
 */
#include "engine/core/behaviour.hpp"

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"

namespace engine {

void Behaviour::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Stored before the world is told, so isActiveAndEnabled already gives the new answer inside
    // OnEnabledChanged.
    enabled_ = enabled;
    world().OnEnabledChanged(*this);
}

bool Behaviour::isActiveAndEnabled() const {
    return enabled_ && gameObject().activeInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    // A destroyed behaviour is refused here too, with the same message, and the caller gets an
    // empty handle.
    if (!gameObject().activeInHierarchy() || IsDestroyed()) {
        Log::Error("Routine couldn't be started because the game object '{}' is inactive!", name());
        return {};
    }
    return world().routines().Start(*this, std::move(routine));
}

void Behaviour::StopRoutine(RoutineHandle& handle) {
    world().routines().Stop(handle);
}

void Behaviour::StopAllRoutines() {
    world().routines().StopAll(*this);
}

void Behaviour::InvokeRepeating(std::function<void()> action, double delaySeconds,
                                double repeatSeconds) {
    world().routines().InvokeRepeating(*this, std::move(action), delaySeconds, repeatSeconds);
}

void Behaviour::CancelInvoke() {
    world().routines().CancelInvoke(*this);
}

}  // namespace engine
