/*
 * Funnels value changes through Clamp and setValue, so range, rounding and change events follow
 * one path.
 */
#include "engine/ui/slider.hpp"

#include <cmath>

namespace engine {

float Slider::Clamp(float value) const {
    if (std::isnan(value)) value = minValue_;
    // Rounding precedes the range checks so that it cannot push the result past a bound.
    if (wholeNumbers_) value = std::round(value);
    // Written out rather than std::clamp, which is undefined for min > max.
    if (value < minValue_) return minValue_;
    if (value > maxValue_) return maxValue_;
    return value;
}

void Slider::setValue(float value) {
    const float clamped = Clamp(value);
    if (clamped == value_) return;
    value_ = clamped;
    onValueChanged.Invoke(clamped);  // last: a listener may destroy this slider
}

void Slider::setMinValue(float min) {
    if (min == minValue_) return;
    minValue_ = min;
    setValue(value_);
}

void Slider::setMaxValue(float max) {
    if (max == maxValue_) return;
    maxValue_ = max;
    // Passing the old value through again applies the new range: 0.8 with a maximum lowered to 0.5
    // becomes 0.5 and raises the event.
    setValue(value_);
}

void Slider::setWholeNumbers(bool whole) {
    if (whole == wholeNumbers_) return;
    wholeNumbers_ = whole;
    setValue(value_);
}

float Slider::normalizedValue() const {
    const float span = maxValue_ - minValue_;
    // Written negated so that a NaN span also returns 0, besides avoiding a division by zero.
    if (!(span > 0.0f)) return 0.0f;
    return (value_ - minValue_) / span;
}

void Slider::setNormalizedValue(float t) {
    // In the range 10 to 20, 0.25 gives 12.5, or 13 with whole numbers.
    setValue(minValue_ + (maxValue_ - minValue_) * t);
}

void Slider::Drag(float value) {
    if (!IsInteractable()) return;
    setValue(value);
}

}  // namespace engine
