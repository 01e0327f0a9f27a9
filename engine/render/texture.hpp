#pragma once

#include <string>

namespace engine {

enum class FilterMode { Point, Bilinear, Trilinear };

// Base of every image that a material, raw image or sprite can show.
class Texture {
  public:
    virtual ~Texture();

    int width() const { return width_; }
    int height() const { return height_; }

    std::string name;
    FilterMode filterMode = FilterMode::Bilinear;

  protected:
    Texture(int width, int height);
    Texture(const Texture&) = default;
    Texture& operator=(const Texture&) = default;

    int width_ = 0;
    int height_ = 0;
};

}  // namespace engine
