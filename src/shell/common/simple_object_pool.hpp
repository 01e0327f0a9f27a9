#pragma once

#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/template.hpp"
#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"

namespace teleop {

// A stack of idle copies of one template that holds a component T. No size limit; it
// never destroys an instance. Each instance is returned once per use by its user.
// Main thread only.
template <class T>
class SimpleObjectPool {
  public:
    // Copies go to the scene's top level (a template has no parent of its own).
    explicit SimpleObjectPool(engine::Template thePrefab) : prefab(std::move(thePrefab)) {}
    SimpleObjectPool(engine::Template thePrefab, engine::Transform* theParent)
        : prefab(std::move(thePrefab)), parent(theParent) {}

    engine::Template prefab;
    engine::Ref<engine::Transform> parent;

    // An active instance: the top of the stack, or a new copy when the stack is empty.
    // nullptr without a world, or when the template builds no T (the copy is removed).
    T* GetObject() {
        T* instance = nullptr;
        while (instance == nullptr && !_instanceStack.empty()) {
            // Skip instances that someone destroyed while they were idle.
            instance = _instanceStack.back().get();
            _instanceStack.pop_back();
        }
        if (instance == nullptr) instance = CreateInstance();
        if (instance == nullptr) return nullptr;
        instance->transform().SetParent(parent.get(), false);
        instance->gameObject().SetActive(true);
        return instance;
    }

    // Deactivates the instance and pushes it on the stack. Throws std::invalid_argument
    // for an instance that is none or destroyed.
    void ReturnObject(T* toReturn) {
        if (toReturn == nullptr || toReturn->IsDestroyed())
            throw std::invalid_argument("SimpleObjectPool: returned instance is gone");
        toReturn->gameObject().SetActive(false);
        _instanceStack.emplace_back(toReturn);
    }

    // Marking twice marks once.
    void MarkReturnObject(T* toReturn) {
        for (const auto& marked : _markedReturnSet) {
            if (marked.get() == toReturn && toReturn != nullptr) return;
        }
        _markedReturnSet.emplace_back(toReturn);
    }

    // Returns every marked instance in marking order, then clears the marks. A failed
    // return passes to the caller and leaves the marks in place.
    void ReturnMarkedObjects() {
        for (const auto& marked : _markedReturnSet) ReturnObject(marked.get());
        _markedReturnSet.clear();
    }

    std::size_t idleCount() const { return _instanceStack.size(); }
    std::size_t markedCount() const { return _markedReturnSet.size(); }

  private:
    T* CreateInstance() {
        engine::World* world = engine::World::Current();
        if (world == nullptr || !prefab) return nullptr;
        engine::SceneObject& copy = world->Instantiate(prefab, parent.get());
        if (T* instance = copy.template GetComponentInChildren<T>(true)) return instance;
        engine::Log::Error("SimpleObjectPool: template {} holds no pooled component", prefab.name);
        world->DestroyImmediate(copy);
        return nullptr;
    }

    std::vector<engine::Ref<T>> _instanceStack;    // last returned on top
    std::vector<engine::Ref<T>> _markedReturnSet;  // insertion order, no repeats
};

}  // namespace teleop
