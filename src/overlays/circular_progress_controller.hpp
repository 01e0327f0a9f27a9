#pragma once

#include <functional>
#include <memory>

#include "engine/core/behaviour.hpp"
#include "engine/render/color.hpp"
#include "engine/render/material.hpp"
#include "engine/ui/image.hpp"

namespace teleop {

// Drives a ring shader ("CircularProgress") on the image of its own object:
// filled fraction, thickness, start angle and two colours, set at once or eased.
class CircularProgressController : public engine::Behaviour {
  public:
    CircularProgressController() = default;
    ~CircularProgressController() override;

    // Applied at start; afterwards mirrors the value on display.
    float progress = 0.0f;
    float thickness = 0.1f;
    float startAngle = 0.0f;
    engine::Color progressColor{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color backgroundColor{0.2f, 0.2f, 0.2f, 1.0f};
    bool animateProgress = true;
    // Progress units per second; 0 or less applies animated requests at once.
    float animationSpeed = 2.0f;
    std::function<float(float)> animationCurve = [](float t) { return t * t * (3.0f - 2.0f * t); };

    void SetProgress(float newProgress, bool animate = true);
    float GetProgress() const { return currentProgress_; }
    void SetThickness(float value);
    void SetStartAngle(float degrees);
    void SetProgressColor(const engine::Color& color);
    void SetBackgroundColor(const engine::Color& color);
    void SetProgressPercentage(int percent);
    void AddProgress(float amount);
    void FillCompletely();
    void Empty();

    // Settings changed while running (the editor's validation hook).
    void OnValidate();

    // Own copy of the image's material; none when the image had no material.
    const std::shared_ptr<engine::Material>& materialInstance() const { return materialInstance_; }
    bool IsAnimating() const { return animation_.IsRunning(); }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    void InitializeComponents();
    void UpdateVisuals();
    void UpdateProgressShader();
    engine::Routine AnimateProgress();

    engine::Image* imageComponent_ = nullptr;
    std::shared_ptr<engine::Material> materialInstance_;
    float targetProgress_ = 0.0f;
    float currentProgress_ = 0.0f;
    engine::RoutineHandle animation_;
};

}  // namespace teleop
