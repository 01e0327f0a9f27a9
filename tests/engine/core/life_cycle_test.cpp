/*
 * Pins down the order in which a world calls its behaviours: awake, enable, start, update, late
 * update, disable and destroy. Recorder components write each callback into one journal shared by
 * the fixture. A test sets up objects, runs frames or changes states, and compares the journal
 * with the exact expected sequence. Take empties the journal, so each comparison covers only what
 * happened since the previous one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "tests/engine/core/recorder.hpp"

namespace engine {
namespace {

using test::Recorder;
using Journal = std::vector<std::string>;

// Each test gets a fresh world and an empty journal.
class LifeCycleTest : public ::testing::Test {
  protected:
    // The component's callbacks may run inside this call, so set a hook for Awake only within
    // Build, where it is held back.
    Recorder& Add(SceneObject& object, const std::string& tag) {
        return object.AddComponent<Recorder>(journal, tag);
    }
    // Hands the entries over and leaves the journal empty. A bare Take() drops the setup entries
    // before the part under test.
    Journal Take() { return std::exchange(journal, {}); }

    Journal journal;  // declared first: outlives the world's final callbacks
    TestWorld t;
};

TEST_F(LifeCycleTest, AddToActiveObjectAwakesAndEnablesAtOnceThenStartsBeforeFirstUpdate) {
    auto& object = t->CreateObject("a");
    Add(object, "a");
    EXPECT_EQ(Take(), (Journal{"a.Awake", "a.OnEnable"}));
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"a.Start", "a.Update", "a.LateUpdate"}));
    t.Frame();
    // Start is gone: it runs once, before the first Update.
    EXPECT_EQ(Take(), (Journal{"a.Update", "a.LateUpdate"}));
}

// With two behaviours the steps must not interleave: b.Start comes before a.Update, so an Update
// can rely on the Start of both.
TEST_F(LifeCycleTest, FrameRunsEachStepForAllBehavioursBeforeTheNext) {
    Add(t->CreateObject("a"), "a");
    Add(t->CreateObject("b"), "b");
    Take();
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"a.Start", "b.Start", "a.Update", "b.Update", "a.LateUpdate",
                               "b.LateUpdate"}));
}

TEST_F(LifeCycleTest, InactiveObjectGetsNothingUntilActivated) {
    auto& object = t->CreateObject("a");
    // Must come before Add, because an active object would awaken the component at once.
    object.SetActive(false);
    Add(object, "a");
    t.RunFrames(2);
    EXPECT_TRUE(Take().empty());
    object.SetActive(true);
    // Activation makes up for the held-back Awake right away, while Start still waits for the next
    // frame.
    EXPECT_EQ(Take(), (Journal{"a.Awake", "a.OnEnable"}));
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"a.Start", "a.Update", "a.LateUpdate"}));
}

// An object is active in the hierarchy only if its parents are active too; its own flag is kept
// apart and survives the parent's change.
TEST_F(LifeCycleTest, InactiveParentHidesChildAndActivationReachesIt) {
    auto& parent = t->CreateObject("p");
    auto& child = t->CreateObject("c", &parent);
    auto& inactiveChild = t->CreateObject("i", &parent);
    // Switched off by its own flag, so turning the parent on later must not wake it.
    inactiveChild.SetActive(false);
    Add(child, "c");
    Add(inactiveChild, "i");
    t.Frame();
    Take();
    parent.SetActive(false);
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());
    EXPECT_EQ(Take(), (Journal{"c.OnDisable"}));
    t.Frame();
    EXPECT_TRUE(Take().empty());
    parent.SetActive(true);
    // Awake only once; the child that is inactive itself stays asleep.
    EXPECT_EQ(Take(), (Journal{"c.OnEnable"}));
}

TEST_F(LifeCycleTest, DisabledBehaviourGetsNoUpdateAndStartWaitsForEnable) {
    auto& recorder = Add(t->CreateObject("a"), "a");
    recorder.setEnabled(false);
    // The component was enabled when added, so it is awoken and enabled before the switch takes
    // effect.
    EXPECT_EQ(Take(), (Journal{"a.Awake", "a.OnEnable", "a.OnDisable"}));
    EXPECT_FALSE(recorder.isActiveAndEnabled());
    t.RunFrames(2);
    EXPECT_TRUE(Take().empty());
    recorder.setEnabled(true);
    recorder.setEnabled(true);  // same value: nothing
    t.Frame();
    // Start was still owed from before and comes in the first frame after enabling; the repeated
    // setEnabled adds no second OnEnable.
    EXPECT_EQ(Take(), (Journal{"a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"}));
}

TEST_F(LifeCycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    auto& object = t->CreateObject("a");
    auto& first = Add(object, "a");
    first.onUpdate = [&] {
        // The size check adds the late component only once; without it each further Update would
        // add another.
        if (object.GetComponents<Recorder>().size() == 1) Add(object, "late");
    };
    Take();
    t.Frame();
    // The newcomer awakes inside the running Update but gets neither Update nor LateUpdate in this
    // frame. Its Start opens the next one.
    EXPECT_EQ(Take(),
              (Journal{"a.Start", "a.Update", "late.Awake", "late.OnEnable", "a.LateUpdate"}));
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"late.Start", "a.Update", "late.Update", "a.LateUpdate",
                               "late.LateUpdate"}));
}

TEST_F(LifeCycleTest, DestroyIsDeferredToEndOfFrameAndTakesChildren) {
    auto& killer = t->CreateObject("k");
    auto& parent = t->CreateObject("p");
    auto& child = t->CreateObject("c", &parent);
    // Destroy only marks the parent here. The hook captures by reference, which holds because the
    // locals outlive the frame.
    Add(killer, "k").onUpdate = [&] { Destroy(parent); };
    // Refs, unlike plain pointers, can be asked after the destruction whether their target is
    // still there.
    Ref<Recorder> parentRecorder = &Add(parent, "p");
    Ref<Recorder> childRecorder = &Add(child, "c");
    Ref<SceneObject> childRef = &child;
    Take();
    t.Frame();
    const Journal frame = Take();
    // The victims still get this frame's LateUpdate; then all disables, then all destroys.
    EXPECT_NE(std::find(frame.begin(), frame.end(), "c.LateUpdate"), frame.end());
    // Guards the step back by four entries below, which would be undefined on a shorter journal.
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(Journal(frame.end() - 4, frame.end()),
              (Journal{"p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"}));
    EXPECT_FALSE(parentRecorder);
    EXPECT_FALSE(childRecorder);
    EXPECT_EQ(childRef.get(), nullptr);
    // The child is gone without having been named in a Destroy call.
    EXPECT_EQ(t->AllObjects(), (std::vector<SceneObject*>{&killer}));
}

TEST_F(LifeCycleTest, DestroyImmediateDuringAnotherUpdateIsSafeAndSkipsTheVictim) {
    auto& a = t->CreateObject("a");
    auto& b = t->CreateObject("b");
    Ref<SceneObject> victim = &b;
    Add(a, "a").onUpdate = [&] {
        // The Ref turns empty once the victim is gone, so a later Update would not destroy it
        // again.
        if (victim) DestroyImmediate(*victim);
    };
    Add(b, "b");
    Take();
    t.Frame();
    // b has already had its Start, yet gets no Update: it is destroyed in the middle of a's,
    // before its turn.
    EXPECT_EQ(Take(), (Journal{"a.Start", "b.Start", "a.Update", "b.OnDisable", "b.OnDestroy",
                               "a.LateUpdate"}));
}

TEST_F(LifeCycleTest, DestroyedComponentGoesAloneAndRefsReadNone) {
    auto& object = t->CreateObject("a");
    auto& keep = Add(object, "keep");
    Ref<Recorder> gone = &Add(object, "gone");
    // A Ref to the base class follows the same object and must turn empty along with the first
    // one.
    Ref<Behaviour> asBase = gone;
    t.Frame();
    Take();
    Destroy(*gone);
    EXPECT_TRUE(gone);  // still there until the end of the frame
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"keep.Update", "gone.Update", "keep.LateUpdate", "gone.LateUpdate",
                               "gone.OnDisable", "gone.OnDestroy"}));
    EXPECT_FALSE(gone);
    EXPECT_TRUE(asBase == nullptr);
    // Only the one component went; its object and its sibling stay.
    EXPECT_EQ(object.GetComponents<Recorder>(), (std::vector<Recorder*>{&keep}));
    // Takes effect without a frame.
    DestroyImmediate(object);
    EXPECT_TRUE(t->AllObjects().empty());
}

// The first object was never awoken, so it leaves without a single callback, although Destroy is
// called twice. The second is marked and then destroyed at once, and the end of the frame must not
// destroy it again.
TEST_F(LifeCycleTest, OnDestroyOnlyAfterAwakeAndOnce) {
    auto& asleep = t->CreateObject("a");
    asleep.SetActive(false);
    Add(asleep, "never");
    Destroy(asleep);
    Destroy(asleep);
    t.Frame();
    EXPECT_TRUE(Take().empty());

    auto& other = t->CreateObject("b");
    Add(other, "b");
    Destroy(other);
    DestroyImmediate(other);
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"b.Awake", "b.OnEnable", "b.OnDisable", "b.OnDestroy"}));
}

// Inside Build the callbacks wait until the function returns. They then run component by
// component: a gets Awake and OnEnable before b gets Awake.
TEST_F(LifeCycleTest, BuildDefersAwakeSoTheBuilderCanWireFirst) {
    Recorder* wired = nullptr;
    t->Build([&] {
        auto& object = t->CreateObject("a");
        auto& recorder = Add(object, "a");
        // The hook runs in Awake and notes whether `wired` was already set, though that happens in
        // the last line of the builder.
        recorder.onAwake = [&] { journal.push_back(wired == &recorder ? "wired" : "unwired"); };
        // Disabled before it awakes: it still gets Awake but no OnEnable. The component on the
        // hidden object gets neither.
        Add(object, "b").setEnabled(false);
        auto& hidden = t->CreateObject("h");
        hidden.SetActive(false);
        Add(hidden, "h");
        EXPECT_TRUE(journal.empty());
        wired = &recorder;
    });
    EXPECT_EQ(Take(), (Journal{"a.Awake", "wired", "a.OnEnable", "b.Awake"}));
}

TEST_F(LifeCycleTest, ApplicationEventsReachEveryAwokenBehaviour) {
    // A disabled behaviour still hears focus and quit, because it has been awoken.
    Add(t->CreateObject("a"), "a").setEnabled(false);
    Take();
    t->SendApplicationFocus(false);
    t->Quit();
    EXPECT_EQ(Take(), (Journal{"a.Focus0", "a.Quit"}));
    EXPECT_TRUE(t->quitRequested());
}

TEST_F(LifeCycleTest, ExceptionInUpdateIsLoggedAndTheFrameGoesOn) {
    LogCapture capture;
    // The Recorder writes its entry before the hook throws, so t.Update is in the journal. The
    // thrower also keeps its LateUpdate.
    Add(t->CreateObject("thrower"), "t").onUpdate = [] { throw std::runtime_error("boom"); };
    Add(t->CreateObject("b"), "b");
    Take();
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"t.Start", "b.Start", "t.Update", "b.Update", "t.LateUpdate",
                               "b.LateUpdate"}));
    // The log names the object, "thrower", not the recorder's tag "t".
    EXPECT_TRUE(capture.Has(LogLevel::Error, "Exception in thrower.Update: boom"));
}

TEST_F(LifeCycleTest, WorldEndDestroysEverythingWithCallbacks) {
    {
        TestWorld local;
        // No frame is run, so the world ends without a Start, yet OnDisable and OnDestroy still
        // come.
        Add(local->CreateObject("x"), "x");
    }
    EXPECT_EQ(Take(), (Journal{"x.Awake", "x.OnEnable", "x.OnDisable", "x.OnDestroy"}));
}

TEST_F(LifeCycleTest, FindingSkipsInactiveUnlessAsked) {
    auto& parent = t->CreateObject("p");
    auto& child = t->CreateObject("c", &parent);
    auto& recorder = Add(child, "c");
    child.SetActive(false);
    EXPECT_EQ(t->FindObjectOfType<Recorder>(), nullptr);
    EXPECT_EQ(t->FindObjectOfType<Recorder>(true), &recorder);
    EXPECT_EQ(parent.GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_EQ(parent.GetComponentInChildren<Recorder>(true), &recorder);
    // The search begins at the component's own object, so it yields the child's transform and not
    // the parent's.
    EXPECT_EQ(recorder.GetComponentInParent<Transform>(), &child.transform());
    // Looking up a transform by name finds the inactive child without a flag, unlike the component
    // searches above.
    EXPECT_EQ(parent.transform().Find("c"), &child.transform());
    EXPECT_EQ(&recorder.gameObject(), &child);
    EXPECT_EQ(recorder.name(), "c");
}

}  // namespace
}  // namespace engine
