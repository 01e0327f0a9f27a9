/*
 * Keeps an image as a flat byte array, four bytes per pixel, and converts to and from float
 * colours on access. The constructor and Reinitialize size the array to the image, and the bulk
 * writes refuse input of another size instead of resizing. With a zero side the array is empty, so
 * the pixel accessors return before working out an offset.
 */
#include "engine/render/texture_2d.hpp"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

std::uint8_t ToByte(float channel) {
    if (!(channel > 0.0f)) return 0;  // NaN too
    if (channel >= 1.0f) return 255;
    // Rounds to the nearest step: 0.5 gives 127.5 and is stored as 128.
    return static_cast<std::uint8_t>(std::lround(channel * 255.0f));
}

float ToFloat(std::uint8_t byte) {
    return static_cast<float>(byte) / 255.0f;
}

}  // namespace

Texture2D::Texture2D(int width, int height) : Texture(width, height) {
    // Uses the members, not the parameters, since the base has already turned negative sizes into
    // 0.
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4u, 0);
}

std::size_t Texture2D::Offset(int x, int y) const {
    // clamp needs low <= high, so the image must not be empty here. In a 4x2 image (9, 1) becomes
    // (3, 1), giving (1 * 4 + 3) * 4 = 28.
    const int cx = std::clamp(x, 0, width_ - 1);
    const int cy = std::clamp(y, 0, height_ - 1);
    return (static_cast<std::size_t>(cy) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(cx)) *
           4u;
}

Color Texture2D::GetPixel(int x, int y) const {
    if (pixels_.empty()) return Color::clear;
    const std::size_t o = Offset(x, y);
    return {ToFloat(pixels_[o]), ToFloat(pixels_[o + 1]), ToFloat(pixels_[o + 2]),
            ToFloat(pixels_[o + 3])};
}

void Texture2D::SetPixel(int x, int y, const Color& color) {
    // Unlike reads, writes outside the image are dropped, so they cannot overwrite edge pixels.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t o = Offset(x, y);
    pixels_[o] = ToByte(color.r);
    pixels_[o + 1] = ToByte(color.g);
    pixels_[o + 2] = ToByte(color.b);
    pixels_[o + 3] = ToByte(color.a);
}

bool Texture2D::SetPixels(std::span<const Color> colors) {
    if (colors.size() * 4u != pixels_.size()) return false;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        pixels_[i * 4] = ToByte(colors[i].r);
        pixels_[i * 4 + 1] = ToByte(colors[i].g);
        pixels_[i * 4 + 2] = ToByte(colors[i].b);
        pixels_[i * 4 + 3] = ToByte(colors[i].a);
    }
    return true;
}

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out(pixels_.size() / 4u);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {ToFloat(pixels_[i * 4]), ToFloat(pixels_[i * 4 + 1]), ToFloat(pixels_[i * 4 + 2]),
                  ToFloat(pixels_[i * 4 + 3])};
    return out;
}

bool Texture2D::LoadRawTextureData(std::span<const std::uint8_t> rgba) {
    if (rgba.size() != pixels_.size()) return false;
    std::copy(rgba.begin(), rgba.end(), pixels_.begin());
    return true;
}

void Texture2D::Reinitialize(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4u, 0);
}

}  // namespace engine
