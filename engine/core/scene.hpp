#pragma once

#include <string>
#include <vector>

namespace engine {

class World;
class SceneObject;

// A loaded scene: a name and the objects built into it. Owned by the World;
// objects are reached through the World, which keeps them in creation order.
class Scene {
  public:
    Scene(World& world, std::string name) : world_(&world), name_(std::move(name)) {}
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    bool isLoaded() const { return loaded_; }
    World& world() const { return *world_; }
    std::vector<SceneObject*> GetRootGameObjects() const;

  private:
    friend class World;
    World* world_;
    std::string name_;
    bool loaded_ = true;
};

}  // namespace engine
