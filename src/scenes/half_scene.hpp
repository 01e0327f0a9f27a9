#pragma once

#include "scenes/scene_settings.hpp"

namespace engine {
class World;
}

namespace teleop::scenes {

// The half-body scene "HalfScene": the avatar bridge (the operator's upper body from
// the avatar service, sent each frame while teleoperating), the controller rays, the
// connection panel with its ping indicator, the function panel, the item mass and
// force panel, the current bars, the loading and diagnosis overlays and the camera view.
void BuildHalfScene(engine::World& world);
void BuildHalfScene(engine::World& world, const SceneSettings& settings);

}  // namespace teleop::scenes
