#pragma once

#include <glm/vec2.hpp>
#include <memory>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/material.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/text_input.hpp"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace teleop {

// The shell of an in-app web page view: its properties and default addresses. There is
// no web view behind it, so nothing here loads pages or sets the properties.
class UIBrowser : public engine::Behaviour {
  public:
    // Hosts of the two default addresses.
    static constexpr const char* kSearchHost = "search.example.org";
    static constexpr const char* kVideoHost = "video.example.org";

    UIBrowser();
    ~UIBrowser() override;

    // What a web view would publish: its material, page texture, size and ready flag.
    std::shared_ptr<engine::Material> Material;
    std::shared_ptr<engine::Texture> Texture;
    glm::ivec2 Size{0, 0};
    bool Initialized = false;

    // Scene-set parts of the view; no code uses them.
    engine::Ref<engine::Transform> webViewRoot;
    engine::Ref<engine::SceneObject> navigationBarRoot;
    engine::Ref<engine::Button> btnBack;
    engine::Ref<engine::Button> btnForward;
    engine::Ref<engine::Button> btnRefresh;
    engine::Ref<engine::Button> btnHome;
    engine::Ref<engine::TextInput> inputFieldURL;

    std::string defaultSearchWeb;
    std::string homePage;

    // Gives no material.
    std::shared_ptr<engine::Material> CreateMaterial() const { return nullptr; }
};

}  // namespace teleop
