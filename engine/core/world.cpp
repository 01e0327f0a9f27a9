/*
 * Runs the object life cycle behind the frame loop. Creating objects and attaching behaviours
 * feeds Activate, which calls Awake and OnEnable at once or, while a build is open, queues them
 * for the outermost EndBuild. Step takes one snapshot of behaviours for Start, Update and
 * LateUpdate, then empties the destroy and load queues. Handlers may create, destroy or reactivate
 * things at nearly any point, so loops that call them walk lists of Ref and test each entry again
 * before use. Flags such as awoken_ and enableCalled_ are set before the handler runs, so a nested
 * call can't run it twice.
 */
#include "engine/core/world.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "engine/io/log.hpp"

namespace engine {

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Living worlds in construction order, not owned. Access it with RegistryMutex held.
std::vector<World*>& Registry() {
    static std::vector<World*> worlds;
    return worlds;
}

// Objects that the scene load and the world's end may leave behind when
// OnDestroy handlers create new ones; bounds the clean-up passes.
constexpr int kMaxCleanupPasses = 16;

// Appends parents before their children. The pointers are raw, so collect again after running
// handlers.
void CollectTree(SceneObject& object, std::vector<SceneObject*>& out) {
    out.push_back(&object);
    for (SceneObject* child : object.children()) CollectTree(*child, out);
}

// Behaviours whose activeInHierarchy follows `object`'s: its own and those of
// children that are active themselves.
void CollectAffected(SceneObject& object, std::vector<Ref<Behaviour>>& out) {
    // Refs instead of pointers, because the caller runs handlers that may destroy later entries.
    for (const auto& component : object.components()) {
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get()))
            out.emplace_back(behaviour);
    }
    for (SceneObject* child : object.children()) {
        // An inactive child cuts off its whole subtree: nothing below it changes state when
        // `object` does.
        if (child->activeSelf()) CollectAffected(*child, out);
    }
}

}  // namespace

// A null clock falls back to SteadyClock. The initialisers rely on clock_ being declared before
// startTime_ and lastFrameClock_; the first Step measures its delta from this moment.
World::World(std::unique_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<SteadyClock>()),
      startTime_(clock_->Now()),
      lastFrameClock_(startTime_) {
    // An active scene exists from the start, so CreateObject works before any scene is loaded.
    scenes_.push_back(std::make_unique<Scene>(*this, "Untitled"));
    activeScene_ = scenes_.back().get();
    // Held outside scenes_, so loadedScenes() doesn't list it and LoadNow doesn't drop it with the
    // others.
    persistentScene_ = std::make_unique<Scene>(*this, "DontDestroyOnLoad");
    std::lock_guard lock(RegistryMutex());
    Registry().push_back(this);
}

// Destroys root by root with the usual handlers, and repeats for objects that OnDestroy handlers
// create. The world stays registered until the end, so it can still be found while they run.
World::~World() {
    for (int pass = 0; pass < kMaxCleanupPasses && !objects_.empty(); ++pass) {
        std::vector<Ref<SceneObject>> roots;
        for (const auto& object : objects_) {
            if (object->parent() == nullptr) roots.emplace_back(object.get());
        }
        for (auto& root : roots) {
            if (SceneObject* object = root.get()) DestroyObjectNow(*object);
        }
    }
    // Whatever is left after the last pass goes without handlers. Systems follow the objects, so
    // OnDestroy handlers can still use them.
    objects_.clear();
    systems_.clear();
    std::lock_guard lock(RegistryMutex());
    std::erase(Registry(), this);
}

// With A and then B constructed, B is returned; once B is gone, A is again.
World* World::Current() {
    std::lock_guard lock(RegistryMutex());
    return Registry().empty() ? nullptr : Registry().back();
}

World& CurrentWorld() {
    World* world = World::Current();
    if (world == nullptr) throw std::logic_error("no World exists");
    return *world;
}

SceneObject& World::CreateObject(std::string name, SceneObject* parent) {
    Scene* scene = parent != nullptr ? parent->scene() : activeScene_;
    std::unique_ptr<SceneObject> object(new SceneObject(*this, std::move(name), scene));
    // Refers to the heap object, so it stays valid when objects_ grows or the unique_ptr moves.
    SceneObject& created = *object;
    objects_.push_back(std::move(object));
    if (parent != nullptr) {
        // Links both directions by hand, without SetParent's pose handling: the default local
        // values place the new object at its parent's pose.
        created.transform_->parent_ = parent->transform_;
        parent->transform_->children_.push_back(created.transform_);
    }
    return created;
}

std::vector<SceneObject*> World::AllObjects() const {
    std::vector<SceneObject*> all;
    all.reserve(objects_.size());
    for (const auto& object : objects_) all.push_back(object.get());
    return all;
}

std::vector<Scene*> World::loadedScenes() const {
    std::vector<Scene*> loaded;
    for (const auto& scene : scenes_) loaded.push_back(scene.get());
    return loaded;
}

// ---- scenes ----

void World::RegisterScene(std::string name, std::function<void(World&)> builder) {
    // Registering a name again replaces its builder.
    sceneBuilders_[std::move(name)] = std::move(builder);
}

bool World::HasScene(const std::string& name) const {
    return sceneBuilders_.count(name) > 0;
}

void World::LoadScene(std::string name) {
    if (!HasScene(name)) {
        Log::Error("Scene '{}' couldn't be loaded because it has not been registered", name);
        return;
    }
    // Only queued here, so the caller's objects survive until Step reaches RunPendingLoads. The
    // null operation marks a load nobody waits for.
    pendingLoads_.emplace_back(std::move(name), nullptr);
}

// Never returns null: for an unknown name the operation comes back already completed with false.
std::shared_ptr<AsyncOperation> World::LoadSceneAsync(std::string name) {
    auto operation = std::make_shared<AsyncOperation>();
    if (!HasScene(name)) {
        Log::Error("Scene '{}' couldn't be loaded because it has not been registered", name);
        operation->Complete(false);
        return operation;
    }
    pendingLoads_.emplace_back(std::move(name), operation);
    return operation;
}

void World::LoadSceneImmediate(const std::string& name) {
    if (!HasScene(name)) {
        Log::Error("Scene '{}' couldn't be loaded because it has not been registered", name);
        return;
    }
    LoadNow(name, nullptr);
}

// Takes the queue into a local first, as builders and handlers may call LoadScene and append to
// it. The outer loop handles those requests in the same call. With A and B queued, A is fully
// built and then replaced by B.
void World::RunPendingLoads() {
    while (!pendingLoads_.empty()) {
        auto loads = std::move(pendingLoads_);
        pendingLoads_.clear();
        for (auto& [name, operation] : loads) LoadNow(name, operation);
    }
}

// Clears all roots outside the persistent scene, swaps in a fresh Scene and runs the builder. The
// old scene stays active during the clean-up, so parentless objects made by OnDestroy handlers
// land in it and the next pass finds them.
void World::LoadNow(const std::string& name, const std::shared_ptr<AsyncOperation>& operation) {
    for (int pass = 0; pass < kMaxCleanupPasses; ++pass) {
        std::vector<Ref<SceneObject>> roots;
        for (const auto& object : objects_) {
            if (object->parent() == nullptr && object->scene() != persistentScene_.get()) {
                roots.emplace_back(object.get());
            }
        }
        if (roots.empty()) break;
        for (auto& root : roots) {
            if (SceneObject* object = root.get()) DestroyObjectNow(*object);
        }
    }
    for (auto& scene : scenes_) scene->loaded_ = false;
    scenes_.clear();
    scenes_.push_back(std::make_unique<Scene>(*this, name));
    // Set before the builder runs, so that objects it creates without a parent go to the new
    // scene.
    activeScene_ = scenes_.back().get();

    BeginBuild();
    try {
        sceneBuilders_.at(name)(*this);
    } catch (const std::exception& e) {
        // A failed builder is logged and not rethrown; EndBuild still runs and wakes what was
        // built so far.
        Log::Error("Building scene '{}' failed: {}", name, e.what());
    }
    EndBuild();
    if (operation) operation->Complete(true);
}

// ---- building ----

void World::EndBuild() {
    // Nested builds only count down. A template instantiated in a scene builder takes the depth
    // from 2 to 1 and returns here; the scene's own EndBuild reaches 0 and wakes everything.
    if (--buildDepth_ > 0) return;
    while (!pendingAwake_.empty()) {
        // The list is moved out because an Awake may instantiate more. That inner build starts
        // with an empty list and wakes its own objects before Instantiate returns.
        auto pending = std::move(pendingAwake_);
        pendingAwake_.clear();
        for (auto& ref : pending) {
            Behaviour* behaviour = ref.get();
            if (behaviour == nullptr) continue;
            // Cleared even if the object is inactive now, so a later activation during another
            // build can queue the behaviour again.
            behaviour->awakePending_ = false;
            if (behaviour->gameObject().activeInHierarchy()) Activate(*behaviour);
        }
    }
}

void World::Build(const std::function<void()>& build) {
    // Closes the build even when `build` throws; the exception still reaches the caller. Without
    // it buildDepth_ would stay raised and no later Awake would run.
    struct Guard {
        World& world;
        ~Guard() { world.EndBuild(); }
    };
    BeginBuild();
    Guard guard{*this};
    build();
}

SceneObject& World::BuildFromTemplate(const Template& original, Transform* parent,
                                      const std::optional<Pose>& pose) {
    BeginBuild();
    SceneObject& root = CreateObject(original.name, parent ? &parent->gameObject() : nullptr);
    // The template's build may destroy its own root, so the pose is applied only while this Ref
    // holds.
    Ref<SceneObject> alive(&root);
    if (original.build) {
        try {
            original.build(root);
        } catch (const std::exception& e) {
            Log::Error("Instantiate of '{}' failed: {}", original.name, e.what());
        }
    } else {
        Log::Error("Instantiate of '{}': the template is empty", original.name);
    }
    if (alive && pose) {
        // Applied after the build, overriding any root pose it set, but before EndBuild, so in an
        // outermost build Awake already sees the final pose.
        root.transform().setPosition(pose->position);
        root.transform().setRotation(pose->rotation);
    }
    EndBuild();
    return root;
}

SceneObject& World::Instantiate(const Template& original, glm::vec3 position, glm::quat rotation,
                                Transform* parent) {
    return BuildFromTemplate(original, parent, Pose{position, rotation});
}

SceneObject& World::Instantiate(const Template& original, Transform* parent) {
    return BuildFromTemplate(original, parent, std::nullopt);
}

// ---- life cycle ----

template <class F>
void World::Guarded(const char* step, Behaviour& behaviour, F&& call) {
    // The handler may destroy its own behaviour and then throw; the log line then shows "?" for
    // the name. Exceptions end here, so one failing behaviour doesn't keep the others from
    // running.
    Ref<Behaviour> ref(&behaviour);
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error("Exception in {}.{}: {}", ref ? ref->name() : std::string("?"), step, e.what());
    } catch (...) {
        Log::Error("Exception in {}.{}: unknown exception", ref ? ref->name() : std::string("?"),
                   step);
    }
}

void World::OnComponentAttached(Component& component) {
    auto* behaviour = dynamic_cast<Behaviour*>(&component);
    if (behaviour == nullptr) return;
    // Attach order is also the order of the frame callbacks. On an inactive object the behaviour
    // is only recorded, and Awake waits for OnActiveChanged.
    behaviours_.emplace_back(behaviour);
    if (component.gameObject().activeInHierarchy()) Activate(*behaviour);
}

// Brings a behaviour as far as its state allows. Awake runs once, even if it is disabled; OnEnable
// also needs enabled_ and runs once per OnDisable.
void World::Activate(Behaviour& behaviour) {
    if (buildDepth_ > 0) {
        if (!behaviour.awakePending_) {
            behaviour.awakePending_ = true;
            pendingAwake_.emplace_back(&behaviour);
        }
        return;
    }
    Ref<Behaviour> ref(&behaviour);
    if (!behaviour.awoken_) {
        behaviour.awoken_ = true;
        Guarded("Awake", behaviour, [&] { behaviour.Awake(); });
    }
    // Awake may have destroyed the behaviour or deactivated its object.
    if (!ref || !behaviour.gameObject().activeInHierarchy()) return;
    if (behaviour.enabled_ && !behaviour.enableCalled_) {
        behaviour.enableCalled_ = true;
        Guarded("OnEnable", behaviour, [&] { behaviour.OnEnable(); });
    }
}

// Call it after the active state has changed, since each entry is checked against
// activeInHierarchy. An earlier handler may have switched the object back, in which case the entry
// is skipped.
void World::OnActiveChanged(SceneObject& object, bool nowActive) {
    std::vector<Ref<Behaviour>> affected;
    CollectAffected(object, affected);
    if (nowActive) {
        for (auto& ref : affected) {
            if (Behaviour* b = ref.get(); b && b->gameObject().activeInHierarchy()) Activate(*b);
        }
        return;
    }
    for (auto& ref : affected) {
        Behaviour* b = ref.get();
        if (b && b->enableCalled_ && !b->gameObject().activeInHierarchy()) {
            b->enableCalled_ = false;
            Guarded("OnDisable", *b, [b] { b->OnDisable(); });
        }
    }
    // A separate pass after all OnDisable calls, so routines started by those handlers are stopped
    // too.
    for (auto& ref : affected) {
        Behaviour* b = ref.get();
        if (b && !b->gameObject().activeInHierarchy()) routines_.StopAll(*b);
    }
}

// On an inactive object nothing happens now; Activate reads enabled_ when the object becomes
// active. Unlike deactivation, this path doesn't stop routines.
void World::OnEnabledChanged(Behaviour& behaviour) {
    if (!behaviour.gameObject().activeInHierarchy()) return;
    if (behaviour.enabled_) {
        Activate(behaviour);
    } else if (behaviour.enableCalled_) {
        behaviour.enableCalled_ = false;
        Guarded("OnDisable", behaviour, [&] { behaviour.OnDisable(); });
    }
}

void World::MoveToScene(SceneObject& object, Scene* scene) {
    std::vector<SceneObject*> tree;
    CollectTree(object, tree);
    for (SceneObject* member : tree) member->scene_ = scene;
}

void World::DontDestroyOnLoad(SceneObject& object) {
    // The whole tree moves from its root, because LoadNow looks only at the scene of parentless
    // objects; a marked child would go down with its root.
    MoveToScene(object.transform().root().gameObject(), persistentScene_.get());
}

// ---- destruction ----

void World::Destroy(Object& object) {
    if (object.IsDestroyed()) return;
    if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
        if (sceneObject->pendingDestroy_ || sceneObject->destroying_) return;
        sceneObject->pendingDestroy_ = true;
    } else if (dynamic_cast<Transform*>(&object) != nullptr) {
        Log::Error("Destroying the Transform of '{}' is not permitted; destroy the object",
                   object.name());
        return;
    }
    // Carried out near the end of Step. A component can be queued twice; the second entry is
    // skipped because its Ref is empty by then.
    pendingDestroys_.emplace_back(&object);
}

void World::DestroyImmediate(Object& object) {
    if (object.IsDestroyed()) return;
    if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
        DestroyObjectNow(*sceneObject);
    } else if (auto* component = dynamic_cast<Component*>(&object)) {
        DestroyComponentNow(*component);
    }
}

// Destroys requested by OnDisable or OnDestroy handlers join the queue and are carried out in the
// same call. An object already destroyed along with its parent is skipped.
void World::RunPendingDestroys() {
    while (!pendingDestroys_.empty()) {
        auto pending = std::move(pendingDestroys_);
        pendingDestroys_.clear();
        for (auto& ref : pending) {
            Object* object = ref.get();
            if (object == nullptr) continue;
            if (auto* sceneObject = dynamic_cast<SceneObject*>(object)) {
                DestroyObjectNow(*sceneObject);
            } else if (auto* component = dynamic_cast<Component*>(object)) {
                DestroyComponentNow(*component);
            }
        }
    }
}

void World::DestroyObjectNow(SceneObject& object) {
    if (object.destroying_ || object.IsDestroyed()) return;
    std::vector<SceneObject*> tree;
    CollectTree(object, tree);
    std::vector<Ref<Behaviour>> behaviours;
    for (SceneObject* member : tree) {
        // Marking the whole tree before any handler runs turns nested destroy calls on its members
        // and their components into no-ops.
        member->destroying_ = true;
        for (const auto& component : member->components()) {
            if (auto* b = dynamic_cast<Behaviour*>(component.get())) behaviours.emplace_back(b);
        }
    }
    // OnDisable for the whole tree first, then OnDestroy, as the handlers of
    // one may still talk to the others.
    for (auto& ref : behaviours) {
        Behaviour* b = ref.get();
        if (b && b->enableCalled_) {
            b->enableCalled_ = false;
            Guarded("OnDisable", *b, [b] { b->OnDisable(); });
        }
    }
    for (auto& ref : behaviours) {
        Behaviour* b = ref.get();
        // A behaviour that never had Awake gets no OnDestroy either.
        if (b && b->awoken_) Guarded("OnDestroy", *b, [b] { b->OnDestroy(); });
    }
    for (auto& ref : behaviours) {
        if (Behaviour* b = ref.get()) {
            routines_.StopAll(*b);
            routines_.CancelInvoke(*b);
        }
    }

    // Handlers may have re-parented members out of the tree; take what is
    // still below the object now.
    tree.clear();
    CollectTree(object, tree);
    object.transform().Detach();
    std::unordered_set<SceneObject*> doomed(tree.begin(), tree.end());
    for (SceneObject* member : tree) {
        for (const auto& component : member->components()) component->MarkDestroyed();
        member->MarkDestroyed();
    }
    std::vector<std::unique_ptr<SceneObject>> removed;
    // Ownership leaves objects_ and the gaps are closed before the first destructor runs, so no
    // destructor meets null entries in the list.
    for (auto& owned : objects_) {
        if (doomed.count(owned.get()) > 0) removed.push_back(std::move(owned));
    }
    std::erase_if(objects_, [](const auto& owned) { return owned == nullptr; });
    // Children first, so no destructor sees a freed parent.
    while (!removed.empty()) removed.pop_back();
}

void World::DestroyComponentNow(Component& component) {
    // When the owning object is being destroyed, DestroyObjectNow takes its components along.
    if (component.destroying_ || component.IsDestroyed() || component.gameObject().destroying_) {
        return;
    }
    if (dynamic_cast<Transform*>(&component) != nullptr) {
        Log::Error("Destroying the Transform of '{}' is not permitted; destroy the object",
                   component.name());
        return;
    }
    component.destroying_ = true;
    Ref<Component> ref(&component);
    if (auto* b = dynamic_cast<Behaviour*>(&component)) {
        if (b->enableCalled_) {
            b->enableCalled_ = false;
            Guarded("OnDisable", *b, [b] { b->OnDisable(); });
        }
        // A handler may destroy the owning object, and this component with it, so the Ref is
        // tested after each call before `b` or `component` is touched.
        if (ref && b->awoken_) Guarded("OnDestroy", *b, [b] { b->OnDestroy(); });
        if (ref) {
            routines_.StopAll(*b);
            routines_.CancelInvoke(*b);
        }
    }
    if (!ref) return;
    SceneObject& owner = component.gameObject();
    component.MarkDestroyed();
    std::unique_ptr<Component> removed;
    for (auto& owned : owner.components_) {
        if (owned.get() == &component) {
            removed = std::move(owned);
            break;
        }
    }
    std::erase_if(owner.components_, [](const auto& owned) { return owned == nullptr; });
    // Freed last, once components_ no longer has an empty slot.
    removed.reset();
}

// ---- frame ----

std::vector<Ref<Behaviour>> World::BehaviourSnapshot() {
    // Dead entries are dropped only here. The copy lets handlers attach behaviours while the
    // caller iterates.
    std::erase_if(behaviours_, [](const Ref<Behaviour>& ref) { return !ref; });
    return behaviours_;
}

void World::Post(std::function<void()> action) {
    posted_.Post(std::move(action));
}

void World::Step() {
    // With a start at 10.0 and steps at 10.5 and 10.75, deltaTime_ is 0.5 and then 0.25,
    // frameTime_ 0.5 and then 0.75.
    const double now = clock_->Now();
    deltaTime_ = now - lastFrameClock_;
    lastFrameClock_ = now;
    frameTime_ = now - startTime_;
    ++frameCount_;
    routines_.BeginFrame(frameCount_, frameTime_);

    for (auto& action : posted_.TakeAll()) {
        try {
            action();
        } catch (const std::exception& e) {
            Log::Error("Exception in a posted action: {}", e.what());
        }
    }

    // Taken after the posted actions, so behaviours they attach can still start in this frame.
    // Those attached from here on wait for the next one.
    const auto behaviours = BehaviourSnapshot();
    for (const auto& ref : behaviours) {
        Behaviour* b = ref.get();
        // A disabled behaviour stays unstarted and is tried again each frame. All pending Starts
        // run before the first Update.
        if (b && b->awoken_ && !b->started_ && b->isActiveAndEnabled()) {
            b->started_ = true;
            Guarded("Start", *b, [b] { b->Start(); });
        }
    }

    // Copied because BeforeUpdate may call System() and grow systems_; the systems themselves
    // don't move.
    std::vector<FrameSystem*> systems;
    for (auto& entry : systems_) systems.push_back(entry.second.get());
    for (FrameSystem* system : systems) {
        try {
            system->BeforeUpdate(*this);
        } catch (const std::exception& e) {
            Log::Error("Exception in a frame system: {}", e.what());
        }
    }

    for (const auto& ref : behaviours) {
        Behaviour* b = ref.get();
        if (b && b->started_ && b->isActiveAndEnabled())
            Guarded("Update", *b, [b] { b->Update(); });
    }
    routines_.ResumeAfterUpdate();
    for (const auto& ref : behaviours) {
        Behaviour* b = ref.get();
        if (b && b->started_ && b->isActiveAndEnabled()) {
            Guarded("LateUpdate", *b, [b] { b->LateUpdate(); });
        }
    }
    routines_.ResumeEndOfFrame();
    // Destroys come before loads, so a Destroy requested while a scene is being built waits until
    // the next frame.
    RunPendingDestroys();
    RunPendingLoads();
}

// ---- application events ----

void World::SendApplicationFocus(bool hasFocus) {
    for (const auto& ref : BehaviourSnapshot()) {
        Behaviour* b = ref.get();
        // Only Awake is required, so disabled and inactive behaviours are told as well.
        if (b && b->awoken_) {
            Guarded("OnApplicationFocus", *b, [b, hasFocus] { b->OnApplicationFocus(hasFocus); });
        }
    }
}

void World::SendApplicationPause(bool paused) {
    for (const auto& ref : BehaviourSnapshot()) {
        Behaviour* b = ref.get();
        if (b && b->awoken_) {
            Guarded("OnApplicationPause", *b, [b, paused] { b->OnApplicationPause(paused); });
        }
    }
}

void World::Quit() {
    // Set first, so the handlers already see quitRequested() as true. Step doesn't check it;
    // stopping the loop is up to the caller.
    quitRequested_ = true;
    for (const auto& ref : BehaviourSnapshot()) {
        Behaviour* b = ref.get();
        if (b && b->awoken_) Guarded("OnApplicationQuit", *b, [b] { b->OnApplicationQuit(); });
    }
}

}  // namespace engine
