#include "engine/ui/button.hpp"

namespace engine {

void Button::Click() {
    if (!IsInteractable()) return;
    // Last statement: a listener may destroy this button.
    onClick.Invoke();
}

}  // namespace engine
