#pragma once

#include <glm/vec2.hpp>

#include "engine/core/component.hpp"
#include "engine/render/rect.hpp"

namespace engine {

// Layout rectangle of a UI object. Anchors sit at the parent's centre, so the
// anchored position is the object's local position in x and y (z is kept), and
// the size is the size delta.
class RectTransform : public Component {
  public:
    RectTransform() = default;

    glm::vec2 anchoredPosition() const;
    void setAnchoredPosition(glm::vec2 position);

    glm::vec2 sizeDelta() const { return sizeDelta_; }
    void setSizeDelta(glm::vec2 size) { sizeDelta_ = size; }

    // 0..1 of the rectangle; the point the position refers to.
    glm::vec2 pivot() const { return pivot_; }
    void setPivot(glm::vec2 pivot) { pivot_ = pivot; }

    // The rectangle in local space, relative to the pivot.
    Rect rect() const;

  private:
    glm::vec2 sizeDelta_{100.0f, 100.0f};
    glm::vec2 pivot_{0.5f, 0.5f};
};

}  // namespace engine
