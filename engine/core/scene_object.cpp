/*
 * Builds scene nodes with their Transform, works out their active state through their ancestors
 * and reports changes to the world. Parent and child links live in the Transforms; parent() and
 * children() translate them into objects.
 */
#include "engine/core/scene_object.hpp"

#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"

namespace engine {

namespace detail {
SceneObject*& ConstructingObject() {
    // One slot per thread, returned by reference so that callers can set and restore it.
    thread_local SceneObject* constructing = nullptr;
    return constructing;
}
}  // namespace detail

SceneObject::SceneObject(World& world, std::string name, Scene* scene)
    : Object(std::move(name)), world_(&world), scene_(scene) {
    SceneObject*& constructing = detail::ConstructingObject();
    // Put back afterwards, so an object created inside another component's constructor leaves the
    // slot naming the outer object.
    SceneObject* previous = constructing;
    constructing = this;
    auto transform = std::make_unique<Transform>();
    constructing = previous;
    transform_ = transform.get();
    components_.push_back(std::move(transform));
}

SceneObject::~SceneObject() = default;

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* object = this; object != nullptr; object = object->parent()) {
        if (!object->activeSelf_) return false;
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    // Compared with the state after the change: under an inactive parent both are false, so the
    // flag changes but the world isn't called.
    const bool wasActive = activeInHierarchy();
    activeSelf_ = active;
    const bool nowActive = activeInHierarchy();
    if (wasActive != nowActive) world_->OnActiveChanged(*this, nowActive);
}

SceneObject* SceneObject::parent() const {
    Transform* parentTransform = transform_->parent();
    return parentTransform != nullptr ? &parentTransform->gameObject() : nullptr;
}

std::vector<SceneObject*> SceneObject::children() const {
    std::vector<SceneObject*> result;
    result.reserve(transform_->childCount());
    for (std::size_t i = 0; i < transform_->childCount(); ++i) {
        result.push_back(&transform_->GetChild(i)->gameObject());
    }
    return result;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component& added = *component;
    // Stored before the world is told, so GetComponent can already find it; the reference stays
    // valid because the vector moves pointers, not components.
    components_.push_back(std::move(component));
    world_->OnComponentAttached(added);
}

}  // namespace engine
