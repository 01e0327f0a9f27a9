/*
 * Checks the values that images and rectangles store or derive, with no layout pass or drawing.
 * Setters are called with ordinary and extreme input, then the getters are compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/test_world.hpp"
#include "engine/ui/image.hpp"
#include "engine/ui/raw_image.hpp"
#include "engine/ui/rect_transform.hpp"

namespace engine {
namespace {

TEST(Image, FillAmountIsClampedToZeroOne) {
    TestWorld tw;
    auto& image = tw->CreateObject("fill").AddComponent<Image>();
    EXPECT_FLOAT_EQ(image.fillAmount(), 1.0f);
    struct Case {
        float input, stored;
    };
    // NaN compares false with both limits, so an ordinary clamp could let it through; it has to
    // end as 0.
    for (const Case& c : {Case{0.305f, 0.305f}, Case{1.7f, 1.0f}, Case{-0.2f, 0.0f},
                          Case{std::nanf(""), 0.0f}, Case{INFINITY, 1.0f}}) {
        image.setFillAmount(c.input);
        EXPECT_FLOAT_EQ(image.fillAmount(), c.stored) << c.input;
    }
}

TEST(RawImage, ShowsTheWholeTextureUntilTheUvRectangleChanges) {
    TestWorld tw;
    auto& screen = tw->CreateObject("screen").AddComponent<RawImage>();
    EXPECT_EQ(screen.uvRect, Rect(0, 0, 1, 1));
    screen.uvRect = Rect(0, 0, -1, 1);  // mirrored
    EXPECT_EQ(screen.uvRect.width, -1.0f);
}

TEST(RectTransform, AnchoredPositionIsTheLocalPositionAndRectFollowsThePivot) {
    TestWorld tw;
    SceneObject& bar = tw->CreateObject("bar");
    bar.transform().setLocalPosition({0, 0, 0.25f});
    auto& rect = bar.AddComponent<RectTransform>();
    rect.setAnchoredPosition({-0.82f, -1.496f});
    // Only x and y are replaced, and the depth of 0.25 set earlier stays.
    EXPECT_EQ(bar.transform().localPosition(), glm::vec3(-0.82f, -1.496f, 0.25f));
    EXPECT_EQ(rect.anchoredPosition(), glm::vec2(-0.82f, -1.496f));

    rect.setSizeDelta({200, 100});
    // The corner is minus pivot times size: the centred pivot gives -0.5 * 200 = -100 and -0.5 *
    // 100 = -50. With the pivot (0, 1) below it becomes 0 and -100.
    EXPECT_EQ(rect.rect(), Rect(-100, -50, 200, 100));
    rect.setPivot({0, 1});
    EXPECT_EQ(rect.rect(), Rect(0, -100, 200, 100));
}

}  // namespace
}  // namespace engine
