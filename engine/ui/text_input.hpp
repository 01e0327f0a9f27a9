#pragma once

#include <string>

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

// An editable text field. Writing `text` raises onValueChanged when the text
// changes (not onEndEdit); the operator's edit is Type() followed by Submit(),
// which raises onEndEdit with the text as it stands.
class TextInput : public Selectable {
  public:
    TextInput() = default;

    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    void SetTextWithoutNotify(std::string text) { text_ = std::move(text); }

    // The operator edits the field so that it reads `text`; while IsInteractable().
    void Type(std::string text);
    // The operator ends the edit (enter, or focus leaves); while IsInteractable().
    void Submit();

  private:
    std::string text_;
};

}  // namespace engine
