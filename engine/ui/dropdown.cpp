/*
 * Keeps the selected index, the option list and the caption text in step. Each change to the list
 * or index ends in RefreshShownValue, which indexes the list without a check and so relies on
 * value_ having been clamped first.
 */
#include "engine/ui/dropdown.hpp"

namespace engine {

// With three options, 7 becomes 2 and -1 becomes 0.
int Dropdown::Clamp(int index) const {
    if (options_.empty() || index < 0) return 0;
    const int last = static_cast<int>(options_.size()) - 1;
    return index > last ? last : index;
}

void Dropdown::setOptions(std::vector<OptionData> options) {
    options_ = std::move(options);
    value_ = Clamp(value_);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& text : texts) options_.push_back({text, nullptr});
    // The index stays valid as the list grows, but the first option added to an empty list becomes
    // the shown one.
    RefreshShownValue();
}

void Dropdown::AddOptionData(const std::vector<OptionData>& options) {
    options_.insert(options_.end(), options.begin(), options.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options_.clear();
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::setValue(int index) {
    const int clamped = Clamp(index);
    if (clamped == value_) return;
    value_ = clamped;
    RefreshShownValue();
    onValueChanged.Invoke(clamped);  // last: a listener may destroy this dropdown
}

void Dropdown::SetValueWithoutNotify(int index) {
    value_ = Clamp(index);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    shownText_ = options_.empty() ? std::string() : options_[static_cast<std::size_t>(value_)].text;
    if (Label* caption = captionText.get()) caption->setText(shownText_);
}

void Dropdown::Pick(int index) {
    if (!IsInteractable()) return;
    setValue(index);
}

}  // namespace engine
