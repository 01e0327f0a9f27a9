#pragma once

namespace engine {
class SceneObject;
class World;
}  // namespace engine

namespace teleop::scenes {

// The full-body scene's shell around the avatar: the scene controller with its start
// menu, the settings panels, the mini game, audio, mirror cameras, the recorder panel,
// the interaction rays and the step effects. `origin` is the tracking origin (the main
// camera's parent); `avatar` carries the BodyTrackerSampler.
void BuildBodyTrackingShell(engine::World& world, engine::SceneObject& origin,
                            engine::SceneObject& avatar);

}  // namespace teleop::scenes
