#pragma once

#include "scenes/scene_settings.hpp"

namespace engine {
class World;
}

namespace teleop::scenes {

inline constexpr const char* kBodyTrackingScene = "BodyTracking";
inline constexpr const char* kSetupScene = "Setup";
inline constexpr const char* kHalfScene = "HalfScene";

// Registers "BodyTracking", "Setup" and "HalfScene" on the world.
void RegisterScenes(engine::World& world, const SceneSettings& settings = {});

}  // namespace teleop::scenes
