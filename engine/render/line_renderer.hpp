#pragma once

#include <glm/vec3.hpp>
#include <vector>

#include "engine/render/renderer.hpp"

namespace engine {

// A drawn polyline (controller rays); shown while enabled.
class LineRenderer : public Renderer {
  public:
    LineRenderer() = default;

    std::vector<glm::vec3> positions;
    float startWidth = 0.01f;
    float endWidth = 0.01f;
    bool useWorldSpace = true;
};

}  // namespace engine
