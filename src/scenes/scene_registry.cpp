/*
 * Stores one builder function per scene name on the world. Two of the builders capture a copy of
 * the settings, so the caller's object need not outlive the call; Setup takes none.
 */
#include "scenes/scene_registry.hpp"

#include "engine/core/world.hpp"
#include "scenes/body_tracking_scene.hpp"
#include "scenes/half_scene.hpp"
#include "scenes/setup_scene.hpp"

namespace teleop::scenes {

void RegisterScenes(engine::World& world, const SceneSettings& settings) {
    world.RegisterScene(kBodyTrackingScene,
                        [settings](engine::World& w) { BuildBodyTrackingScene(w, settings); });
    world.RegisterScene(kSetupScene, [](engine::World& w) { BuildSetupScene(w); });
    world.RegisterScene(kHalfScene, [settings](engine::World& w) { BuildHalfScene(w, settings); });
}

}  // namespace teleop::scenes
