#pragma once

#include <string>
#include <vector>

#include "engine/core/object.hpp"

namespace engine {

class SceneObject;
class Transform;
class World;

// Something attached to a SceneObject. Created only through
// SceneObject::AddComponent, owned by its object and destroyed with it. The
// object is known already inside the component's constructor.
class Component : public Object {
  public:
    ~Component() override;

    SceneObject& gameObject() const { return *object_; }
    Transform& transform() const;
    World& world() const;

    const std::string& name() const override;
    void setName(std::string name) override;

    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

  protected:
    Component();

  private:
    friend class SceneObject;
    friend class World;
    SceneObject* object_;
    bool destroying_ = false;
};

}  // namespace engine

// Member templates of Component are defined with SceneObject.
#include "engine/core/scene_object.hpp"
