/*
 * Keeps property values in separate stores for floats, vectors and textures, keyed by the integer
 * id of the property name. Shader defaults are copied in when a shader is set, so getters read
 * only the material's stores and never ask the shader.
 */
#include "engine/render/material.hpp"

namespace engine {

Material::Material(std::shared_ptr<const Shader> shader) : shader_(std::move(shader)) {
    if (shader_) name = shader_->name();
    AddShaderDefaults();
}

// Values of the old shader stay, its defaults included: a property that both shaders declare keeps
// the old value. The material's name does not change either.
void Material::setShader(std::shared_ptr<const Shader> shader) {
    shader_ = std::move(shader);
    AddShaderDefaults();
}

void Material::AddShaderDefaults() {
    if (!shader_) return;
    for (const auto& p : shader_->properties()) {
        const int id = Id(p.name);
        switch (p.type) {
            case ShaderPropertyType::Float:
                // try_emplace leaves an existing entry alone, which is what preserves values
                // already set.
                floats_.try_emplace(id, p.floatDefault);
                break;
            case ShaderPropertyType::Color:
            case ShaderPropertyType::Vector:
                vectors_.try_emplace(id, p.vectorDefault);
                break;
            case ShaderPropertyType::Texture:
                // The null entry makes HasProperty true for a declared texture that has not been
                // assigned.
                textures_.try_emplace(id, nullptr);
                break;
        }
    }
}

int Material::renderQueue() const {
    // Any negative queue, not just -1, falls through to the shader's.
    if (renderQueue_ >= 0) return renderQueue_;
    return shader_ ? shader_->renderQueue() : Shader::kGeometryQueue;
}

bool Material::HasProperty(std::string_view property) const {
    return HasProperty(Id(property));
}

bool Material::HasProperty(int id) const {
    return floats_.contains(id) || vectors_.contains(id) || textures_.contains(id);
}

float Material::GetFloat(int id) const {
    auto it = floats_.find(id);
    return it == floats_.end() ? 0.0f : it->second;
}

Color Material::GetColor(int id) const {
    const glm::vec4 v = GetVector(id);
    return {v.x, v.y, v.z, v.w};
}

glm::vec4 Material::GetVector(int id) const {
    auto it = vectors_.find(id);
    return it == vectors_.end() ? glm::vec4(0.0f) : it->second;
}

std::shared_ptr<Texture> Material::GetTexture(int id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second;
}

void Material::DisableKeyword(std::string_view keyword) {
    auto it = keywords_.find(keyword);
    if (it != keywords_.end()) keywords_.erase(it);
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return keywords_.find(keyword) != keywords_.end();
}

int Material::ColorId() {
    // The id is looked up once, on the first call, and reused by all materials.
    static const int id = Shader::PropertyToID("_Color");
    return id;
}

int Material::MainTexId() {
    static const int id = Shader::PropertyToID("_MainTex");
    return id;
}

}  // namespace engine
