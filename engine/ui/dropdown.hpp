#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

// A list of options with one selected index. Every index written is clamped to
// the options (0 when there are none), since indexes from stored settings reach it
// unchecked; onValueChanged is raised only when the stored index changes.
class Dropdown : public Selectable {
  public:
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };

    Dropdown() = default;

    Event<int> onValueChanged;
    // Where the selected option's text is shown; optional.
    Ref<Label> captionText;

    const std::vector<OptionData>& options() const { return options_; }
    // Replaces the list; the index is re-clamped without a change event.
    void setOptions(std::vector<OptionData> options);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptionData(const std::vector<OptionData>& options);
    // Empties the list and selects 0, without a change event.
    void ClearOptions();

    int value() const { return value_; }
    void setValue(int index);
    void SetValueWithoutNotify(int index);

    // Shows the selected option's text in the caption (empty without options).
    void RefreshShownValue();
    const std::string& shownText() const { return shownText_; }

    // The operator's choice of an entry while IsInteractable().
    void Pick(int index);

  private:
    int Clamp(int index) const;

    std::vector<OptionData> options_;
    int value_ = 0;
    std::string shownText_;
};

}  // namespace engine
