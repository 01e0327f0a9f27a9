#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

// A value within [minValue, maxValue]. Every write is clamped to the range (and
// rounded with wholeNumbers); onValueChanged is raised only when the stored value
// changes. Changing the range re-clamps the value, raising the change if it moves.
class Slider : public Selectable {
  public:
    Slider() = default;

    Event<float> onValueChanged;

    float value() const { return value_; }
    void setValue(float value);
    void SetValueWithoutNotify(float value) { value_ = Clamp(value); }

    float minValue() const { return minValue_; }
    void setMinValue(float min);
    float maxValue() const { return maxValue_; }
    void setMaxValue(float max);
    bool wholeNumbers() const { return wholeNumbers_; }
    void setWholeNumbers(bool whole);

    // 0..1 across the range (0 for an empty range).
    float normalizedValue() const;
    void setNormalizedValue(float t);

    // The operator's drag to `value` while IsInteractable().
    void Drag(float value);

  private:
    // NaN reads as minValue.
    float Clamp(float value) const;

    float value_ = 0.0f;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    bool wholeNumbers_ = false;
};

}  // namespace engine
