#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/io/log_limits.hpp"

namespace teleop {

// Hides a list of scene objects behind an overlay and later brings back exactly
// those that were visible, leaving alone what something else had hidden. A plain
// object owned by its overlay; main thread only. Absent and empty lists are the
// same here (an empty span) and do nothing.
class ComponentStateManager {
  public:
    using ObjectList = std::span<const engine::Ref<engine::SceneObject>>;

    explicit ComponentStateManager(std::string debugTag);

    // New snapshot of the list, then deactivates the entries that were visible.
    // An object this manager hid and has not brought back keeps its first record:
    // a second hide before the show (a retry behind the same overlay) still
    // restores it.
    void HideComponents(ObjectList list);
    // Re-activates the entries recorded as visible; the records stay. Its lines are
    // written for at most 20 shows a second.
    void ShowComponents(ObjectList list);
    void RecordStates(ObjectList list);
    void ForceHideComponents(ObjectList list);
    void Clear();

    std::optional<bool> GetRecordedState(const engine::SceneObject* object) const;
    bool HasRecords() const { return !originalStates_.empty(); }
    int GetRecordCount() const { return static_cast<int>(originalStates_.size()); }

    const std::string& debugTag() const { return debugTag_; }

  private:
    static constexpr int kShowsLoggedPerSecond = 20;
    struct Record {
        // A Ref, not an address: a destroyed object's record never matches an
        // object that later takes its place in memory.
        engine::Ref<engine::SceneObject> object;
        bool wasActive = false;
        // Deactivated by this manager and not yet restored.
        bool hiddenByUs = false;
    };

    const Record* Find(const engine::SceneObject* object) const;
    Record* Find(const engine::SceneObject* object);
    void Snapshot(ObjectList list, bool hide, const char* recordText);

    std::vector<Record> originalStates_;
    std::string debugTag_;
    // A robot's answers can ask for a show each (a flood of answers, a show per answer):
    // a show's lines are written whole, for so many shows a second.
    engine::LogRateLimiter showLines_;
};

}  // namespace teleop
