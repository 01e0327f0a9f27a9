#include "engine/ui/text_input.hpp"

namespace engine {

void TextInput::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    onValueChanged.Invoke(text_);  // by value, and last: a listener may destroy this input
}

void TextInput::Type(std::string text) {
    if (!IsInteractable()) return;
    setText(std::move(text));
}

void TextInput::Submit() {
    if (!IsInteractable()) return;
    onEndEdit.Invoke(text_);
}

}  // namespace engine
