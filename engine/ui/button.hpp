#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

// A push button.
class Button : public Selectable {
  public:
    Button() = default;

    Event<> onClick;

    // The operator's click: raises onClick only while IsInteractable().
    void Click();
};

}  // namespace engine
