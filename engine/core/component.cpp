/*
 * Ties a component to the object that is building it, and answers name, transform and world from
 * that object.
 */
#include "engine/core/component.hpp"

#include <stdexcept>

#include "engine/core/scene_object.hpp"
#include "engine/core/transform.hpp"

namespace engine {

Component::Component() : object_(detail::ConstructingObject()) {
    // The slot is filled by AddComponent and by the SceneObject constructor; null means the
    // component was built outside both.
    if (object_ == nullptr) {
        throw std::logic_error("components are created with SceneObject::AddComponent");
    }
}

Component::~Component() = default;

Transform& Component::transform() const {
    return object_->transform();
}
World& Component::world() const {
    return object_->world();
}
const std::string& Component::name() const {
    return object_->name();
}
void Component::setName(std::string name) {
    object_->setName(std::move(name));
}

}  // namespace engine
