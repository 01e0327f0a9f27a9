/*
 * Checks that a quad takes its height from its width and the camera's ratio while its bottom edge
 * stays put. The table gives fresh quads three frames each, and the second test changes the camera
 * height under a running resizer. The count of "[wq]" lines shows that a ratio is handled when it
 * changes and not on each frame.
 */
#include "camera/quad_height_resizer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"

namespace teleop {
namespace {

TEST(QuadHeightResizer, FollowsTheRatioOnceAndKeepsTheBottomEdge) {
    struct Case {
        const char* name;
        float width, height;
        glm::vec3 scale;
        float y;
        glm::vec3 expectedScale;
        float expectedY;
        const char* line;  // nullptr: nothing logged
    };
    // In the "defaults" row 640 / 480 = 1.3333, and 1.6 / 1.3333 = 1.2 is the new height. The
    // bottom edge was at 1.5 - 0.5 = 1.0, so the centre moves to 1.0 + 0.6 = 1.6. The 16:9 row
    // already fits: it logs the ratio but moves nothing.
    const Case cases[] = {
        {"defaults",
         640,
         480,
         {1.6f, 1.0f, 1.0f},
         1.5f,
         {1.6f, 1.2f, 1.0f},
         1.6f,
         "[wq] quad newRatio changed to: 1.3333334"},
        {"16:9",
         1280,
         720,
         {1.6f, 0.9f, 1.0f},
         2.0f,
         {1.6f, 0.9f, 1.0f},
         2.0f,
         "[wq] quad newRatio changed to: 1.7777778"},
        {"zero height", 640, 0, {1.6f, 1.0f, 1.0f}, 1.5f, {1.6f, 1.0f, 1.0f}, 1.5f, nullptr},
        {"zero width", 0, 480, {1.6f, 1.0f, 1.0f}, 1.5f, {1.6f, 1.0f, 1.0f}, 1.5f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::TestWorld world;
        engine::LogCapture log;
        auto& quad = world->CreateObject("Quad");
        quad.transform().setLocalScale(c.scale);
        quad.transform().setPosition({0.2f, c.y, 3.0f});
        auto& resizer = quad.AddComponent<QuadHeightResizer>();
        resizer.cameraInfoWidth = c.width;
        resizer.cameraInfoHeight = c.height;
        world.RunFrames(3);
        const glm::vec3 scale = quad.transform().localScale();
        EXPECT_NEAR(scale.x, c.expectedScale.x, 1e-5f);
        EXPECT_NEAR(scale.y, c.expectedScale.y, 1e-5f);
        EXPECT_NEAR(scale.z, c.expectedScale.z, 1e-5f);
        EXPECT_NEAR(quad.transform().position().y, c.expectedY, 1e-5f);
        EXPECT_NEAR(quad.transform().position().x, 0.2f, 1e-6f);
        EXPECT_EQ(log.Count("[wq]"), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_TRUE(log.Has(engine::LogLevel::Info, c.line));
        }
    }
}

TEST(QuadHeightResizer, HeightSetToZeroAtRunTimeLeavesTheQuadUsable) {
    engine::TestWorld world;
    auto& quad = world->CreateObject("Quad");
    quad.transform().setLocalScale({1.6f, 1.0f, 1.0f});
    auto& resizer = quad.AddComponent<QuadHeightResizer>();
    engine::LogCapture log;
    world.Frame();
    resizer.cameraInfoHeight = 0;
    world.RunFrames(3);
    EXPECT_EQ(log.Count("[wq] quad newRatio changed to: "), 2u) << "1.3333334, then 0 once";
    const glm::vec3 scale = quad.transform().localScale();
    // Still the height from the first frame: the ratio 0 is logged but not applied, as dividing
    // the width by it would make the height infinite.
    EXPECT_FLOAT_EQ(scale.y, 1.2f);
    EXPECT_TRUE(std::isfinite(quad.transform().position().y));
    resizer.cameraInfoHeight = 900;  // 640 / 900: a ratio again
    world.Frame();
    // 1.6 * 900 / 640 = 2.25, so the zero did not stop later sizes from being followed.
    EXPECT_NEAR(quad.transform().localScale().y, 1.6f * 900 / 640, 1e-5f);
}

}  // namespace
}  // namespace teleop
