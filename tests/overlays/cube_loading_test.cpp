/*
 * Drives a CubeLoading overlay through a simulated world and checks what a user would see: the
 * bobbing, colour-cycling cube, the label text, and the other objects it covers and brings back.
 * LoadingFixture builds the scene and leaves the overlay hidden after one frame. Each test then
 * calls the overlay directly and moves time on with Frame or RunFor, so the three-second message
 * timers run on simulated time. The last test does without the fixture, to cover an overlay that
 * has no list, renderer or label.
 */
#include "overlays/cube_loading.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "engine/core/test_world.hpp"
#include "engine/render/shader.hpp"

namespace teleop {
namespace {

using engine::Color;
using engine::Ref;
using engine::SceneObject;

// The alpha is neither 0 nor 1, so a colour cycle that overwrote it would show up in the tests.
const Color kStartColor{0.1f, 0.2f, 0.3f, 0.6f};

// The overlay on its own object with a cube child, a label and two listed
// objects (one of them already hidden by someone else).
struct LoadingFixture {
    LoadingFixture() {
        world->Build([this] {
            overlayObject = &world->CreateObject("Loading");
            overlayObject->transform().setPosition({0.0f, 1.0f, 2.0f});
            SceneObject& cube = world->CreateObject("Cube", overlayObject);
            cube.transform().setPosition({0.0f, 1.5f, 2.0f});
            auto& renderer = cube.AddComponent<engine::Renderer>();
            auto material = std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Color"));
            material->setColor(kStartColor);
            renderer.setSharedMaterial(material);
            SceneObject& text = world->CreateObject("Text", overlayObject);
            label = &text.AddComponent<engine::Label>("Text");
            // Half scale, and a text unlike baseLoadingText, let the initialisation test prove
            // that the overlay sets both the label's scale and its text.
            text.transform().setLocalScale({0.5f, 0.5f, 0.5f});
            menu = &world->CreateObject("Menu");
            other = &world->CreateObject("Other");
            other->SetActive(false);
            overlay = &overlayObject->AddComponent<CubeLoading>();
            overlay->cubeTransform = &cube.transform();
            overlay->loadingText = label;
            overlay->baseLoadingText = "加载中...";
            overlay->componentsToHide = std::vector<Ref<SceneObject>>{menu, other};
        });
        // This variant leaves the listed objects alone, so the tests begin with the menu active
        // and the other object inactive.
        overlay->HideWithoutShowingComponents();  // the scene starts with it hidden
        world.Frame();
    }
    glm::vec3 CubePosition() const { return overlay->cubeTransform->position(); }
    Color CubeColor() const { return overlay->cubeMaterial->color(); }

    engine::TestWorld world;
    SceneObject* overlayObject = nullptr;
    SceneObject* menu = nullptr;
    SceneObject* other = nullptr;
    engine::Label* label = nullptr;
    CubeLoading* overlay = nullptr;
};

TEST(CubeLoading, InitialisesFromItsSceneParts) {
    LoadingFixture f;
    EXPECT_TRUE(f.overlay->isInitialized);
    // The label takes the scene's loading text, not the other way round.
    EXPECT_EQ(f.overlay->baseLoadingText, "加载中...");
    EXPECT_EQ(f.label->text(), "加载中...");
    EXPECT_EQ(f.label->transform().localScale(), glm::vec3(1.0f));
    EXPECT_EQ(f.overlay->startPosition, glm::vec3(0.0f, 1.5f, 2.0f));
    ASSERT_TRUE(f.overlay->cubeMaterial);
    EXPECT_EQ(f.overlay->originalColor, kStartColor);
    EXPECT_FALSE(f.overlay->IsVisible());
}

TEST(CubeLoading, ShowThenHideRestoresOnlyWhatWasVisible) {
    LoadingFixture f;
    f.overlay->Show();
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_TRUE(f.overlay->isAnimating);
    EXPECT_FALSE(f.menu->activeSelf());
    f.world.RunFor(1.0);
    f.overlay->Hide();
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_FALSE(f.overlay->isAnimating);
    EXPECT_TRUE(f.menu->activeSelf());
    EXPECT_FALSE(f.other->activeSelf());
}

TEST(CubeLoading, BobsAndCyclesItsColourOnFrameTime) {
    LoadingFixture f;
    f.overlay->Show();
    // A frame of zero length updates the cube without moving time on, which pins the colour to the
    // very start of the cycle.
    f.world.Frame(0.0);
    // At totalTime 0 the cycle gives (0.5, 0.9546, 0.1216) with the start alpha.
    EXPECT_NEAR(f.CubeColor().r, 0.5f, 1e-4f);
    EXPECT_NEAR(f.CubeColor().g, 0.9546f, 1e-4f);
    EXPECT_NEAR(f.CubeColor().b, 0.1216f, 1e-4f);
    EXPECT_FLOAT_EQ(f.CubeColor().a, kStartColor.a);
    // After π/4 s the cube is expected 0.2 above its start height of 1.5.
    f.world.Frame(std::numbers::pi / 4.0);
    EXPECT_NEAR(f.CubePosition().y, 1.5f + 0.2f, 1e-5f);

    f.overlay->enableColorAnimation = false;
    const Color before = f.CubeColor();
    f.world.Frame(0.3);
    EXPECT_EQ(f.CubeColor(), before);
}

TEST(CubeLoading, TimeoutMessageStandsStillAndHidesItselfAfterThreeSeconds) {
    LoadingFixture f;
    f.overlay->Show();
    f.world.RunFor(0.5);
    f.overlay->ShowTimeout("数据请求超时");
    EXPECT_FALSE(f.overlay->isAnimating);
    EXPECT_EQ(f.label->text(), "数据请求超时");
    EXPECT_EQ(f.CubePosition(), f.overlay->startPosition);
    EXPECT_EQ(f.CubeColor(), kStartColor);
    // Still inside the three seconds at 2.9 s; the later 0.2 s brings the total to 3.1 s and
    // crosses the limit. The cube must rest at its start position meanwhile.
    f.world.RunFor(2.9);
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_FALSE(f.menu->activeSelf());
    EXPECT_EQ(f.CubePosition(), f.overlay->startPosition);
    f.world.RunFor(0.2);
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_TRUE(f.menu->activeSelf());
    EXPECT_FALSE(f.other->activeSelf());
}

TEST(CubeLoading, FailureWithoutShowHidesNothingAndRestoresFromTheLastShow) {
    LoadingFixture f;
    // Without a preceding Show the listed objects are neither hidden nor recorded, so the hide
    // that follows has nothing to restore.
    f.overlay->ShowFailure("失败");
    EXPECT_TRUE(f.menu->activeSelf());
    f.menu->SetActive(false);  // nothing recorded it, so nothing brings it back
    f.world.RunFor(3.1);
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_FALSE(f.menu->activeSelf());
}

TEST(CubeLoading, TimersOfEarlierMessagesEndWithTheOverlay) {
    LoadingFixture f;
    f.overlay->ShowWithMessage("one");
    f.world.RunFor(2.0);
    // Each message starts its own timer and does not replace the earlier one. The first fires at 3
    // s, which is before the 3.1 s reached here; the second would be due at 5 s.
    f.overlay->ShowWithMessage("two");
    f.world.RunFor(1.1);
    EXPECT_FALSE(f.overlay->IsVisible());  // 3 s after the first
    f.overlay->Show();
    // This reaches 5.6 s, past the 5 s at which the second timer would have fired had the hide not
    // ended it.
    f.world.RunFor(2.5);
    EXPECT_TRUE(f.overlay->IsVisible());  // the second timer ended with the hide

    f.overlay->Hide();
    f.overlay->ShowWithMessage("three");
    f.world.RunFor(1.0);
    f.overlay->Hide();
    f.overlay->Show();
    // 3.5 s after message "three", so its timer would have fired by now if an explicit Hide left
    // it running.
    f.world.RunFor(2.5);
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_FALSE(f.menu->activeSelf());
}

TEST(CubeLoading, ShowAfterAMessageKeepsItsTimerAndResetsTheLabel) {
    LoadingFixture f;
    f.overlay->ShowWithMessage("超时");
    f.world.RunFor(1.0);
    f.overlay->Show();
    EXPECT_EQ(f.label->text(), "加载中...");
    EXPECT_TRUE(f.overlay->isAnimating);
    // 3.1 s after the message but only 2.1 s after Show: the overlay goes away on the message's
    // timer, and that hide also restores what Show covered.
    f.world.RunFor(2.1);
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_TRUE(f.menu->activeSelf());
}

TEST(CubeLoading, VisibleOnlyWhileActiveInTheHierarchy) {
    LoadingFixture f;
    SceneObject& parent = f.world->CreateObject("Canvas");
    f.overlayObject->transform().SetParent(&parent.transform());
    f.overlay->ShowWithoutHidingComponents();
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_TRUE(f.menu->activeSelf());
    parent.SetActive(false);
    EXPECT_FALSE(f.overlay->IsVisible());
    parent.SetActive(true);
    // Toggle acts on the current visibility. Its showing half covers the list as Show does, unlike
    // ShowWithoutHidingComponents above, which is why the menu is inactive after the second call.
    f.overlay->Toggle();
    EXPECT_FALSE(f.overlay->IsVisible());
    f.overlay->Toggle();
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_FALSE(f.menu->activeSelf());
    f.overlay->HideWithoutShowingComponents();
    EXPECT_FALSE(f.menu->activeSelf());
}

TEST(CubeLoading, ListEditsAndMissingParts) {
    engine::TestWorld world;
    SceneObject& object = world->CreateObject("Bare");
    auto& overlay = object.AddComponent<CubeLoading>();
    SceneObject& a = world->CreateObject("A");
    overlay.RemoveComponentToHide(&a);  // no list yet
    overlay.AddComponentToHide(nullptr);
    EXPECT_FALSE(overlay.componentsToHide.has_value());
    overlay.AddComponentToHide(&a);
    // Duplicates are kept, and a removal takes out one entry only, so the object is still listed
    // once and the Show below covers it.
    overlay.AddComponentToHide(&a);
    ASSERT_EQ(overlay.componentsToHide->size(), 2u);
    overlay.RemoveComponentToHide(&a);
    EXPECT_EQ(overlay.componentsToHide->size(), 1u);

    // No renderer, no label: every step that needs them is skipped.
    EXPECT_EQ(overlay.cubeTransform.get(), &object.transform());
    overlay.Show();
    EXPECT_FALSE(a.activeSelf());
    world.RunFor(0.5);
    overlay.ShowWithMessage("x");
    world.RunFor(3.1);
    EXPECT_FALSE(overlay.IsVisible());
    EXPECT_TRUE(a.activeSelf());
}

}  // namespace
}  // namespace teleop
