#include "camera/quad_height_resizer.hpp"

#include <cmath>

#include "engine/core/transform.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"

namespace teleop {

void QuadHeightResizer::Update() {
    const float ratio = cameraInfoHeight == 0.0f ? 0.0f : cameraInfoWidth / cameraInfoHeight;
    if (ratio == targetWidthToHeightRatio) return;
    engine::Log::Info("[wq] quad newRatio changed to: {}", engine::json::FloatText(ratio));
    targetWidthToHeightRatio = ratio;
    ResizeQuadHeight();
}

void QuadHeightResizer::ResizeQuadHeight() {
    const float ratio = cameraInfoWidth / cameraInfoHeight;
    // A height of 0 set at run time (or a width of 0) leaves no usable ratio: keep the quad
    // as it is, and the stored ratio 0, rather than give it an infinite or NaN height.
    if (!std::isfinite(ratio) || ratio == 0.0f) return;
    targetWidthToHeightRatio = ratio;
    engine::Transform& quad = transform();
    const glm::vec3 scale = quad.localScale();
    const float height = scale.x / targetWidthToHeightRatio;
    quad.setLocalScale({scale.x, height, scale.z});
    const glm::vec3 position = quad.position();
    quad.setPosition({position.x, position.y + (height - scale.y) * 0.5f, position.z});
}

}  // namespace teleop
