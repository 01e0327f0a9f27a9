#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.hpp"
#include "engine/core/object.hpp"

namespace engine {

class Scene;
class Transform;
class World;

namespace detail {
// The object whose AddComponent is constructing a component right now.
SceneObject*& ConstructingObject();
}  // namespace detail

// A node of the scene: a name, an active flag, a Transform and components.
// Created by World::CreateObject (or Instantiate) and owned by the World.
class SceneObject : public Object {
  public:
    ~SceneObject() override;

    Transform& transform() const { return *transform_; }
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    // Deactivating runs OnDisable on the enabled behaviours of this object and
    // its active children and ends their routines; activating runs Awake (first
    // time) and OnEnable.
    void SetActive(bool active);

    SceneObject* parent() const;
    Scene* scene() const { return scene_; }
    World& world() const { return *world_; }

    template <class T, class... A>
    T& AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        static_assert(!std::is_same_v<T, Transform>, "every object has its Transform already");
        SceneObject*& constructing = detail::ConstructingObject();
        SceneObject* previous = constructing;
        constructing = this;
        std::unique_ptr<T> component;
        try {
            component = std::make_unique<T>(std::forward<A>(args)...);
        } catch (...) {
            constructing = previous;
            throw;
        }
        constructing = previous;
        T& added = *component;
        Attach(std::move(component));
        return added;
    }

    // Components in the order they were added (the Transform first).
    template <class T>
    T* GetComponent() const {
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) return match;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) found.push_back(match);
        }
        return found;
    }
    // Self first, then children depth first; objects that are not active in
    // the hierarchy are skipped unless includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        VisitTree(includeInactive, [&found](const SceneObject& object) {
            found = object.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> found;
        VisitTree(includeInactive, [&found](const SceneObject& object) {
            for (T* match : object.GetComponents<T>()) found.push_back(match);
            return true;
        });
        return found;
    }
    // Self first, then the ancestors.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* object = this; object != nullptr; object = object->parent()) {
            if (T* match = object->GetComponent<T>()) return match;
        }
        return nullptr;
    }

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Direct children in order.
    std::vector<SceneObject*> children() const;

  private:
    friend class World;
    friend class Transform;

    SceneObject(World& world, std::string name, Scene* scene);
    void Attach(std::unique_ptr<Component> component);
    // Calls visit(object) for self and descendants (depth first) until it returns false.
    template <class F>
    bool VisitTree(bool includeInactive, F&& visit) const {
        if (!includeInactive && !activeInHierarchy()) return true;
        if (!visit(*this)) return false;
        for (SceneObject* child : children()) {
            if (!child->VisitTree(includeInactive, visit)) return false;
        }
        return true;
    }

    World* world_;
    Scene* scene_;
    bool activeSelf_ = true;
    bool destroying_ = false;
    bool pendingDestroy_ = false;
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
    return gameObject().GetComponent<T>();
}
template <class T>
std::vector<T*> Component::GetComponents() const {
    return gameObject().GetComponents<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject().GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
    return gameObject().GetComponentInParent<T>();
}

}  // namespace engine
