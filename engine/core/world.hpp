#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/action_queue.hpp"
#include "engine/core/async_operation.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/frame_system.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/template.hpp"
#include "engine/core/transform.hpp"
#include "engine/routine/routine_scheduler.hpp"

namespace engine {

// Owns the scenes, their objects and the frame loop. Main thread only, except Post.
//
// Frame order of Step(): advance time; posted actions; Start of behaviours not
// started yet; systems' BeforeUpdate; Update; routines due after Update (then
// repeated invokes); LateUpdate; end-of-frame routines; deferred destroys;
// pending scene loads. Every step walks a snapshot: what is added during a step
// waits for the next frame, what is destroyed is skipped.
class World {
  public:
    explicit World(std::unique_ptr<Clock> clock = std::make_unique<SteadyClock>());
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The most recently constructed world that is still alive (nullptr: none).
    static World* Current();

    // Into the parent's scene, or the active scene.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);

    void RegisterScene(std::string name, std::function<void(World&)> builder);
    bool HasScene(const std::string& name) const;
    // At the end of the frame: every loaded scene is destroyed (objects marked
    // DontDestroyOnLoad stay), then the named scene is built. Unknown name: error line.
    void LoadScene(std::string name);
    std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string name);
    // Loads at once; for the host's first scene and for tests, outside the frame callbacks.
    void LoadSceneImmediate(const std::string& name);
    Scene* activeScene() const { return activeScene_; }
    std::vector<Scene*> loadedScenes() const;

    // One frame.
    void Step();

    void Destroy(Object& object);
    void Destroy(Object* object) {
        if (object != nullptr) Destroy(*object);
    }
    void DestroyImmediate(Object& object);
    void DestroyImmediate(Object* object) {
        if (object != nullptr) DestroyImmediate(*object);
    }
    // Moves the object's root (with its subtree) to the persistent set.
    void DontDestroyOnLoad(SceneObject& object);

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (const auto& object : objects_) {
            if (!includeInactive && !object->activeInHierarchy()) continue;
            if (T* found = object->GetComponent<T>()) return found;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> found;
        for (const auto& object : objects_) {
            if (!includeInactive && !object->activeInHierarchy()) continue;
            for (T* match : object->GetComponents<T>()) found.push_back(match);
        }
        return found;
    }
    // Every object in creation order.
    std::vector<SceneObject*> AllObjects() const;

    // Creates the root (named after the template) under `parent`, runs the
    // template's build, places the root at the world pose, then runs
    // Awake/OnEnable for everything built (at the end of the outermost build
    // when called from a scene builder or another template).
    SceneObject& Instantiate(const Template& original, glm::vec3 position, glm::quat rotation,
                             Transform* parent = nullptr);
    SceneObject& Instantiate(const Template& original, Transform* parent = nullptr);

    // Runs `build` with Awake/OnEnable deferred until it returns.
    void Build(const std::function<void()>& build);

    void SendApplicationFocus(bool hasFocus);
    void SendApplicationPause(bool paused);
    // OnApplicationQuit to every behaviour; quitRequested() turns true.
    void Quit();
    bool quitRequested() const { return quitRequested_; }

    // Any thread. Runs on the main thread at the start of the next frame.
    void Post(std::function<void()> action);

    template <class S>
    S& System() {
        static_assert(std::is_base_of_v<FrameSystem, S>, "System needs a FrameSystem type");
        const std::type_index key(typeid(S));
        for (auto& [type, system] : systems_) {
            if (type == key) return static_cast<S&>(*system);
        }
        std::unique_ptr<S> created;
        if constexpr (std::is_constructible_v<S, World&>) {
            created = std::make_unique<S>(*this);
        } else {
            created = std::make_unique<S>();
        }
        S& result = *created;
        systems_.emplace_back(key, std::move(created));
        return result;
    }

    Clock& clock() const { return *clock_; }
    RoutineScheduler& routines() { return routines_; }
    double time() const { return frameTime_; }
    float deltaTime() const { return static_cast<float>(deltaTime_); }
    long long frameCount() const { return frameCount_; }
    double realtimeSinceStartup() const { return clock_->Now() - startTime_; }

  private:
    friend class SceneObject;
    friend class Behaviour;
    friend class Transform;

    // Life-cycle plumbing used by SceneObject, Behaviour and Transform.
    void OnComponentAttached(Component& component);
    void OnActiveChanged(SceneObject& object, bool nowActive);
    void OnEnabledChanged(Behaviour& behaviour);
    void Activate(Behaviour& behaviour);
    void MoveToScene(SceneObject& object, Scene* scene);

    void BeginBuild() { ++buildDepth_; }
    struct Pose {
        glm::vec3 position;
        glm::quat rotation;
    };
    // Creates the root, runs the template's build, then places the root when a pose is given.
    SceneObject& BuildFromTemplate(const Template& original, Transform* parent,
                                   const std::optional<Pose>& pose);
    void EndBuild();
    void DestroyObjectNow(SceneObject& object);
    void DestroyComponentNow(Component& component);
    void RunPendingDestroys();
    void RunPendingLoads();
    void LoadNow(const std::string& name, const std::shared_ptr<AsyncOperation>& operation);
    std::vector<Ref<Behaviour>> BehaviourSnapshot();
    template <class F>
    void Guarded(const char* step, Behaviour& behaviour, F&& call);

    std::unique_ptr<Clock> clock_;
    double startTime_ = 0.0;
    double lastFrameClock_ = 0.0;
    double frameTime_ = 0.0;
    double deltaTime_ = 0.0;
    long long frameCount_ = 0;
    bool quitRequested_ = false;

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<Ref<Behaviour>> behaviours_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::unique_ptr<Scene> persistentScene_;
    Scene* activeScene_ = nullptr;
    std::map<std::string, std::function<void(World&)>> sceneBuilders_;
    std::vector<std::pair<std::string, std::shared_ptr<AsyncOperation>>> pendingLoads_;
    std::vector<Ref<Object>> pendingDestroys_;

    int buildDepth_ = 0;
    std::vector<Ref<Behaviour>> pendingAwake_;

    ActionQueue posted_;

    std::vector<std::pair<std::type_index, std::unique_ptr<FrameSystem>>> systems_;
    RoutineScheduler routines_;
};

// Shortcuts on World::Current() for the system's code (a world must exist).
World& CurrentWorld();
inline void Destroy(Object& object) {
    CurrentWorld().Destroy(object);
}
inline void Destroy(Object* object) {
    CurrentWorld().Destroy(object);
}
inline void DestroyImmediate(Object& object) {
    CurrentWorld().DestroyImmediate(object);
}
inline void DestroyImmediate(Object* object) {
    CurrentWorld().DestroyImmediate(object);
}
inline void DontDestroyOnLoad(SceneObject& object) {
    CurrentWorld().DontDestroyOnLoad(object);
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    return CurrentWorld().FindObjectOfType<T>(includeInactive);
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    return CurrentWorld().FindObjectsOfType<T>(includeInactive);
}
inline SceneObject& Instantiate(const Template& original, glm::vec3 position, glm::quat rotation,
                                Transform* parent = nullptr) {
    return CurrentWorld().Instantiate(original, position, rotation, parent);
}
inline SceneObject& Instantiate(const Template& original, Transform* parent = nullptr) {
    return CurrentWorld().Instantiate(original, parent);
}
inline void LoadScene(std::string name) {
    CurrentWorld().LoadScene(std::move(name));
}
inline std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string name) {
    return CurrentWorld().LoadSceneAsync(std::move(name));
}

}  // namespace engine
