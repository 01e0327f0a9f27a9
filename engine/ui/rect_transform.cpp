/*
 * Maps the anchored position onto the transform's local position and derives the local rectangle
 * from size and pivot.
 */
#include "engine/ui/rect_transform.hpp"

#include "engine/core/transform.hpp"

namespace engine {

glm::vec2 RectTransform::anchoredPosition() const {
    const glm::vec3 p = transform().localPosition();
    return {p.x, p.y};
}

void RectTransform::setAnchoredPosition(glm::vec2 position) {
    const glm::vec3 p = transform().localPosition();
    transform().setLocalPosition({position.x, position.y, p.z});
}

// Size 100 by 100 with pivot 0.5, 0.5 gives {-50, -50, 100, 100}.
Rect RectTransform::rect() const {
    return {-pivot_.x * sizeDelta_.x, -pivot_.y * sizeDelta_.y, sizeDelta_.x, sizeDelta_.y};
}

}  // namespace engine
