/*
 * Finds a scene's root objects by filtering the world's whole object list, so the cost grows with
 * the world.
 */
#include "engine/core/scene.hpp"

#include "engine/core/world.hpp"

namespace engine {

std::vector<SceneObject*> Scene::GetRootGameObjects() const {
    std::vector<SceneObject*> roots;
    for (SceneObject* object : world_->AllObjects()) {
        if (object->scene() == this && object->parent() == nullptr) roots.push_back(object);
    }
    return roots;
}

}  // namespace engine
