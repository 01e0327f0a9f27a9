#pragma once

#include "engine/render/texture.hpp"

namespace engine {

// An off-screen render target: its settings and whether it has been created. No GPU.
class RenderTexture : public Texture {
  public:
    // depth: depth-buffer bits (0 = none).
    RenderTexture(int width, int height, int depth = 0);

    int depth() const { return depth_; }

    bool useMipMap = false;
    bool autoGenerateMips = true;
    bool useDynamicScale = false;

    bool Create() { return created_ = width_ > 0 && height_ > 0; }
    void Release() { created_ = false; }
    bool IsCreated() const { return created_; }

  private:
    int depth_;
    bool created_ = false;
};

}  // namespace engine
