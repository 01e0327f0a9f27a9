#pragma once

#include <array>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace engine {

// A box in world space: centre, three unit axes and the half size along each.
struct OrientedBox {
    glm::vec3 center{0.0f};
    std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    glm::vec3 halfExtents{0.5f};

    // Box of local centre/size placed by a position, rotation and (lossy) scale.
    static OrientedBox FromTransform(glm::vec3 position, glm::quat rotation, glm::vec3 scale,
                                     glm::vec3 localCenter, glm::vec3 localSize);

    // Separating-axis test; boxes that only touch count as overlapping.
    bool Overlaps(const OrientedBox& other) const;
    bool Contains(glm::vec3 point) const;
};

}  // namespace engine
