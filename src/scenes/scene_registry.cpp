#include "scenes/scene_registry.hpp"

#include "engine/core/world.hpp"
#include "scenes/body_tracking_scene.hpp"
#include "scenes/placeholder_scenes.hpp"

namespace teleop::scenes {

void RegisterScenes(engine::World& world, const SceneSettings& settings) {
    world.RegisterScene(kBodyTrackingScene,
                        [settings](engine::World& w) { BuildBodyTrackingScene(w, settings); });
    world.RegisterScene(kSetupScene,
                        [](engine::World& w) { BuildPlaceholderScene(w, kSetupScene); });
    world.RegisterScene(kHalfScene, [](engine::World& w) { BuildPlaceholderScene(w, kHalfScene); });
}

}  // namespace teleop::scenes
