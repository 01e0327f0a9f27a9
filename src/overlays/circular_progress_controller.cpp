/*
 * Shows a progress value from 0 to 1 by writing it into a material that belongs to this object
 * alone. Awake makes that material, and without it the shader writes are skipped. SetProgress
 * either applies a value at once or starts a per-frame routine, and both write through
 * UpdateProgressShader; the look setters go through UpdateVisuals. targetProgress_ is where the
 * value is heading, currentProgress_ what is shown now.
 */
#include "overlays/circular_progress_controller.hpp"

#include <cmath>

#include "engine/core/time.hpp"
#include "engine/io/log.hpp"
#include "engine/render/shader.hpp"

namespace teleop {

namespace {

struct ShaderIds {
    int progress = engine::Shader::PropertyToID("_Progress");
    int thickness = engine::Shader::PropertyToID("_Thickness");
    int startAngle = engine::Shader::PropertyToID("_StartAngle");
    int color = engine::Shader::PropertyToID("_Color");
    int backgroundColor = engine::Shader::PropertyToID("_BackgroundColor");
};

const ShaderIds& Ids() {
    // Built on first use, so the names are looked up once and not during static initialisation.
    static const ShaderIds ids;
    return ids;
}

// NaN counts as the low end, so an unchecked value never reaches the shader as NaN.
float ClampOrLow(float value, float low, float high) {
    // Written as a negation because NaN fails every comparison: value < low would let it through.
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

}  // namespace

CircularProgressController::~CircularProgressController() = default;

void CircularProgressController::Awake() {
    InitializeComponents();
}

void CircularProgressController::InitializeComponents() {
    imageComponent_ = GetComponent<engine::Image>();
    if (imageComponent_ == nullptr || !imageComponent_->material) {
        engine::Log::Error("请为Image组件分配使用CircularProgress着色器的材质！");
        return;
    }
    // A copy, so changes made here do not show on other images that share the material.
    materialInstance_ = std::make_shared<engine::Material>(*imageComponent_->material);
    imageComponent_->material = materialInstance_;
}

void CircularProgressController::Start() {
    UpdateVisuals();
    SetProgress(progress, false);
}

void CircularProgressController::OnDestroy() {
    StopRoutine(animation_);
    // The image may be gone already or carry another material by now; only this object's own
    // instance is taken off it.
    if (imageComponent_ != nullptr && !imageComponent_->IsDestroyed() &&
        imageComponent_->material == materialInstance_) {
        imageComponent_->material.reset();
    }
    materialInstance_.reset();
}

void CircularProgressController::UpdateVisuals() {
    if (!materialInstance_) return;
    const ShaderIds& ids = Ids();
    materialInstance_->SetFloat(ids.thickness, thickness);
    materialInstance_->SetFloat(ids.startAngle, startAngle);
    materialInstance_->SetColor(ids.color, progressColor);
    materialInstance_->SetColor(ids.backgroundColor, backgroundColor);
}

void CircularProgressController::UpdateProgressShader() {
    if (!materialInstance_) return;
    materialInstance_->SetFloat(Ids().progress, currentProgress_);
}

void CircularProgressController::SetProgress(float newProgress, bool animate) {
    targetProgress_ = ClampOrLow(newProgress, 0.0f, 1.0f);
    // An inactive object cannot run the animation; the value is applied at once.
    if (animate && animateProgress && gameObject().activeInHierarchy()) {
        // The old run stops first, or two routines would write the value in turn. The new one
        // starts from what is shown now.
        StopRoutine(animation_);
        animation_ = StartRoutine(AnimateProgress());
        return;
    }
    // A running animation goes on towards the new target from its own start.
    currentProgress_ = progress = targetProgress_;
    UpdateProgressShader();
}

engine::Routine CircularProgressController::AnimateProgress() {
    const float start = currentProgress_;
    float elapsed = 0.0f;
    // Speed is progress per second: from 0.2 to 0.8 at speed 2 takes 0.3 s.
    float duration = std::fabs(targetProgress_ - start) / animationSpeed;
    // A speed of 0 (or a broken one) would never arrive: apply at once instead.
    if (!(animationSpeed > 0.0f) || !std::isfinite(duration)) duration = 0.0f;
    while (duration > elapsed) {
        elapsed += engine::Time::deltaTime();
        float t = animationCurve ? animationCurve(elapsed / duration) : elapsed / duration;
        // Clamped after the curve, so one that overshoots cannot carry the value past the target.
        t = ClampOrLow(t, 0.0f, 1.0f);
        currentProgress_ = progress = start + (targetProgress_ - start) * t;
        UpdateProgressShader();
        co_await engine::NextFrame();
    }
    // Lands exactly on the target, whatever the curve gave last.
    currentProgress_ = progress = targetProgress_;
    UpdateProgressShader();
    animation_.Reset();
}

void CircularProgressController::SetThickness(float value) {
    thickness = ClampOrLow(value, 0.01f, 0.5f);
    UpdateVisuals();
}

void CircularProgressController::SetStartAngle(float degrees) {
    const float angle = std::fmod(degrees, 360.0f);  // sign kept: -30 stays -30
    startAngle = std::isfinite(angle) ? angle : 0.0f;
    UpdateVisuals();
}

void CircularProgressController::SetProgressColor(const engine::Color& color) {
    progressColor = color;
    UpdateVisuals();
}

void CircularProgressController::SetBackgroundColor(const engine::Color& color) {
    backgroundColor = color;
    UpdateVisuals();
}

void CircularProgressController::SetProgressPercentage(int percent) {
    // 150 becomes 1.5, which SetProgress limits to 1.
    SetProgress(static_cast<float>(percent) / 100.0f, true);
}

void CircularProgressController::AddProgress(float amount) {
    // Counts from the shown value, not the target: adding 0.1 while a run towards 0.8 stands at
    // 0.3 heads for 0.4.
    SetProgress(currentProgress_ + amount, true);
}

void CircularProgressController::FillCompletely() {
    SetProgress(1.0f, true);
}

void CircularProgressController::Empty() {
    SetProgress(0.0f, true);
}

void CircularProgressController::OnValidate() {
    if (!materialInstance_) return;
    UpdateVisuals();
    SetProgress(progress, animateProgress);
}

}  // namespace teleop
