/*
 * Keeps two process-wide tables, one of shaders by name and one of numbers for property names,
 * each behind its own mutex. Both are function-local statics built on first use, and the shader
 * table adds its built-ins while it is being constructed. Find and Register lock the table before
 * touching it. Shaders are handed out as shared pointers to const, so a caller keeps its
 * definition after the name is replaced.
 */
#include "engine/render/shader.hpp"

#include <map>
#include <mutex>
#include <unordered_map>

namespace engine {
namespace {

ShaderProperty ColorProperty(std::string name, Color c) {
    return {std::move(name), ShaderPropertyType::Color, 0.0f, {c.r, c.g, c.b, c.a}};
}
ShaderProperty FloatProperty(std::string name, float v) {
    return {std::move(name), ShaderPropertyType::Float, v, glm::vec4(0.0f)};
}
ShaderProperty TextureProperty(std::string name) {
    return {std::move(name), ShaderPropertyType::Texture, 0.0f, glm::vec4(0.0f)};
}

struct ShaderRegistry {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a string first.
    std::map<std::string, std::shared_ptr<const Shader>, std::less<>> shaders;

    ShaderRegistry() {
        Add("Lit",
            {ColorProperty("_Color", Color::white), TextureProperty("_MainTex"),
             FloatProperty("_Mode", 0.0f), FloatProperty("_SrcBlend", 1.0f),
             FloatProperty("_DstBlend", 0.0f), FloatProperty("_ZWrite", 1.0f),
             FloatProperty("_Cutoff", 0.5f), FloatProperty("_Glossiness", 0.5f),
             FloatProperty("_Metallic", 0.0f)},
            Shader::kGeometryQueue);
        Add("Unlit/Color", {ColorProperty("_Color", Color::white)}, Shader::kGeometryQueue);
        Add("Unlit/Texture", {TextureProperty("_MainTex")}, Shader::kGeometryQueue);
        Add("UI/Default", {ColorProperty("_Color", Color::white), TextureProperty("_MainTex")},
            Shader::kTransparentQueue);
    }

    // Takes no lock: the caller holds the mutex, or is the constructor, which runs before anyone
    // can reach the registry.
    std::shared_ptr<const Shader> Add(std::string name, std::vector<ShaderProperty> props,
                                      int queue) {
        // The name is copied here because the next line still needs it as the key.
        auto shader = std::make_shared<const Shader>(name, std::move(props), queue);
        shaders[std::move(name)] = shader;
        return shader;
    }
};

ShaderRegistry& Registry() {
    static ShaderRegistry registry;
    return registry;
}

struct PropertyIds {
    std::mutex mutex;
    std::unordered_map<std::string, int> ids;
};

PropertyIds& Ids() {
    static PropertyIds ids;
    return ids;
}

}  // namespace

Shader::Shader(std::string name, std::vector<ShaderProperty> properties, int renderQueue)
    : name_(std::move(name)), properties_(std::move(properties)), renderQueue_(renderQueue) {}

std::shared_ptr<const Shader> Shader::Find(std::string_view name) {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    auto it = r.shaders.find(name);
    return it == r.shaders.end() ? nullptr : it->second;
}

std::shared_ptr<const Shader> Shader::Register(std::string name,
                                               std::vector<ShaderProperty> properties,
                                               int renderQueue) {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    return r.Add(std::move(name), std::move(properties), renderQueue);
}

int Shader::PropertyToID(std::string_view propertyName) {
    auto& p = Ids();
    std::lock_guard lock(p.mutex);
    // The size is read before the insertion, so ids run 1, 2, 3 and 0 is never given out. A known
    // name keeps its id, as try_emplace then inserts nothing.
    auto [it, added] =
        p.ids.try_emplace(std::string(propertyName), static_cast<int>(p.ids.size()) + 1);
    return it->second;
}

bool Shader::HasProperty(std::string_view propertyName) const {
    for (const auto& p : properties_)
        if (p.name == propertyName) return true;
    return false;
}

}  // namespace engine
