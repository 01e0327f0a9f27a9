#pragma once

#include "engine/render/renderer.hpp"

namespace engine {

// The renderer of a mesh (boxes, quads, the preview cubes).
class MeshRenderer : public Renderer {
  public:
    MeshRenderer() = default;
};

}  // namespace engine
