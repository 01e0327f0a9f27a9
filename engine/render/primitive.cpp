/*
 * Assembles a cube from components: the object is made in the world first, then gets a renderer
 * with a newly made material, so cubes do not share one.
 */
#include "engine/render/primitive.hpp"

#include <memory>

#include "engine/core/world.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/render/mesh_renderer.hpp"

namespace engine {

SceneObject& Primitive::CreateCube(World& world, std::string name, SceneObject* parent) {
    SceneObject& cube = world.CreateObject(std::move(name), parent);
    auto& renderer = cube.AddComponent<MeshRenderer>();
    renderer.setSharedMaterial(std::make_shared<Material>(Shader::Find("Lit")));
    cube.AddComponent<BoxCollider>();
    return cube;
}

}  // namespace engine
