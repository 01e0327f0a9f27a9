#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/color.hpp"
#include "engine/render/texture.hpp"

namespace engine {

// An RGBA32 image held in memory, rows from the bottom up. Pixel writes land in
// the working copy; Apply() marks them as shown (counted in appliedVersion()).
class Texture2D : public Texture {
  public:
    Texture2D(int width, int height);

    // Out-of-range coordinates are clamped to the edge, as a clamped sampler would.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& color);
    // Row-major from the bottom row; must hold width*height colours, else ignored.
    bool SetPixels(std::span<const Color> colors);
    std::vector<Color> GetPixels() const;

    // Raw RGBA bytes (4 per pixel). A buffer of the wrong size is refused.
    bool LoadRawTextureData(std::span<const std::uint8_t> rgba);
    std::span<const std::uint8_t> GetRawTextureData() const { return pixels_; }

    // New size; the content becomes transparent black.
    void Reinitialize(int width, int height);

    void Apply() { ++appliedVersion_; }
    std::uint64_t appliedVersion() const { return appliedVersion_; }

  private:
    std::size_t Offset(int x, int y) const;

    std::vector<std::uint8_t> pixels_;
    std::uint64_t appliedVersion_ = 0;
};

}  // namespace engine
