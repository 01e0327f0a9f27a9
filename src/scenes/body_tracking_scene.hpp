#pragma once

#include "scenes/scene_settings.hpp"

namespace engine {
class World;
}

namespace teleop::scenes {

// The full-body scene: the tracked avatar with its preview skeleton and ground contact,
// the connection panel with its ping indicator, the function panel, the item mass and
// force panel, the current bars, the loading and diagnosis overlays, and the camera view.
void BuildBodyTrackingScene(engine::World& world, const SceneSettings& settings);

}  // namespace teleop::scenes
