/*
 * Builds world-space boxes from a placed local box and tests them against other boxes and points.
 * Both tests project onto box axes and compare distances with half extents, so they rely on the
 * axes being unit length and perpendicular and on the half extents not being negative.
 */
#include "engine/physics/oriented_box.hpp"

#include <cmath>
#include <glm/geometric.hpp>

namespace engine {

OrientedBox OrientedBox::FromTransform(glm::vec3 position, glm::quat rotation, glm::vec3 scale,
                                       glm::vec3 localCenter, glm::vec3 localSize) {
    OrientedBox box;
    // The local centre is scaled before it is rotated: centre (1, 0, 0) with scale 2 lies two
    // units along the rotated x axis.
    box.center = position + rotation * (localCenter * scale);
    box.axes = {rotation * glm::vec3(1, 0, 0), rotation * glm::vec3(0, 1, 0),
                rotation * glm::vec3(0, 0, 1)};
    // A mirroring scale is negative; without abs the half extent would be too, and the tests would
    // fail. Size 1 at scale -2 gives 1.
    box.halfExtents = glm::abs(localSize * scale) * 0.5f;
    return box;
}

bool OrientedBox::Overlaps(const OrientedBox& b) const {
    // Gottschalk's 15-axis test in this box's frame. The epsilon keeps near-parallel
    // edge pairs (cross products close to zero) from reporting a false separation.
    constexpr float kEpsilon = 1e-6f;
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Component of b's axis j along this box's axis i.
            r[i][j] = glm::dot(axes[i], b.axes[j]);
            absR[i][j] = std::fabs(r[i][j]) + kEpsilon;
        }
    const glm::vec3 d = b.center - center;
    const float t[3] = {glm::dot(d, axes[0]), glm::dot(d, axes[1]), glm::dot(d, axes[2])};
    const glm::vec3& ea = halfExtents;
    const glm::vec3& eb = b.halfExtents;

    for (int i = 0; i < 3; ++i) {
        const float ra = ea[i];
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ra + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        const float rb = eb[j];
        // The centre offset along b's axis j, rebuilt from this box's frame.
        const float tj = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(tj) > ra + rb) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            // The axis here is the cross product of one edge from each box. It is not normalised,
            // which is harmless because both sides of the comparison scale with its length.
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            const float tij = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(tij) > ra + rb) return false;
        }
    }
    return true;
}

bool OrientedBox::Contains(glm::vec3 point) const {
    const glm::vec3 d = point - center;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(glm::dot(d, axes[i])) > halfExtents[i]) return false;
    return true;
}

}  // namespace engine
