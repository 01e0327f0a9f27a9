/*
 * Runs a small test world frame by frame and compares the trigger callbacks received by the
 * behaviours on both sides with expected text. Taking a log also empties it, so a comparison
 * covers just what arrived since the previous take. The tests place, turn, scale, disable or
 * destroy one side, run a frame and then read the logs. The last test covers how a collider finds
 * its rigidbody.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"

namespace engine {
namespace {

// Records the trigger callbacks it gets as "enter other", "stay other", "exit other".
struct TriggerLog : Behaviour {
    std::vector<std::string> events;
    // Optional hook that runs inside the enter callback, so a test can destroy or disable things
    // while callbacks are being raised.
    std::function<void(Collider&)> onEnter;

    void OnTriggerEnter(Collider& other) override {
        events.push_back("enter " + other.name());
        // The event is recorded first: the hook may destroy `other`, and an exit it causes must
        // land after the enter.
        if (onEnter) onEnter(other);
    }
    void OnTriggerStay(Collider& other) override { events.push_back("stay " + other.name()); }
    void OnTriggerExit(Collider& other) override { events.push_back("exit " + other.name()); }

    // Joins the events in arrival order, as in "stay foot|exit foot", and clears them. No events
    // give "".
    std::string Take() {
        std::string joined;
        for (const auto& e : events) joined += (joined.empty() ? "" : "|") + e;
        events.clear();
        return joined;
    }
};

// A trigger pad at the origin and a kinematic foot box, both 1 m cubes.
struct PadAndFoot {
    // Members are initialised in the order declared, so the world must come before the objects and
    // the objects before their components.
    TestWorld tw;
    SceneObject& pad = tw->CreateObject("pad");
    SceneObject& foot = tw->CreateObject("foot");
    BoxCollider& padBox = pad.AddComponent<BoxCollider>();
    BoxCollider& footBox = foot.AddComponent<BoxCollider>();
    TriggerLog& padLog = pad.AddComponent<TriggerLog>();
    TriggerLog& footLog = foot.AddComponent<TriggerLog>();

    PadAndFoot() {
        padBox.isTrigger = true;
        foot.AddComponent<Rigidbody>().isKinematic = true;
        // Leaves 4 m between the faces, so there is no contact until a test moves the foot.
        foot.transform().setPosition({5, 0, 0});
    }

    void MoveFootTo(float x) { foot.transform().setPosition({x, 0, 0}); }
};

// GoogleTest builds a new fixture for each test, and with it a new world. PadAndFoot stays usable
// without it for the table that needs a fresh pair per case.
struct TriggerFixture : ::testing::Test, PadAndFoot {};

TEST_F(TriggerFixture, EnterStayExitFollowAScriptedTrajectory) {
    struct Step {
        float x;
        const char* pad;
        const char* foot;
    };
    // The cubes touch while x is within 1 of the origin. Each expectation depends on the step
    // before: 1.5 to 0.9 enters, 0.9 to 0.5 stays, 0.2 to 1.2 exits.
    const Step steps[] = {
        {3.0f, "", ""},
        {1.5f, "", ""},
        {0.9f, "enter foot", "enter pad"},
        {0.5f, "stay foot", "stay pad"},
        {0.2f, "stay foot", "stay pad"},
        {1.2f, "exit foot", "exit pad"},
        {3.0f, "", ""},
        {-1.0f, "enter foot", "enter pad"},  // touching faces count
    };
    for (const Step& s : steps) {
        MoveFootTo(s.x);
        tw.Frame();
        EXPECT_EQ(padLog.Take(), s.pad) << "x = " << s.x;
        EXPECT_EQ(footLog.Take(), s.foot) << "x = " << s.x;
    }
}

TEST(TriggerContact, OrientationAndScaleOfTheTransformsCount) {
    struct Case {
        const char* what;
        float x, yawDegrees, parentScale;
        bool touches;
    };
    // A 45 degree turn moves the limit from 1.0 to 0.5 + 0.707 = 1.207. A parent scale of 2
    // doubles the foot's half extent to 1, so there the limit is 1.5.
    const Case cases[] = {
        {"corner of a turned box reaches", 1.2f, 45.0f, 1.0f, true},
        {"corner of a turned box falls short", 1.25f, 45.0f, 1.0f, false},
        {"unturned box at the same place", 1.2f, 0.0f, 1.0f, false},
        {"scaled by its parent", 1.4f, 0.0f, 2.0f, true},
        {"scaled by its parent, beyond", 1.6f, 0.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        TestWorld tw;
        SceneObject& pad = tw->CreateObject("pad");
        pad.AddComponent<BoxCollider>().isTrigger = true;
        auto& log = pad.AddComponent<TriggerLog>();
        SceneObject& holder = tw->CreateObject("holder");
        holder.transform().setLocalScale(glm::vec3(c.parentScale));
        SceneObject& foot = tw->CreateObject("foot", &holder);
        foot.AddComponent<BoxCollider>();
        // This x is a world position. Taken as local to the holder, 1.4 would end up at 2.8 under
        // a scale of 2, out of reach.
        foot.transform().setPosition({c.x, 0, 0});
        foot.transform().setRotation(
            glm::angleAxis(glm::radians(c.yawDegrees), glm::vec3(0, 1, 0)));
        tw.Frame();
        EXPECT_EQ(log.Take(), c.touches ? "enter foot" : "") << c.what;
    }
}

TEST(TriggerContact, AContactEndsWhenEitherSideStopsTakingPart) {
    struct Case {
        const char* what;
        std::function<void(PadAndFoot&)> end;
        const char* pad;   // during the frame that follows, immediate calls included
        const char* foot;  // the same for the foot's own behaviour
    };
    // Disabling a collider or clearing the flag tells both sides. When the foot is deactivated, or
    // it or its collider is destroyed at once, the exit is expected on the pad alone.
    const Case cases[] = {
        {"foot collider disabled", [](PadAndFoot& f) { f.footBox.setEnabled(false); }, "exit foot",
         "exit pad"},
        {"foot object deactivated", [](PadAndFoot& f) { f.foot.SetActive(false); }, "exit foot",
         ""},
        {"pad collider disabled", [](PadAndFoot& f) { f.padBox.setEnabled(false); }, "exit foot",
         "exit pad"},
        {"trigger flag cleared", [](PadAndFoot& f) { f.padBox.isTrigger = false; }, "exit foot",
         "exit pad"},
        // Deferred: the frame still sees the contact, the end-of-frame destroy ends it.
        {"foot destroyed", [](PadAndFoot& f) { f.tw->Destroy(f.foot); }, "stay foot|exit foot",
         "stay pad"},
        {"foot destroyed at once", [](PadAndFoot& f) { f.tw->DestroyImmediate(f.foot); },
         "exit foot", ""},
        {"foot collider destroyed at once",
         [](PadAndFoot& f) { f.tw->DestroyImmediate(f.footBox); }, "exit foot", ""},
    };
    for (const Case& c : cases) {
        PadAndFoot f;
        f.MoveFootTo(0.5f);
        f.tw.Frame();
        ASSERT_EQ(f.padLog.Take(), "enter foot") << c.what;
        // Some cases destroy the foot and its log with it, so the log is reached through a Ref
        // that is tested before use; f.footLog would dangle by then.
        Ref<TriggerLog> footLog(&f.footLog);
        if (footLog) footLog->Take();

        c.end(f);
        f.tw.Frame();
        EXPECT_EQ(f.padLog.Take(), c.pad) << c.what;
        if (footLog) {
            EXPECT_EQ(footLog->Take(), c.foot) << c.what;
        }
        // A further frame shows that the exit is not repeated and that the pair has been
        // forgotten.
        f.tw.Frame();
        EXPECT_EQ(f.padLog.Take(), "") << c.what << " (next frame)";
        EXPECT_EQ(f.tw->System<PhysicsSystem>().contactCount(), 0u) << c.what;
    }
}

TEST_F(TriggerFixture, TwoNonTriggersNeverReportContacts) {
    padBox.isTrigger = false;
    // Full overlap, so the silence comes from the cleared flag and not from distance.
    MoveFootTo(0.0f);
    tw.RunFrames(3);
    EXPECT_EQ(padLog.Take(), "");
    EXPECT_EQ(footLog.Take(), "");
    EXPECT_EQ(tw->System<PhysicsSystem>().contactCount(), 0u);
}

TEST_F(TriggerFixture, CallbacksMayDestroyTheOtherSideOrDisableTheirOwnCollider) {
    // The foot touches two pads that do not touch each other; the first pad's
    // handler removes the foot before the second pad's enter is raised.
    SceneObject& pad2 = tw->CreateObject("pad2");
    pad2.transform().setPosition({2, 0, 0});
    auto& pad2Box = pad2.AddComponent<BoxCollider>();
    pad2Box.isTrigger = true;
    auto& pad2Log = pad2.AddComponent<TriggerLog>();
    // The pads end at 0.5 and begin at 1.5. At x = 1 a foot 1.2 wide spans 0.4 to 1.6 and overlaps
    // both by 0.1.
    footBox.size = {1.2f, 1, 1};
    // Runs during the frame below. After it, foot, footBox and footLog refer to destroyed objects
    // and must not be used.
    padLog.onEnter = [this](Collider& other) { tw->DestroyImmediate(other.gameObject()); };
    MoveFootTo(1.0f);
    tw.Frame();
    EXPECT_EQ(padLog.Take(), "enter foot|exit foot");
    EXPECT_EQ(pad2Log.Take(), "");  // never entered, so no exit either
    tw.Frame();
    EXPECT_EQ(pad2Log.Take(), "");
    EXPECT_EQ(tw->System<PhysicsSystem>().contactCount(), 0u);

    SceneObject& foot2 = tw->CreateObject("foot2");
    // Out of reach of the first pad, whose destroying hook is still set.
    foot2.transform().setPosition({2, 0, 0});
    foot2.AddComponent<BoxCollider>();
    pad2Log.onEnter = [&pad2Box](Collider&) { pad2Box.setEnabled(false); };
    tw.Frame();
    EXPECT_EQ(pad2Log.Take(), "enter foot2");
    tw.Frame();
    // Disabling its own collider inside the enter does not raise the exit on the spot; it comes
    // with the next frame.
    EXPECT_EQ(pad2Log.Take(), "exit foot2");
}

TEST(Rigidbody, IsFoundOnTheColliderObjectOrAnAncestor) {
    TestWorld tw;
    SceneObject& body = tw->CreateObject("body");
    auto& rb = body.AddComponent<Rigidbody>();
    rb.isKinematic = true;
    rb.useGravity = false;
    // This object has no Rigidbody of its own, so the lookup has to climb to the parent.
    auto& box = tw->CreateObject("box", &body).AddComponent<BoxCollider>();
    EXPECT_EQ(box.attachedRigidbody(), &rb);
    EXPECT_EQ(tw->CreateObject("lone").AddComponent<BoxCollider>().attachedRigidbody(), nullptr);
}

}  // namespace
}  // namespace engine
