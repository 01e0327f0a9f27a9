/*
 * Checks boxes built from position, rotation, scale, local centre and size. One table drives the
 * overlap cases and asks each pair in both orders, since the answer must not depend on the order.
 * A second test covers the scale and local centre that the table leaves neutral.
 */
#include "engine/physics/oriented_box.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

namespace engine {
namespace {

using glm::vec3;

glm::quat AroundY(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}

// 45 degrees about x, then 45 degrees about `axis`.
glm::quat Tilted(glm::vec3 axis) {
    return glm::angleAxis(glm::radians(45.0f), axis) *
           glm::angleAxis(glm::radians(45.0f), glm::vec3(1, 0, 0));
}

OrientedBox Box(glm::vec3 pos, glm::quat rot = glm::quat(1, 0, 0, 0),
                glm::vec3 size = glm::vec3(1)) {
    return OrientedBox::FromTransform(pos, rot, glm::vec3(1), glm::vec3(0), size);
}

TEST(OrientedBox, SeparatingAxisCases) {
    struct Case {
        const char* what;
        OrientedBox a;
        OrientedBox b;
        bool overlap;
    };
    // An unturned unit box reaches 0.5 along x, so the turned pair parts at 0.5 + 0.707 = 1.207,
    // between the 1.2 and 1.25 tried here. The plate's top is at 0 and the small box's underside
    // at 0.04 - 0.05 = -0.01, an overlap of 0.01.
    const Case cases[] = {
        {"apart on x", Box({0, 0, 0}), Box({1.01f, 0, 0}), false},
        {"touching faces", Box({0, 0, 0}), Box({1.0f, 0, 0}), true},
        {"nested", Box({0, 0, 0}, {1, 0, 0, 0}, glm::vec3(4)), Box({0.5f, 0, 0}), true},
        // Corner of a box turned 45 degrees reaches sqrt(0.5) = 0.707 from its centre.
        {"turned corner reaches", Box({0, 0, 0}), Box({1.2f, 0, 0}, AroundY(45)), true},
        {"turned corner short", Box({0, 0, 0}), Box({1.25f, 0, 0}, AroundY(45)), false},
        // Between 1.59 and 1.6 apart only an edge-edge axis separates these two.
        {"edge axis separates", Box({0, 0, 0}, Tilted(vec3(0, 0, 1))),
         Box({1.62f, 0, 0}, Tilted(vec3(0, 1, 0))), false},
        {"edge axis overlap", Box({0, 0, 0}, Tilted(vec3(0, 0, 1))),
         Box({1.5f, 0, 0}, Tilted(vec3(0, 1, 0))), true},
        {"thin plate under foot", Box({0, -0.05f, 0}, {1, 0, 0, 0}, {10, 0.1f, 10}),
         Box({3, 0.04f, 2}, AroundY(30), glm::vec3(0.1f)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Overlaps(c.b), c.overlap) << c.what;
        EXPECT_EQ(c.b.Overlaps(c.a), c.overlap) << c.what << " (swapped)";
    }
}

TEST(OrientedBox, PlacesLocalCentreAndSizeThroughRotationAndScale) {
    const OrientedBox box =
        OrientedBox::FromTransform({1, 0, 0}, AroundY(90), {2, 1, 1}, {0.5f, 0, 0}, {1, 1, 1});
    // Local +x turns to world -z; the centre offset is scaled first.
    EXPECT_NEAR(box.center.x, 1.0f, 1e-5f);
    EXPECT_NEAR(box.center.z, -1.0f, 1e-5f);
    EXPECT_NEAR(box.halfExtents.x, 1.0f, 1e-6f);
    // The local x half extent of 1 now lies along z: the box spans z from -2 to 0, but x just from
    // 0.5 to 1.5.
    EXPECT_TRUE(box.Contains({1, 0, -1.9f}));
    EXPECT_FALSE(box.Contains({1.9f, 0, -1}));
}

}  // namespace
}  // namespace engine
