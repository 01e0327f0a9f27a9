#pragma once

#include <glm/vec4.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/color.hpp"

namespace engine {

enum class ShaderPropertyType { Float, Color, Vector, Texture };

struct ShaderProperty {
    std::string name;
    ShaderPropertyType type = ShaderPropertyType::Float;
    float floatDefault = 0.0f;
    glm::vec4 vectorDefault{0.0f};  // colours and vectors
};

// A shader by name: the properties its materials carry and its default draw queue.
// Shaders live in a process-wide registry; a few built-ins are there from the start
// ("Lit", "Unlit/Color", "Unlit/Texture", "UI/Default"); the app registers its own assets.
class Shader {
  public:
    static constexpr int kGeometryQueue = 2000;
    static constexpr int kTransparentQueue = 3000;

    // None for an unknown name.
    static std::shared_ptr<const Shader> Find(std::string_view name);
    // Adds or replaces a shader; materials made earlier keep the previous definition.
    static std::shared_ptr<const Shader> Register(std::string name,
                                                  std::vector<ShaderProperty> properties,
                                                  int renderQueue = kGeometryQueue);

    // Stable number of a property name, the same for every shader and material.
    static int PropertyToID(std::string_view propertyName);

    const std::string& name() const { return name_; }
    int renderQueue() const { return renderQueue_; }
    const std::vector<ShaderProperty>& properties() const { return properties_; }
    bool HasProperty(std::string_view propertyName) const;

    Shader(std::string name, std::vector<ShaderProperty> properties, int renderQueue);

  private:
    std::string name_;
    std::vector<ShaderProperty> properties_;
    int renderQueue_;
};

}  // namespace engine
