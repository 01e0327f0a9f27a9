#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

// An on/off switch. Setting a new state raises onValueChanged; the same state does not.
class Toggle : public Selectable {
  public:
    Toggle() = default;

    Event<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    void setIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

    // The operator's click: flips the state while IsInteractable().
    void Press();

  private:
    bool isOn_ = false;
};

}  // namespace engine
