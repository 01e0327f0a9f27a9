/*
 * Holds the size common to all images, with negative sides turned into 0.
 */
#include "engine/render/texture.hpp"

namespace engine {

Texture::Texture(int width, int height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0) {}

Texture::~Texture() = default;

}  // namespace engine
