#include "engine/ui/toggle.hpp"

namespace engine {

void Toggle::setIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(on);  // last: a listener may destroy this toggle
}

void Toggle::Press() {
    if (!IsInteractable()) return;
    setIsOn(!isOn_);
}

}  // namespace engine
