#pragma once

#include <string>

namespace engine {

class SceneObject;
class World;

// Ready-made objects.
class Primitive {
  public:
    // A unit cube: a mesh renderer with its own "Lit" material and a 1x1x1 box collider.
    static SceneObject& CreateCube(World& world, std::string name = "Cube",
                                   SceneObject* parent = nullptr);
};

}  // namespace engine
