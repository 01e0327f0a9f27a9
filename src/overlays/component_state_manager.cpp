#include "overlays/component_state_manager.hpp"

#include <exception>

#include "engine/core/time.hpp"
#include "engine/io/log.hpp"

namespace teleop {

using engine::Log;
using engine::SceneObject;

ComponentStateManager::ComponentStateManager(std::string debugTag)
    : debugTag_(std::move(debugTag)),
      showLines_("[" + debugTag_ + "] restore lines", kShowsLoggedPerSecond, 1,
                 engine::SecondsClock(&engine::Time::realtimeSinceStartup)) {}

void ComponentStateManager::Store(SceneObject& object, bool wasActive) {
    for (Record& record : originalStates_) {
        if (record.object.get() == &object) {
            record.wasActive = wasActive;
            return;
        }
    }
    originalStates_.push_back({engine::Ref<SceneObject>(&object), wasActive});
}

const ComponentStateManager::Record* ComponentStateManager::Find(const SceneObject* object) const {
    if (object == nullptr) return nullptr;
    for (const Record& record : originalStates_) {
        if (record.object.get() == object) return &record;
    }
    return nullptr;
}

void ComponentStateManager::Snapshot(ObjectList list, bool hide, const char* recordText) {
    if (list.empty()) return;
    originalStates_.clear();
    for (const auto& entry : list) {
        SceneObject* object = entry.get();
        if (object == nullptr) continue;
        // Read just before handling: a child whose parent an earlier entry hid
        // reads as hidden and comes back with its parent.
        const bool active = object->activeInHierarchy();
        Store(*object, active);
        Log::Info("[{}] {} {}: {}", debugTag_, recordText, object->name(),
                  engine::BoolText(active));
        if (hide && active) {
            object->SetActive(false);
            Log::Info("[{}] Hidden component: {}", debugTag_, object->name());
        }
    }
}

void ComponentStateManager::HideComponents(ObjectList list) {
    Snapshot(list, true, "Recording original state for");
}

void ComponentStateManager::RecordStates(ObjectList list) {
    Snapshot(list, false, "Recorded state for");
}

void ComponentStateManager::ShowComponents(ObjectList list) {
    if (list.empty()) return;
    const bool log = showLines_.Allow();
    for (const auto& entry : list) {
        SceneObject* object = entry.get();
        if (object == nullptr) continue;
        try {
            const Record* record = Find(object);
            if (record == nullptr) {
                if (log)
                    Log::Warning("[{}] No original state recorded for {}, skipping restore",
                                 debugTag_, object->name());
                continue;
            }
            if (log)
                Log::Info("[{}] Restoring component {} to original state: {}", debugTag_,
                          object->name(), engine::BoolText(record->wasActive));
            if (record->wasActive) {
                object->SetActive(true);
                if (log) Log::Info("[{}] Restored component: {}", debugTag_, object->name());
            }
        } catch (const std::exception& failure) {
            Log::Error("[{}] Error restoring component: {}", debugTag_, failure.what());
        } catch (...) {
            Log::Error("[{}] Error restoring component: unknown failure", debugTag_);
        }
    }
}

void ComponentStateManager::ForceHideComponents(ObjectList list) {
    for (const auto& entry : list) {
        SceneObject* object = entry.get();
        if (object == nullptr || !object->activeInHierarchy()) continue;
        object->SetActive(false);
        Log::Info("[{}] Force hidden component: {}", debugTag_, object->name());
    }
}

void ComponentStateManager::Clear() {
    originalStates_.clear();
    Log::Info("[{}] State records cleared", debugTag_);
}

std::optional<bool> ComponentStateManager::GetRecordedState(const SceneObject* object) const {
    if (object == nullptr || object->IsDestroyed()) return std::nullopt;
    const Record* record = Find(object);
    if (record == nullptr) return std::nullopt;
    return record->wasActive;
}

}  // namespace teleop
