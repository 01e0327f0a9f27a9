#pragma once

#include "engine/core/behaviour.hpp"

namespace engine {

// Base of the widgets the operator works (buttons, toggles, sliders, dropdowns,
// text inputs). Programmatic setters work whatever the flags; the operator's
// actions (Click, Press, Pick, Drag, Type, Submit) only while IsInteractable().
class Selectable : public Behaviour {
  public:
    bool interactable() const { return interactable_; }
    void setInteractable(bool interactable) { interactable_ = interactable; }
    // Interactable, enabled and on an object active in the hierarchy.
    bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }

  protected:
    Selectable() = default;

  private:
    bool interactable_ = true;
};

}  // namespace engine
