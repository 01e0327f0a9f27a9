/*
 * Stores the target's settings, with a negative depth taken as 0.
 */
#include "engine/render/render_texture.hpp"

namespace engine {

RenderTexture::RenderTexture(int width, int height, int depth)
    : Texture(width, height), depth_(depth > 0 ? depth : 0) {}

}  // namespace engine
