/*
 * Remembers which scene objects were visible before an overlay covered them, and switches those
 * back on afterwards. Hiding and plain recording share one pass, Snapshot, which drops outdated
 * records, then reads and, for a hide, deactivates the entries in list order. Showing looks up the
 * entries of the list it is given in those records, so a hide or a recording has to come first for
 * it to change anything. Force hiding works beside the records and leaves them as they are.
 */
#include "overlays/component_state_manager.hpp"

#include <exception>
#include <utility>

#include "engine/core/time.hpp"
#include "engine/io/log.hpp"

namespace teleop {

using engine::Log;
using engine::SceneObject;

// The limiter's text reads the member debugTag_, as the parameter has been moved from by then.
// This works because debugTag_ is declared before showLines_ in the class, and members are
// initialised in that order.
ComponentStateManager::ComponentStateManager(std::string debugTag)
    : debugTag_(std::move(debugTag)),
      showLines_("[" + debugTag_ + "] restore lines", kShowsLoggedPerSecond, 1,
                 engine::SecondsClock(&engine::Time::realtimeSinceStartup)) {}

const ComponentStateManager::Record* ComponentStateManager::Find(const SceneObject* object) const {
    if (object == nullptr) return nullptr;
    for (const Record& record : originalStates_) {
        if (record.object.get() == object) return &record;
    }
    return nullptr;
}

// as_const selects the const overload; without it this function would call itself without end.
// Casting the const away is allowed because the manager is not const here.
ComponentStateManager::Record* ComponentStateManager::Find(const SceneObject* object) {
    return const_cast<Record*>(std::as_const(*this).Find(object));
}

void ComponentStateManager::Snapshot(ObjectList list, bool hide, const char* recordText) {
    // An empty list leaves before the purge, so earlier records survive it.
    if (list.empty()) return;
    // What this manager took away and has not given back keeps its record: read
    // now, it would look hidden by someone else and never come back.
    std::erase_if(originalStates_,
                  [](const Record& record) { return !record.hiddenByUs || !record.object; });
    // List order matters for nested objects. With a child listed before its parent, both are
    // recorded as visible and both are switched off by a hide.
    for (const auto& entry : list) {
        SceneObject* object = entry.get();
        if (object == nullptr) continue;
        // Looked up anew per entry, since emplace_back may move the vector's contents. An object
        // listed twice finds its first record and, already inactive, is not hidden again.
        Record* record = Find(object);
        if (record == nullptr) {
            // Read just before handling: a child whose parent an earlier entry hid
            // reads as hidden and comes back with its parent.
            record = &originalStates_.emplace_back(
                Record{engine::Ref<SceneObject>(object), object->activeInHierarchy()});
        }
        Log::Info("[{}] {} {}: {}", debugTag_, recordText, object->name(),
                  engine::BoolText(record->wasActive));
        // An object kept from an earlier hide may have been shown again meanwhile.
        if (hide && record->wasActive && object->activeSelf()) {
            object->SetActive(false);
            record->hiddenByUs = true;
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
        // The try sits inside the loop, so one entry that throws does not keep the later ones
        // hidden.
        try {
            Record* record = Find(object);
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
                // Cleared only once SetActive has returned: after a throw the record still counts
                // as hidden by this manager, survives the next snapshot and can be restored later.
                record->hiddenByUs = false;
                if (log) Log::Info("[{}] Restored component: {}", debugTag_, object->name());
            }
        } catch (const std::exception& failure) {
            Log::Error("[{}] Error restoring component: {}", debugTag_, failure.what());
        } catch (...) {
            Log::Error("[{}] Error restoring component: unknown failure", debugTag_);
        }
    }
}

// Writes no record, so a later show brings such an object back only if an earlier hide or
// recording noted it as visible.
void ComponentStateManager::ForceHideComponents(ObjectList list) {
    for (const auto& entry : list) {
        SceneObject* object = entry.get();
        if (object == nullptr || !object->activeInHierarchy()) continue;
        object->SetActive(false);
        Log::Info("[{}] Force hidden component: {}", debugTag_, object->name());
    }
}

// Does not reactivate anything. Objects still hidden stay so, and a later show skips them for want
// of a record.
void ComponentStateManager::Clear() {
    originalStates_.clear();
    Log::Info("[{}] State records cleared", debugTag_);
}

// No value means null, destroyed or unrecorded, which differs from false: recorded as not visible.
std::optional<bool> ComponentStateManager::GetRecordedState(const SceneObject* object) const {
    if (object == nullptr || object->IsDestroyed()) return std::nullopt;
    const Record* record = Find(object);
    if (record == nullptr) return std::nullopt;
    return record->wasActive;
}

}  // namespace teleop
