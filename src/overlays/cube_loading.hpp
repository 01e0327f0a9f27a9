#pragma once

#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/transform.hpp"
#include "engine/render/color.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/label.hpp"
#include "overlays/component_state_manager.hpp"

namespace teleop {

// The app's waiting indicator: a bobbing, colour-cycling cube with a label.
// Loading mode (Show) hides a list of objects until Hide; message mode shows a
// text and hides itself after 3 s. Visible while its object is active in the
// hierarchy. Main thread only; no operation fails towards the caller.
class CubeLoading : public engine::Behaviour {
  public:
    static constexpr double MESSAGE_DURATION = 3.0;

    CubeLoading();
    ~CubeLoading() override;

    float animationSpeed = 2.0f;
    float amplitude = 0.2f;
    bool enableColorAnimation = true;
    std::string baseLoadingText;
    engine::Ref<engine::Transform> cubeTransform;  // none: the overlay's own
    engine::Ref<engine::Label> loadingText;
    engine::Ref<engine::Renderer> cubeRenderer;  // none: the one on cubeTransform
    std::optional<std::vector<engine::Ref<engine::SceneObject>>> componentsToHide;

    // Own state.
    glm::vec3 startPosition{0.0f};
    glm::vec3 startScale{1.0f};
    float totalTime = 0.0f;
    std::shared_ptr<engine::Material> cubeMaterial;
    engine::Color originalColor;
    bool isInitialized = false;
    bool isAnimating = false;

    void Show();
    void Hide();
    void ShowWithMessage(const std::string& message);
    void ShowTimeout(const std::string& message) { ShowWithMessage(message); }
    void ShowFailure(const std::string& message) { ShowWithMessage(message); }
    bool IsVisible() const;
    void StartLoading() { Show(); }
    void StopLoading() { Hide(); }
    void Toggle();
    void ShowWithoutHidingComponents();
    void HideWithoutShowingComponents();
    void AddComponentToHide(engine::SceneObject* object);
    void RemoveComponentToHide(engine::SceneObject* object);
    void SetSpeed(float newSpeed) { animationSpeed = newSpeed; }
    void SetAmplitude(float newAmplitude) { amplitude = newAmplitude; }

    const ComponentStateManager& componentStateManager() const { return componentStateManager_; }

    void Awake() override;
    void Update() override;

  private:
    void InitializeComponents();
    void ResetAnimation();
    void UpdateMovement();
    void UpdateColor();
    void HideComponents();
    void ShowComponents();
    bool Gone() const;
    engine::Routine AutoHideAfterDelay(double delay);

    ComponentStateManager componentStateManager_{"CubeLoading"};
};

}  // namespace teleop
