/*
 * Checks the recording, hiding and restoring of scene objects around an overlay. A hide first
 * records whether an object is visible and then deactivates it, and a show reactivates those
 * recorded as visible. Records outlive a show and are kept until they are cleared, so the order of
 * hides, shows and outside changes decides what comes back. The tests play such orders against a
 * small set of objects and read the result from the objects, the records and the log.
 */
#include "overlays/component_state_manager.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"

namespace teleop {
namespace {

using engine::LogLevel;
using engine::Ref;
using engine::SceneObject;

struct SnapshotFixture {
    SnapshotFixture() {
        a = &world->CreateObject("A");
        b = &world->CreateObject("B");
        hidden = &world->CreateObject("Hidden");
        // Deactivated before any manager call, so this object stands for one that somebody else
        // had hidden and that a restore must not bring up.
        hidden->SetActive(false);
        list = {a, b, hidden};
    }
    engine::TestWorld world;
    ComponentStateManager manager{"Tag"};
    SceneObject* a = nullptr;
    SceneObject* b = nullptr;
    SceneObject* hidden = nullptr;
    std::vector<Ref<SceneObject>> list;
};

TEST(ComponentStateManager, RestoresExactlyTheObjectsThatWereVisible) {
    SnapshotFixture f;
    engine::LogCapture log;
    f.manager.HideComponents(f.list);
    EXPECT_FALSE(f.a->activeSelf());
    EXPECT_FALSE(f.b->activeSelf());
    EXPECT_EQ(f.manager.GetRecordCount(), 3);
    EXPECT_EQ(f.manager.GetRecordedState(f.a), true);
    EXPECT_EQ(f.manager.GetRecordedState(f.hidden), false);
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Recording original state for A: True"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Hidden component: A"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Recording original state for Hidden: False"));
    // An object that was already inactive is recorded but not hidden again, so it gets no such
    // line.
    EXPECT_EQ(log.Count("Hidden component: Hidden"), 0u);

    f.manager.ShowComponents(f.list);
    EXPECT_TRUE(f.a->activeSelf());
    EXPECT_TRUE(f.b->activeSelf());
    EXPECT_FALSE(f.hidden->activeSelf());
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Restoring component A to original state: True"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Restored component: A"));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[Tag] Restoring component Hidden to original state: False"));

    // Records stay: a second show restores the same objects again.
    f.a->SetActive(false);
    f.manager.ShowComponents(f.list);
    EXPECT_TRUE(f.a->activeSelf());
}

// A robot's answers can each ask for a show: the objects still come back every time, but
// the lines are written for a bounded number of shows a second.
TEST(ComponentStateManager, ShowsAskedForFasterThanTwentyASecondAreNotEachLogged) {
    SnapshotFixture f;
    f.manager.HideComponents(f.list);
    engine::LogCapture log;
    // No frame runs in this loop, so all 100 shows fall at the same scene time. The first 20 are
    // logged and the other 80 are counted as suppressed, but the object comes back in all of them.
    for (int i = 0; i < 100; ++i) {
        f.a->SetActive(false);
        f.manager.ShowComponents(f.list);
        ASSERT_TRUE(f.a->activeSelf());
    }
    EXPECT_EQ(log.Count("[Tag] Restoring component A to original state: True"), 20u);
    EXPECT_EQ(log.Count("[Tag] Restored component: A"), 20u);
    // One second of scene time makes room for new lines, so the next show is logged as number 21.
    f.world.Frame(1.0);
    f.manager.ShowComponents(f.list);
    EXPECT_EQ(log.Count("[Tag] Restored component: A"), 21u);
    EXPECT_TRUE(log.Contains("[Tag] restore lines: … 80 similar lines suppressed"));
}

// Overlapping overlay phases (a retry behind the same overlay, two requests at once):
// what this manager hid keeps its first record until it is restored, whatever hides
// come between; what was restored, or hidden by someone else, is read anew.
TEST(ComponentStateManager, WhatItHidUntilTheRestoreKeepsItsFirstRecord) {
    enum Step { Hide, Show, Record, ListedTwice, OtherShowsA, OtherHidesA };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // a Show follows the last step
        bool aAfter;              // A active after that show
    };
    // In the case of a hide after the restore, the first show ends the manager's hold on A. The
    // next hide therefore reads A anew, finds it hidden by someone else, records false, and the
    // final show leaves it hidden.
    const Case cases[] = {
        {"two hides", {Hide, Hide}, true},
        {"three hides", {Hide, Hide, Hide}, true},
        {"a record between", {Hide, Record}, true},
        {"listed twice in one hide", {ListedTwice}, true},
        {"shown again by someone else, then hidden", {Hide, OtherShowsA, Hide}, true},
        {"hidden by someone else after the restore", {Hide, Show, OtherHidesA, Hide}, false},
        {"hidden by someone else before any hide", {OtherHidesA, Hide, Hide}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotFixture f;
        for (Step step : c.steps) {
            switch (step) {
                case Hide:
                    f.manager.HideComponents(f.list);
                    break;
                case Show:
                    f.manager.ShowComponents(f.list);
                    break;
                case Record:
                    f.manager.RecordStates(f.list);
                    break;
                case ListedTwice:
                    // The second entry for A is reached when A is already inactive. Reading it
                    // anew would replace true with false, and A would never come back.
                    f.manager.HideComponents(std::vector<Ref<SceneObject>>{f.a, f.b, f.a});
                    break;
                case OtherShowsA:
                    f.a->SetActive(true);
                    break;
                case OtherHidesA:
                    f.a->SetActive(false);
                    break;
            }
        }
        // Every case must end with A hidden, or the final show would prove nothing.
        EXPECT_FALSE(f.a->activeSelf()) << "covered before the show";
        EXPECT_EQ(f.manager.GetRecordedState(f.a), c.aAfter);
        f.manager.ShowComponents(f.list);
        EXPECT_EQ(f.a->activeSelf(), c.aAfter);
        EXPECT_TRUE(f.b->activeSelf());
        EXPECT_FALSE(f.hidden->activeSelf()) << "hidden by someone else: left alone";
    }
}

// The second hide finds both objects invisible, yet must not overwrite the parent's record of
// true. If it did, neither would return.
TEST(ComponentStateManager, SecondHideKeepsAParentAndChildComingBackTogether) {
    SnapshotFixture f;
    SceneObject& child = f.world->CreateObject("Child", f.a);
    const std::vector<Ref<SceneObject>> list{f.a, &child};
    engine::LogCapture log;
    f.manager.HideComponents(list);
    f.manager.HideComponents(list);
    // The second hide logs the kept record, so the line appears twice with True, while the line
    // for the actual hiding appears once.
    EXPECT_EQ(log.Count("[Tag] Recording original state for A: True"), 2u);
    EXPECT_EQ(log.Count("[Tag] Hidden component: A"), 1u);
    EXPECT_EQ(f.manager.GetRecordedState(&child), false);
    f.manager.ShowComponents(list);
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Restoring component A to original state: True"));
    EXPECT_TRUE(child.activeInHierarchy());
}

TEST(ComponentStateManager, EmptyListKeepsTheEarlierRecords) {
    SnapshotFixture f;
    f.manager.HideComponents(f.list);
    // An empty list must not be taken as a new snapshot that replaces the three records.
    f.manager.HideComponents({});
    f.manager.RecordStates({});
    EXPECT_EQ(f.manager.GetRecordCount(), 3);
    f.manager.ShowComponents(f.list);
    EXPECT_TRUE(f.a->activeSelf());
}

TEST(ComponentStateManager, ParentListedBeforeChildBringsBothBack) {
    SnapshotFixture f;
    SceneObject& child = f.world->CreateObject("Child", f.a);
    const std::vector<Ref<SceneObject>> list{f.a, &child};
    f.manager.HideComponents(list);
    // The child is recorded after its parent was hidden, and the record reads visibility through
    // the hierarchy, so it is false although the child's own switch is still on.
    EXPECT_EQ(f.manager.GetRecordedState(&child), false);
    EXPECT_TRUE(child.activeSelf());  // left alone, hidden through its parent
    // A record of false means leave alone, not switch off. The child's own switch therefore stays
    // on, and it reappears with its parent.
    f.manager.ShowComponents(list);
    EXPECT_TRUE(child.activeInHierarchy());
}

TEST(ComponentStateManager, UnrecordedObjectsWarnAndDestroyedOnesAreSkipped) {
    SnapshotFixture f;
    f.manager.HideComponents(std::vector<Ref<SceneObject>>{f.a, f.b});
    SceneObject& stranger = f.world->CreateObject("Stranger");
    stranger.SetActive(false);
    // The usable entry comes last on purpose, behind one about to be destroyed, an empty reference
    // and an object without a record. Stopping at any of them would leave A hidden.
    const std::vector<Ref<SceneObject>> list{f.b, Ref<SceneObject>(), &stranger, f.a};
    // Destroyed after the list was built, so the list still holds a reference whose object no
    // longer exists.
    f.world->DestroyImmediate(*f.b);
    engine::LogCapture log;
    f.manager.ShowComponents(list);
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        "[Tag] No original state recorded for Stranger, skipping restore"));
    EXPECT_FALSE(stranger.activeSelf());
    EXPECT_TRUE(f.a->activeSelf());  // the loop went on past the absent entries
    // One restore line, for A. The stranger gets the warning instead, and the two absent entries
    // are passed over.
    EXPECT_EQ(log.Count(LogLevel::Info, "Restoring component"), 1u);
    // The destroyed object's record stays until cleared.
    EXPECT_EQ(f.manager.GetRecordCount(), 2);
    f.manager.Clear();
    EXPECT_FALSE(f.manager.HasRecords());
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] State records cleared"));
}

// Recording must not change visibility, and a forced hide must not write records. A therefore ends
// up inactive while its record still says true, which a later show could use.
TEST(ComponentStateManager, RecordAndForceHideLeaveEachOtherAlone) {
    SnapshotFixture f;
    engine::LogCapture log;
    f.manager.RecordStates(f.list);
    EXPECT_TRUE(f.a->activeSelf());
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Recorded state for A: True"));
    f.manager.ForceHideComponents(f.list);
    EXPECT_FALSE(f.a->activeSelf());
    EXPECT_TRUE(log.Has(LogLevel::Info, "[Tag] Force hidden component: B"));
    EXPECT_EQ(log.Count("Force hidden component: Hidden"), 0u);
    EXPECT_EQ(f.manager.GetRecordedState(f.a), true);
    // An object without a record gives no value at all, which differs from a recorded false.
    EXPECT_EQ(f.manager.GetRecordedState(nullptr), std::nullopt);
}

}  // namespace
}  // namespace teleop
