/*
 * Looks up cameras by searching the current world on each call. Nothing is cached, so enabling or
 * disabling a camera shows in the next call.
 */
#include "engine/render/camera.hpp"

#include "engine/core/world.hpp"

namespace engine {

Camera* Camera::main() {
    World* world = World::Current();
    if (world == nullptr) return nullptr;
    // With several marked cameras, the first one found wins.
    for (Camera* camera : world->FindObjectsOfType<Camera>())
        if (camera->isMainCamera && camera->isActiveAndEnabled()) return camera;
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> cameras;
    World* world = World::Current();
    if (world == nullptr) return cameras;
    for (Camera* camera : world->FindObjectsOfType<Camera>())
        if (camera->isActiveAndEnabled()) cameras.push_back(camera);
    return cameras;
}

}  // namespace engine
