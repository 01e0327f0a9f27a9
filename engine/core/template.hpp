#pragma once

#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <string>

namespace engine {

class SceneObject;

// An object template: a factory that builds an object tree under a root that
// Instantiate has already created and named. Empty `build` means "no template".
struct Template {
    std::string name;
    std::function<void(SceneObject& root)> build;
    // The template's own rotation, for callers that place a copy "with the
    // template's rotation".
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

    explicit operator bool() const { return static_cast<bool>(build); }
};

}  // namespace engine
