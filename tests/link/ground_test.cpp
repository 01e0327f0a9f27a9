/*
 * Moves the toe bones of a simulated avatar frame by frame and checks how CollisionGroundDetector
 * turns box contact and toe height into OnGround and InAir states, and where it places the ground.
 * GroundScene builds the avatar, ground and detector and records state events; a test sets toes or
 * reports contact first, then calls Frame() so the detector sees it. The detector does its setup
 * in the first frame, so anything meant to affect setup must be changed before that. Contact comes
 * either from direct OnFootCollisionEnter and OnFootCollisionExit calls or, with a touchable
 * ground, from real trigger overlaps. Log text is part of what is checked, so rewording a message
 * breaks tests.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/io/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/renderer.hpp"
#include "link/collision_ground_detector.hpp"
#include "link/foot_collision_detector.hpp"
#include "sampler_scene.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using FootType = CollisionGroundDetector::FootType;

constexpr double kDt = 1.0 / 32.0;  // exact in binary, so cooldown edges are exact

// The avatar (uncalibrated, so the sampler leaves the bones where the test puts
// them), a ground object and the detector. With `touchableGround` false the
// ground's collider sits far below, so contact is only what the test reports.
struct GroundScene {
    explicit GroundScene(bool autoAdjust, bool touchableGround = false, bool withSampler = true)
        : avatar({.calibrated = false, .runFirstFrame = false, .configure = {}}) {
        engine::World& world = avatar.World();
        ground = &world.CreateObject("Ground");
        auto& collider = ground->AddComponent<engine::BoxCollider>();
        // The slab is 2 cm thick around the object's origin, so with the default center its top
        // lies at y = 0.01.
        collider.size = {10.0f, 0.02f, 10.0f};
        if (!touchableGround) collider.center = {0.0f, -50.0f, 0.0f};
        // This has to happen before the first frame, when the detector looks for the sampler and
        // finds none on an inactive avatar.
        if (!withSampler) avatar.avatar->SetActive(false);
        detector = &world.CreateObject("GroundDetector").AddComponent<CollisionGroundDetector>();
        // Fields set after AddComponent still count because setup waits for the first frame.
        // FailurePaths relies on this when it clears ground after construction.
        detector->ground = ground;
        detector->autoAdjustGround = autoAdjust;
        // The listener keeps this scene's address, so a GroundScene must stay where it was
        // constructed and not be copied or moved.
        detector->OnFootStateChanged.AddListener(
            [this](FootType foot, FootState state) { events.emplace_back(foot, state); });
    }

    // Bone 10 is the left toe and bone 11 the right. The x offsets of 0.1 m matter too: even at
    // height 0 a toe placed here is not at the origin, which the detector treats as untracked.
    void SetToes(float leftY, float rightY) {
        avatar.bones[10]->transform().setPosition({-0.1f, leftY, 0.0f});
        avatar.bones[11]->transform().setPosition({0.1f, rightY, 0.0f});
    }
    void Frame() { avatar.Frame(kDt); }
    BodyTrackerSampler& sampler() { return *avatar.sampler; }

    SamplerScene avatar;
    engine::SceneObject* ground = nullptr;
    CollisionGroundDetector* detector = nullptr;
    std::vector<std::tuple<FootType, FootState>> events;
};

// The first frame both creates the boxes and puts them in place, so a single Frame() is enough
// before they are inspected.
TEST(GroundDetectorStart, CreatesTriggerBoxesThatFollowTheToes) {
    LogCapture log;
    GroundScene scene(/*autoAdjust=*/false);
    scene.SetToes(0.5f, 0.6f);
    scene.Frame();

    struct Box {
        int bone;
        const char* name;
        engine::Color color;
        FootType foot;
    };
    for (const Box& b : {Box{10, "LeftFootCollision", {0, 0, 1, 0.5f}, FootType::Left},
                         Box{11, "RightFootCollision", {1, 0, 0, 0.5f}, FootType::Right}}) {
        SCOPED_TRACE(b.name);
        engine::SceneObject* box = scene.detector->FootCollisionCube(b.bone);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->name(), b.name);
        EXPECT_EQ(box->transform().parent(), &scene.avatar.previewParent->transform());
        EXPECT_EQ(box->transform().localScale(), glm::vec3(0.1f));
        const glm::vec3 toe = scene.avatar.bones[b.bone]->transform().position();
        // The box is 0.1 m high and centred 0.05 m below the toe, so its top face is level with
        // the toe. A toe at 0.5 gives a box from 0.40 to 0.50. Exact equality works because the
        // expected value comes from the same float subtraction.
        EXPECT_EQ(box->transform().position(), toe - glm::vec3(0.0f, 0.05f, 0.0f));
        // A trigger reports overlaps without pushing anything, and the kinematic body without
        // gravity leaves the box's position to the detector alone.
        EXPECT_TRUE(box->GetComponent<engine::BoxCollider>()->isTrigger);
        auto* body = box->GetComponent<engine::Rigidbody>();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->isKinematic);
        EXPECT_FALSE(body->useGravity);
        const auto& material = box->GetComponent<engine::Renderer>()->sharedMaterial();
        EXPECT_EQ(material->color(), b.color);
        EXPECT_EQ(material->renderQueue(), 3000);
        EXPECT_EQ(material->GetFloat("_ZWrite"), 0.0f);
        EXPECT_EQ(box->GetComponent<FootCollisionDetector>()->footType, b.foot);
    }
    EXPECT_TRUE(
        log.Has(LogLevel::Info,
                "[CollisionGroundDetector] Left initialized - isTrigger: True, Ground: Ground"));
    EXPECT_TRUE(log.Has(
        LogLevel::Info,
        "[CollisionGroundDetector] Initialized - Ground Height: 0m, Lift Threshold: 0.03m"));

    // The boxes follow the toes each frame.
    scene.SetToes(0.7f, 0.6f);
    scene.Frame();
    // 0.7 - 0.05 = 0.65, the same offset as at creation.
    EXPECT_FLOAT_EQ(scene.detector->FootCollisionCube(10)->transform().position().y, 0.65f);
}

// A missing sampler stops setup and disables the detector. A missing ground or a single missing
// bone only produces log lines, and the rest of setup carries on.
TEST(GroundDetectorStart, FailurePaths) {
    {
        LogCapture log;
        GroundScene scene(false, false, /*withSampler=*/false);
        scene.Frame();
        EXPECT_TRUE(
            log.Has(LogLevel::Error, "[CollisionGroundDetector] BodyTrackerSampler not found!"));
        EXPECT_FALSE(scene.detector->enabled());
        EXPECT_EQ(scene.detector->FootCollisionCube(10), nullptr);
    }
    {
        LogCapture log;
        GroundScene scene(false);
        scene.detector->ground = nullptr;
        // Only the left toe is removed, which shows that the feet are set up independently: the
        // right box must still be created.
        scene.sampler().BonesList[10] = nullptr;
        scene.Frame();
        EXPECT_EQ(log.Count(LogLevel::Warning, "[CollisionGroundDetector] Ground object"), 1u);
        EXPECT_TRUE(log.Has(LogLevel::Error,
                            "[CollisionGroundDetector] Cannot create LeftFootCollision - "
                            "bodyTrackerSampler or bone is null"));
        EXPECT_EQ(scene.detector->FootCollisionCube(10), nullptr);
        EXPECT_NE(scene.detector->FootCollisionCube(11), nullptr);
        EXPECT_EQ(scene.detector->GetFootStateDescription(FootType::Left), "Foot joint not found");
        // The sampler is present here, so it is the cleared ground alone that makes recalibration
        // give up with a warning.
        scene.detector->RecalibrateGroundPosition();
        EXPECT_TRUE(log.Has(LogLevel::Warning,
                            "[CollisionGroundDetector] Cannot recalibrate - missing "
                            "bodyTrackerSampler or ground"));
    }
}

// Contact grounds a foot; only a lift beyond 3 cm without contact lifts it; no
// foot changes twice within 0.1 s.
TEST(GroundDetectorStates, FollowContactLiftThresholdAndCooldown) {
    LogCapture log;
    GroundScene scene(false);
    struct Step {
        float toeY;
        bool contact;
        FootState expected;
    };
    const std::vector<Step> steps = {
        {0.10f, false, FootState::InAir},     // t 0.03125
        {0.00f, false, FootState::InAir},     // at ground height without contact
        {0.00f, true, FootState::InAir},      // contact, but 0.094 s since the start: blocked
        {0.00f, true, FootState::OnGround},   // t 0.125
        {0.02f, false, FootState::OnGround},  // box left the ground, toe within 3 cm
        {0.04f, false, FootState::OnGround},  // lifted, 0.0625 s after the change: blocked
        {0.04f, false, FootState::OnGround},  // 0.094 s: blocked
        {0.04f, false, FootState::InAir},     // t 0.25
        {0.04f, true, FootState::InAir},      // contact 0.03 s after lifting: blocked ...
        {0.04f, true, FootState::InAir},     {0.04f, true, FootState::InAir},
        {1.00f, true, FootState::OnGround},  // ... applied 0.125 s after; contact beats height
    };
    // Step i is evaluated at (i + 1) / 32 s. The changes land at 0.125, 0.25 and 0.375 s, four
    // frames apart, because three frames (0.09375 s) still fall inside the 0.1 s cooldown.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        scene.SetToes(steps[i].toeY, 0.5f);
        // Enter and exit are reported only when contact differs from what the detector already
        // holds, as a physics engine would do. The first step reports nothing, since its frame
        // also performs setup.
        if (steps[i].contact != scene.detector->IsTouching(FootType::Left) && i > 0) {
            steps[i].contact ? scene.detector->OnFootCollisionEnter(FootType::Left)
                             : scene.detector->OnFootCollisionExit(FootType::Left);
        }
        scene.Frame();
        EXPECT_EQ(scene.detector->LeftFootState(), steps[i].expected);
        EXPECT_EQ(scene.detector->RightFootState(), FootState::InAir);
    }
    using E = std::tuple<FootType, FootState>;
    // One event per actual change. Blocked attempts and frames that confirm the current state
    // raise none.
    EXPECT_EQ(scene.events, (std::vector<E>{{FootType::Left, FootState::OnGround},
                                            {FootType::Left, FootState::InAir},
                                            {FootType::Left, FootState::OnGround}}));
    // The blocked steps are indices 2, 5, 6, 8, 9 and 10: one before the first grounding, two
    // before the lift and three before the second grounding.
    EXPECT_EQ(log.Count("LEFT foot state change blocked by cooldown"), 6u);
    EXPECT_TRUE(
        log.Has(LogLevel::Info,
                "[CollisionGroundDetector] LEFT foot: InAir \u2192 OnGround (Height: 0.000m, "
                "Above Ground: 0.000m, Collision: True)"));
    // Two frames after the change is exactly 0.0625 s, a tie at three decimals that formatting
    // rounds to the even digit, hence 0.062 and not 0.063.
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[CollisionGroundDetector] LEFT foot state change blocked by cooldown: "
                        "OnGround \u2192 InAir (Time since last change: 0.062s, Cooldown: 0.1s)"));
    // The left foot's ankle and toe cubes show the latest state; the right foot's stay white.
    EXPECT_EQ(scene.sampler().FootMaterial(7)->color(), BodyTrackerSampler::FOOT_COLOR_GROUNDED);
    EXPECT_EQ(scene.sampler().FootMaterial(10)->color(), BodyTrackerSampler::FOOT_COLOR_GROUNDED);
    EXPECT_EQ(scene.sampler().FootMaterial(11)->color(), BodyTrackerSampler::FOOT_COLOR_LIFTED);
    // The sampler's pseudo-joint takes the detector's states over the action bits.
    const auto records = scene.sampler().CreateExtendedTrackingData();
    // posX carries the left foot and posY the right: the left ended on the ground (1), the right
    // never left the air (0).
    EXPECT_EQ(records[24].localPose.posX, 1.0);
    EXPECT_EQ(records[24].localPose.posY, 0.0);
}

TEST(GroundDetectorStates, ChangeLinesNeedDebugLogging) {
    LogCapture log;
    GroundScene scene(false);
    scene.detector->enableDebugLog = false;
    scene.SetToes(0.0f, 0.5f);
    // Contact is reported before the first frame and must survive setup. The cooldown then blocks
    // frames one to three and frame four applies the change, so both kinds of log line would
    // appear if debug logging were on.
    scene.detector->OnFootCollisionEnter(FootType::Left);
    for (int i = 0; i < 4; ++i) scene.Frame();
    EXPECT_EQ(scene.detector->LeftFootState(), FootState::OnGround);
    EXPECT_EQ(log.Count("foot state change blocked"), 0u);
    EXPECT_EQ(log.Count("LEFT foot: "), 0u);
}

// Trigger contacts with the ground object reach the detector through the relay.
TEST(GroundDetectorStates, RelayReportsContactWithTheGroundOnly) {
    LogCapture log;
    GroundScene scene(false, /*touchableGround=*/true);
    auto& obstacle = scene.avatar.World().CreateObject("Obstacle");
    // The obstacle spans y 0.75 to 1.25, and the right box under a toe at 1.0 spans 0.90 to 1.00.
    // The left box at 0.40 to 0.50 touches neither the obstacle nor the ground.
    obstacle.transform().setPosition({0.1f, 1.0f, 0.0f});
    obstacle.AddComponent<engine::BoxCollider>().size = glm::vec3(0.5f);

    scene.SetToes(0.5f, 1.0f);  // right box inside the obstacle, not the ground
    scene.Frame();
    scene.Frame();
    EXPECT_FALSE(scene.detector->IsTouching(FootType::Right));
    // The relay logs a trigger with any object, but only the ground object may change IsTouching.
    EXPECT_GE(log.Count("Right foot trigger enter: Obstacle"), 1u);

    // The box centre lands at y = 0, so it spans -0.05 to 0.05 and crosses the slab at -0.01 to
    // 0.01.
    scene.SetToes(0.05f, 1.0f);  // left box reaches into the ground
    for (int i = 0; i < 3; ++i) scene.Frame();
    EXPECT_TRUE(scene.detector->IsTouching(FootType::Left));
    EXPECT_EQ(scene.detector->LeftFootState(), FootState::OnGround);
    // The overlap lasts for several frames but counts as one enter.
    EXPECT_EQ(log.Count("*** LEFT foot collision ENTER ***"), 1u);

    scene.SetToes(0.5f, 1.0f);
    // Five frames leave room for the exit to arrive and for the four frames the cooldown needs
    // after the grounding.
    for (int i = 0; i < 5; ++i) scene.Frame();
    EXPECT_FALSE(scene.detector->IsTouching(FootType::Left));
    EXPECT_EQ(log.Count("*** LEFT foot collision EXIT ***"), 1u);
    EXPECT_EQ(scene.detector->LeftFootState(), FootState::InAir);
}

// The ground is placed in the first frame whose foot height is within 2 cm of the
// previous valid one.
TEST(GroundDetectorAutoAdjust, PlacesTheGroundOnceTheFeetHoldStill) {
    struct Case {
        const char* name;
        glm::vec2 first, second;  // (left, right) toe heights; 0 leaves a toe at the origin
        bool placed;
    };
    // In float, 0.27 - 0.25 comes out slightly above 0.02, so the second case falls just outside
    // the limit. In the third case the left toe stays untracked and the right one alone must
    // suffice.
    for (const Case& c : {Case{"1.5 cm apart", {0.25f, 0.25f}, {0.265f, 0.265f}, true},
                          Case{"2.0 cm apart", {0.25f, 0.25f}, {0.27f, 0.27f}, false},
                          Case{"right toe alone", {0.0f, 0.25f}, {0.0f, 0.265f}, true}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        GroundScene scene(true);
        auto place = [&scene](glm::vec2 heights) {
            // Height 0 puts the toe at the true origin. Keeping x at 0.1 would leave it 0.1 m
            // away, right at the edge of the untracked radius.
            scene.avatar.bones[10]->transform().setPosition(
                heights.x == 0.0f ? glm::vec3(0.0f) : glm::vec3(-0.1f, heights.x, 0.0f));
            scene.avatar.bones[11]->transform().setPosition(
                heights.y == 0.0f ? glm::vec3(0.0f) : glm::vec3(0.1f, heights.y, 0.0f));
        };
        place({0.0f, 0.0f});  // untracked at the start: no placement there
        scene.Frame();
        place(c.first);
        scene.Frame();
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            "[CollisionGroundDetector] Initial foot position recorded: 0.250m"));
        place(c.second);
        scene.Frame();
        EXPECT_EQ(scene.detector->hasAutoAdjusted(), c.placed);
        // Placement grounds both feet together, even when only the right toe was tracked. It also
        // skips the cooldown, as only three frames (0.094 s) have run.
        EXPECT_EQ(scene.detector->AreBothFeetOnGround(), c.placed);
    }
}

TEST(GroundDetectorAutoAdjust, PlacementUsesTheBoxBottomsAndGroundsBothFeet) {
    LogCapture log;
    GroundScene scene(true);
    scene.SetToes(0.0f, 0.0f);
    // SetToes keeps the x offsets, so both toes are moved to the origin by hand to count as
    // untracked. Otherwise setup could place the ground at once, as in
    // TrackedFeetAtStartArePlacedAtOnce.
    scene.avatar.bones[10]->transform().setPosition(glm::vec3(0.0f));
    scene.avatar.bones[11]->transform().setPosition(glm::vec3(0.0f));
    scene.Frame();
    scene.SetToes(0.25f, 0.3f);
    scene.Frame();  // recorded; boxes now at 0.20 and 0.25
    scene.SetToes(0.26f, 0.3f);
    // Placement reads the boxes before they follow the toes in the same frame. The left box is
    // still at 0.20, its bottom at 0.15, and the -0.05 offset gives 0.10. Moving the boxes first
    // would give 0.11.
    scene.Frame();  // placed from the boxes as they stood

    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[CollisionGroundDetector] Using cube bottom positions - Left: 0.200m "
                        "(bottom: 0.150m), Right: 0.250m (bottom: 0.200m)"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[CollisionGroundDetector] Ground adjusted to Y: 0.100m (Lowest foot "
                        "bottom: 0.150m, Offset: -0.050m)"));
    EXPECT_FLOAT_EQ(scene.ground->transform().position().y, 0.1f);
    EXPECT_FLOAT_EQ(scene.detector->groundHeight(), 0.1f);
    EXPECT_TRUE(scene.detector->AreBothFeetOnGround());
    // Placement sets the states directly and does not raise OnFootStateChanged, though the foot
    // cubes are still recoloured.
    EXPECT_TRUE(scene.events.empty());
    for (int foot : {7, 8, 10, 11}) {
        EXPECT_EQ(scene.sampler().FootMaterial(foot)->color(),
                  BodyTrackerSampler::FOOT_COLOR_GROUNDED);
    }
    // Contact set by placement holds until the relay reports an exit.
    scene.SetToes(1.0f, 1.0f);
    // The ground's collider is far below, so no exit is ever reported and the feet stay grounded
    // at 1 m, long after the cooldown has passed.
    for (int i = 0; i < 10; ++i) scene.Frame();
    EXPECT_TRUE(scene.detector->AreBothFeetOnGround());

    // Re-armed, it places again from the next stable pair of frames.
    scene.detector->ResetAutoAdjust();
    EXPECT_FALSE(scene.detector->hasAutoAdjusted());
    scene.Frame();
    scene.Frame();
    EXPECT_TRUE(scene.detector->hasAutoAdjusted());
    // Toes at 1.0 put the box centres at 0.95 and their bottoms at 0.90; the -0.05 offset gives
    // 0.85.
    EXPECT_FLOAT_EQ(scene.detector->groundHeight(), 0.85f);
}

TEST(GroundDetectorAutoAdjust, TrackedFeetAtStartArePlacedAtOnce) {
    LogCapture log;
    GroundScene scene(true);
    scene.SetToes(0.25f, 0.25f);
    scene.Frame();
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[CollisionGroundDetector] Initial foot positions valid, adjusting ground "
                        "immediately"));
    EXPECT_TRUE(scene.detector->hasAutoAdjusted());
    // The toe at 0.25 gives a box centre of 0.20, a bottom of 0.15 and a ground at 0.10, all
    // within the first frame.
    EXPECT_FLOAT_EQ(scene.detector->groundHeight(), 0.1f);
    // The start line reports the placed height (the float's shortest text).
    EXPECT_TRUE(
        log.Has(LogLevel::Info, fmt::format("[CollisionGroundDetector] Initialized - Ground "
                                            "Height: {}m, Lift Threshold: 0.03m",
                                            scene.detector->groundHeight())));
}

TEST(GroundDetectorAutoAdjust, UntrackedFeetAreNeverUsed) {
    LogCapture log;
    GroundScene scene(true);
    // The left toe holds perfectly still for all 120 frames, so steadiness alone would allow
    // placement. Being 0.05 m from the origin is what rules it out, while its box still follows
    // it.
    scene.avatar.bones[10]->transform().setPosition(
        {0.0f, 0.05f, 0.0f});  // within 0.1 m of the origin
    scene.avatar.bones[11]->transform().setPosition(glm::vec3(0.0f));
    for (int i = 0; i < 120; ++i) scene.Frame();
    EXPECT_FALSE(scene.detector->hasAutoAdjusted());
    EXPECT_EQ(log.Count("Valid: L=False, R=False"), 1u);  // every 120th frame
    EXPECT_EQ(
        log.Count("Left cube updated - Foot: (0.000, 0.050, 0.000), Cube: (0.000, 0.000, 0.000)"),
        2u);  // every 60th frame
}

// Recalibration works with autoAdjustGround off and needs no steady pair of frames; it uses the
// boxes where they stand after one frame.
TEST(GroundDetectorMaintenance, RecalibrateAndPrintStates) {
    LogCapture log;
    GroundScene scene(false);
    scene.SetToes(0.25f, 0.35f);
    scene.Frame();
    scene.detector->RecalibrateGroundPosition();
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[CollisionGroundDetector] Manual ground recalibration completed"));
    EXPECT_FLOAT_EQ(scene.detector->groundHeight(), 0.1f);

    // Dropping the setup and recalibration lines lets the comparison below demand exactly these
    // lines in this order.
    log.Clear();
    scene.detector->PrintCurrentStates();
    const std::vector<std::string> expected = {
        "[CollisionGroundDetector] === Current Foot States ===",
        "[CollisionGroundDetector] Ground Height: 0.100m, Lift Threshold: 0.030m",
        "[CollisionGroundDetector] Left Foot: OnGround (Height: 0.250m, Above Ground: 0.150m, "
        "Touching: True)",
        "[CollisionGroundDetector] Right Foot: OnGround (Height: 0.350m, Above Ground: 0.250m, "
        "Touching: True)",
        "[CollisionGroundDetector] Any On Ground: True, Both On Ground: True"};
    // Heights above ground are measured from the toes: 0.25 - 0.10 = 0.15 and 0.35 - 0.10 = 0.25.
    // Both feet read as touching although no trigger fired, because recalibration sets contact and
    // state itself, as automatic placement does.
    EXPECT_EQ(log.Texts(LogLevel::Info), expected);
}

}  // namespace
}  // namespace teleop::test
