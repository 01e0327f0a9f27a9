/*
 * Clamps the fill share; NaN fails the first comparison, giving 0.
 */
#include "engine/ui/image.hpp"

namespace engine {

void Image::setFillAmount(float amount) {
    fillAmount_ = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;
}

}  // namespace engine
