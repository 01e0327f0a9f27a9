/*
 * Switches a renderer between a shared material and its own copy, using one pointer and a flag
 * that tells which of the two it holds.
 */
#include "engine/render/renderer.hpp"

namespace engine {

void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
    material_ = std::move(material);
    ownsMaterial_ = false;
}

std::shared_ptr<Material> Renderer::material() {
    if (material_ && !ownsMaterial_) {
        // Copied on first access, so changes made through the result leave the shared material as
        // it was.
        auto copy = std::make_shared<Material>(*material_);
        copy->name = material_->name + " (Instance)";
        material_ = std::move(copy);
        ownsMaterial_ = true;
    }
    return material_;
}

void Renderer::setMaterial(std::shared_ptr<Material> material) {
    material_ = std::move(material);
    ownsMaterial_ = material_ != nullptr;
}

}  // namespace engine
