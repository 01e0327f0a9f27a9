#include "scenes/half_scene.hpp"

#include "engine/core/world.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "scenes/scene_parts.hpp"
#include "shell/action_avatar.hpp"

namespace teleop::scenes {
namespace {

using engine::SceneObject;

// The bridge's object sets the frame of the poses sent: the operator's standing place.
void BuildAvatarBridge(engine::World& world) {
    SceneObject& object = world.CreateObject("ActionAvatar");
    auto& bridge = object.AddComponent<ActionAvatar>();
    auto cubeMaterial = LitMaterial(engine::Color{0.6f, 0.6f, 0.6f, 1.0f});
    bridge.cubePrefab = engine::Template{
        "BoneCube", [cubeMaterial](SceneObject& cube) {
            cube.AddComponent<engine::MeshRenderer>().setSharedMaterial(cubeMaterial);
        }};
}

}  // namespace

void BuildHalfScene(engine::World& world) {
    BuildHalfScene(world, SceneSettings{});
}

void BuildHalfScene(engine::World& world, const SceneSettings& settings) {
    auto& camera = world.CreateObject("Main Camera").AddComponent<engine::Camera>();
    camera.isMainCamera = true;
    camera.transform().setPosition({0.0f, 1.6f, 0.0f});

    BuildAvatarBridge(world);
    BuildPlayer(world, nullptr);
    // No body-pose sampler here: teleoperation runs on the flag alone and the bridge
    // sends once per frame.
    BuildOperatorPanels(world, settings);
}

}  // namespace teleop::scenes
