/*
 * Checks how a progress ring stores its values, pushes them into its image's material and animates
 * between them. The controller makes its own copy of the material at Start, so a frame must run
 * before that copy can be read. The tests then set values through the controller and compare what
 * it stores with what the copy holds. Animated changes advance with the test world's frames, so
 * their timing is exact and needs no real waiting.
 */
#include "overlays/circular_progress_controller.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/render/shader.hpp"

namespace teleop {
namespace {

using engine::Color;

struct RingFixture {
    explicit RingFixture(bool withMaterial = true) {
        engine::SceneObject& object = world->CreateObject("Ring");
        image = &object.AddComponent<engine::Image>();
        if (withMaterial) {
            shared = std::make_shared<engine::Material>(engine::Shader::Find("UI/Default"));
            image->material = shared;
        }
        ring = &object.AddComponent<CircularProgressController>();
        world.Frame(0.01);  // Start
    }
    // Reads the controller's own copy, which is what gets displayed. Do not call it on a fixture
    // built without a material, where there is no copy.
    float Shown() const { return ring->materialInstance()->GetFloat("_Progress"); }

    engine::TestWorld world;
    std::shared_ptr<engine::Material> shared;
    engine::Image* image = nullptr;
    CircularProgressController* ring = nullptr;
};

TEST(CircularProgressController, StartPushesTheFivePropertiesIntoItsOwnMaterialCopy) {
    RingFixture f;
    const auto& material = f.ring->materialInstance();
    ASSERT_TRUE(material);
    EXPECT_NE(material, f.shared);
    // The image must be switched over to the copy, or later changes would not appear on it.
    EXPECT_EQ(f.image->material, material);
    EXPECT_FLOAT_EQ(material->GetFloat("_Thickness"), 0.1f);
    EXPECT_FLOAT_EQ(material->GetFloat("_StartAngle"), 0.0f);
    EXPECT_EQ(material->GetColor("_Color"), Color(0, 1, 0, 1));
    EXPECT_EQ(material->GetColor("_BackgroundColor"), Color(0.2f, 0.2f, 0.2f, 1));
    EXPECT_FLOAT_EQ(material->GetFloat("_Progress"), 0.0f);
    EXPECT_FALSE(f.shared->HasProperty("_Thickness"));  // the shared one is untouched
}

// NaN ends at the lower bound for progress and thickness. Angles are not clamped but lose whole
// turns and keep their sign: 450 becomes 90 and -400 becomes -40, while infinity, which has no
// remainder, becomes 0.
TEST(CircularProgressController, ClampsEveryStoredValue) {
    RingFixture f;
    const struct {
        float in;
        float shown;
    } progress[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}, {INFINITY, 1.0f}};
    for (const auto& c : progress) {
        f.ring->SetProgress(c.in, false);
        EXPECT_FLOAT_EQ(f.ring->GetProgress(), c.shown) << c.in;
        EXPECT_FLOAT_EQ(f.Shown(), c.shown) << c.in;
        EXPECT_FLOAT_EQ(f.ring->progress, c.shown) << c.in;
    }
    const struct {
        float in;
        float stored;
    } thickness[] = {{0.001f, 0.01f}, {2.0f, 0.5f}, {0.2f, 0.2f}, {NAN, 0.01f}};
    for (const auto& c : thickness) {
        f.ring->SetThickness(c.in);
        EXPECT_FLOAT_EQ(f.ring->thickness, c.stored) << c.in;
        EXPECT_FLOAT_EQ(f.ring->materialInstance()->GetFloat("_Thickness"), c.stored);
    }
    const struct {
        float in;
        float stored;
    } angles[] = {{450.0f, 90.0f}, {-30.0f, -30.0f}, {-400.0f, -40.0f}, {INFINITY, 0.0f}};
    for (const auto& c : angles) {
        f.ring->SetStartAngle(c.in);
        EXPECT_FLOAT_EQ(f.ring->startAngle, c.stored) << c.in;
        EXPECT_FLOAT_EQ(f.ring->materialInstance()->GetFloat("_StartAngle"), c.stored);
    }
    f.ring->SetProgressColor(Color::red);
    EXPECT_EQ(f.ring->materialInstance()->GetColor("_Color"), Color::red);
    f.ring->SetBackgroundColor(Color::blue);
    EXPECT_EQ(f.ring->materialInstance()->GetColor("_BackgroundColor"), Color::blue);
}

TEST(CircularProgressController, FullSweepIsEasedOverHalfASecond) {
    RingFixture f;
    f.ring->SetProgress(1.0f, true);
    EXPECT_TRUE(f.ring->IsAnimating());
    f.world.RunFor(0.25, 0.01);
    // The first step ran at once with the previous frame's delta, so 0.26 s of
    // curve have passed: just past half way on 3t^2 - 2t^3.
    EXPECT_NEAR(f.ring->GetProgress(), 0.5f, 0.07f);
    // 0.26 s of a 0.5 s sweep is t = 0.52, which the curve maps to about 0.53.
    EXPECT_GT(f.ring->GetProgress(), 0.5f);
    // This brings the curve to about 0.49 s, just short of the end, and the next run takes it past
    // 0.5 s.
    f.world.RunFor(0.23, 0.01);
    EXPECT_TRUE(f.ring->IsAnimating());
    EXPECT_LT(f.ring->GetProgress(), 1.0f);
    f.world.RunFor(0.05, 0.01);
    EXPECT_FALSE(f.ring->IsAnimating());
    EXPECT_FLOAT_EQ(f.Shown(), 1.0f);
}

TEST(CircularProgressController, AnimatedRequestsThatNeedNoTimeApplyAtOnce) {
    RingFixture f;
    f.ring->SetProgress(0.4f, false);
    f.ring->SetProgress(0.4f, true);  // already shown: duration 0
    EXPECT_FALSE(f.ring->IsAnimating());
    EXPECT_FLOAT_EQ(f.Shown(), 0.4f);

    // None of these speeds gives a usable duration, so the value must be applied at once and not
    // leave an animation that never ends.
    for (float speed : {0.0f, -1.0f, NAN}) {
        f.ring->animationSpeed = speed;
        f.ring->SetProgress(0.9f, true);
        EXPECT_FALSE(f.ring->IsAnimating()) << speed;
        EXPECT_FLOAT_EQ(f.Shown(), 0.9f) << speed;
        // Going back to 0.4 gives the next speed a real distance to cover. Otherwise the request
        // would be instant for having nothing to do.
        f.ring->SetProgress(0.4f, false);
    }
    // With a valid speed again, the immediate changes below are due to the switched-off animation
    // alone.
    f.ring->animationSpeed = 2.0f;
    f.ring->animateProgress = false;
    f.ring->SetProgressPercentage(75);
    EXPECT_FLOAT_EQ(f.Shown(), 0.75f);
    // 0.75 plus 0.5 is 1.25, which is clamped to 1.
    f.ring->AddProgress(0.5f);
    EXPECT_FLOAT_EQ(f.Shown(), 1.0f);
    f.ring->Empty();
    EXPECT_FLOAT_EQ(f.Shown(), 0.0f);
    f.ring->FillCompletely();
    EXPECT_FLOAT_EQ(f.Shown(), 1.0f);
}

TEST(CircularProgressController, NewRequestDuringAnAnimationRestartsFromTheValueOnDisplay) {
    RingFixture f;
    f.ring->SetProgress(1.0f, true);
    f.world.RunFor(0.1, 0.01);
    const float midway = f.ring->GetProgress();
    ASSERT_GT(midway, 0.0f);
    ASSERT_LT(midway, 1.0f);
    f.ring->SetProgress(0.0f, true);
    EXPECT_LT(f.ring->GetProgress(), midway);  // the restart's first step moves at once
    // The two bounds exclude both wrong restarts: one from 1 would read above midway, and a jump
    // straight to 0 would fall more than 0.05 below it.
    EXPECT_GT(f.ring->GetProgress(), midway - 0.05f);
    f.world.RunFor(0.6, 0.01);
    EXPECT_FALSE(f.ring->IsAnimating());
    EXPECT_FLOAT_EQ(f.Shown(), 0.0f);
}

TEST(CircularProgressController, ImmediateSetDuringAnAnimationRetargetsIt) {
    RingFixture f;
    f.ring->SetProgress(1.0f, true);
    f.world.RunFor(0.1, 0.01);
    f.ring->SetProgress(0.2f, false);
    EXPECT_FLOAT_EQ(f.Shown(), 0.2f);
    // The running animation is not cancelled. Its target becomes 0.2, so it finishes there and
    // does not carry on to 1.
    EXPECT_TRUE(f.ring->IsAnimating());
    f.world.RunFor(0.6, 0.01);
    EXPECT_FALSE(f.ring->IsAnimating());
    EXPECT_FLOAT_EQ(f.Shown(), 0.2f);
}

TEST(CircularProgressController, WithoutAMaterialReportsOnceAndKeepsItsValues) {
    engine::LogCapture log;
    RingFixture f(false);
    EXPECT_EQ(
        log.Count(engine::LogLevel::Error, "请为Image组件分配使用CircularProgress着色器的材质！"),
        1u);
    EXPECT_FALSE(f.ring->materialInstance());
    f.ring->SetProgress(0.6f, false);
    f.ring->SetThickness(0.3f);
    EXPECT_FLOAT_EQ(f.ring->GetProgress(), 0.6f);
    EXPECT_FLOAT_EQ(f.ring->thickness, 0.3f);
    // Still one error after two more setters, so the missing material is reported at Start and not
    // for each change.
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "CircularProgress"), 1u);
}

TEST(CircularProgressController, DestroyStopsTheAnimationAndDropsTheCopy) {
    RingFixture f;
    f.ring->SetProgress(1.0f, true);
    f.world->DestroyImmediate(*f.ring);
    // The image is left without a material, because the one it showed was the controller's copy.
    EXPECT_FALSE(f.image->material);
    f.world.RunFor(0.6, 0.01);  // a left-over routine would touch the freed ring
}

}  // namespace
}  // namespace teleop
