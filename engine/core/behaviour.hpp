#pragma once

#include <functional>

#include "engine/core/component.hpp"
#include "engine/routine/routine.hpp"

namespace engine {

class Collider;

// A component with the frame callbacks. Life cycle: Awake once when its object
// is first active, OnEnable/OnDisable as it becomes active-and-enabled or not,
// Start once before its first Update, OnDestroy once (only after Awake).
class Behaviour : public Component {
  public:
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}

    // Routines run while the object is active in the hierarchy (a disabled
    // behaviour's routines go on). On an inactive object: error line, none handle.
    RoutineHandle StartRoutine(Routine routine);
    // Stops the routine and clears the handle.
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();

    // Calls `action` after delaySeconds, then every repeatSeconds of frame time
    // (at most once per frame, after the routines), until CancelInvoke or destroy.
    void InvokeRepeating(std::function<void()> action, double delaySeconds, double repeatSeconds);
    void CancelInvoke();

  protected:
    Behaviour() = default;

  private:
    friend class World;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enableCalled_ = false;  // OnEnable ran without a matching OnDisable
    bool started_ = false;
    bool awakePending_ = false;  // queued while a builder runs
};

}  // namespace engine
