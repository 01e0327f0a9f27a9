/*
 * Runs the waiting cube by capturing its rest position, scale and colour once and computing each
 * animated frame from them. Show activates the object, hides the listed objects and sets
 * isAnimating, which lets Update advance the motion and colour. Message mode stops the animation
 * and starts a timer that ends in the same Hide a caller would use. Hide deactivates the overlay
 * first and then has the state manager bring the listed objects back.
 */
#include "overlays/cube_loading.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/time.hpp"

namespace teleop {

namespace {
// Stands in for an absent list. Being a named vector, it lets the conditional expressions below
// yield a reference, so the span does not point into a temporary copy.
const std::vector<engine::Ref<engine::SceneObject>> kNoObjects;
}

CubeLoading::CubeLoading() = default;
CubeLoading::~CubeLoading() = default;

void CubeLoading::Awake() {
    InitializeComponents();
}

void CubeLoading::InitializeComponents() {
    if (isInitialized) return;
    if (!cubeTransform) cubeTransform = &transform();
    // Rest pose for ResetAnimation and the bobbing; it has to be read before either moves the
    // cube.
    startPosition = cubeTransform->position();
    startScale = cubeTransform->localScale();
    if (!cubeRenderer) cubeRenderer = cubeTransform->GetComponent<engine::Renderer>();
    if (cubeRenderer && gameObject().activeInHierarchy()) {
        try {
            cubeMaterial = cubeRenderer->material();
            if (cubeMaterial) originalColor = cubeMaterial->color();
        } catch (const std::exception&) {
            // No material, no colour cycle; the overlay works without it.
            cubeMaterial.reset();
        }
    }
    if (loadingText) {
        loadingText->setText(baseLoadingText);
        loadingText->transform().setLocalScale({1.0f, 1.0f, 1.0f});
    }
    isInitialized = true;
}

bool CubeLoading::Gone() const {
    return IsDestroyed() || gameObject().IsDestroyed();
}

bool CubeLoading::IsVisible() const {
    return !Gone() && gameObject().activeInHierarchy();
}

void CubeLoading::HideComponents() {
    componentStateManager_.HideComponents(componentsToHide ? *componentsToHide : kNoObjects);
}

void CubeLoading::ShowComponents() {
    componentStateManager_.ShowComponents(componentsToHide ? *componentsToHide : kNoObjects);
}

void CubeLoading::Show() {
    if (Gone()) return;
    gameObject().SetActive(true);
    if (!cubeTransform || (cubeRenderer && !cubeMaterial)) InitializeComponents();
    HideComponents();
    // Must follow the initialisation above: with the pose not yet read, the reset would place the
    // cube at the default origin and unit scale.
    ResetAnimation();
    isAnimating = true;
}

void CubeLoading::Hide() {
    if (Gone()) return;
    isAnimating = false;
    gameObject().SetActive(false);
    ShowComponents();
}

// Does not hide the listed objects itself, but those hidden by an earlier Show stay hidden until
// the timer's Hide restores them. The cube returns to its rest position because the animation may
// have stopped in mid-swing.
void CubeLoading::ShowWithMessage(const std::string& message) {
    if (Gone()) return;
    isAnimating = false;
    gameObject().SetActive(true);
    if (loadingText) loadingText->setText(message);
    if (cubeTransform) cubeTransform->setPosition(startPosition);
    if (cubeMaterial) cubeMaterial->setColor(originalColor);
    // Each message has its own timer; deactivating the overlay ends them all.
    StartRoutine(AutoHideAfterDelay(MESSAGE_DURATION));
}

engine::Routine CubeLoading::AutoHideAfterDelay(double delay) {
    co_await engine::WaitForSeconds(delay);
    Hide();
}

void CubeLoading::Toggle() {
    if (IsVisible()) {
        Hide();
    } else {
        Show();
    }
}

void CubeLoading::ShowWithoutHidingComponents() {
    if (Gone()) return;
    gameObject().SetActive(true);
    ResetAnimation();
    isAnimating = true;
}

// Leaves the state manager's records alone, so objects hidden by an earlier Show stay hidden and a
// later Hide can still restore them.
void CubeLoading::HideWithoutShowingComponents() {
    if (Gone()) return;
    isAnimating = false;
    gameObject().SetActive(false);
}

// Changes only the list; an object added while the overlay is up is hidden at the next Show.
// Duplicates are accepted.
void CubeLoading::AddComponentToHide(engine::SceneObject* object) {
    if (object == nullptr || object->IsDestroyed()) return;
    if (!componentsToHide) componentsToHide.emplace();
    componentsToHide->emplace_back(object);
}

// Removes the first match only, so an object added twice remains listed once. Hide reads the list
// afresh, so an entry must stay on it until then to be restored.
void CubeLoading::RemoveComponentToHide(engine::SceneObject* object) {
    if (object == nullptr || !componentsToHide) return;
    auto& list = *componentsToHide;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [object](const auto& entry) { return entry.get() == object; });
    if (found != list.end()) list.erase(found);
}

void CubeLoading::ResetAnimation() {
    totalTime = 0.0f;
    if (cubeTransform) {
        cubeTransform->setPosition(startPosition);
        // glm takes w first, so this is the identity rotation.
        cubeTransform->setRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        cubeTransform->setLocalScale(startScale);
    }
    if (cubeMaterial) cubeMaterial->setColor(originalColor);
    if (loadingText) {
        loadingText->setText(baseLoadingText);
        loadingText->transform().setLocalScale({1.0f, 1.0f, 1.0f});
    }
}

void CubeLoading::Update() {
    if (!isAnimating) return;
    totalTime += engine::Time::deltaTime();
    UpdateMovement();
    UpdateColor();
}

void CubeLoading::UpdateMovement() {
    if (!cubeTransform) return;
    cubeTransform->setPosition(
        startPosition + glm::vec3(0.0f, amplitude * std::sin(totalTime * animationSpeed), 0.0f));
}

// Maps three sines, 2 radians apart, from -1..1 to 0..1 and keeps the original alpha. At time 0
// this gives about 0.5, 0.95 and 0.12. The factor 0.5 makes a colour cycle last two bobs.
void CubeLoading::UpdateColor() {
    if (!enableColorAnimation || !cubeMaterial) return;
    const float a = totalTime * animationSpeed * 0.5f;
    cubeMaterial->setColor({(std::sin(a) + 1.0f) / 2.0f, (std::sin(a + 2.0f) + 1.0f) / 2.0f,
                            (std::sin(a + 4.0f) + 1.0f) / 2.0f, originalColor.a});
}

}  // namespace teleop
