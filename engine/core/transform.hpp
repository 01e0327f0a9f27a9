#pragma once

#include <cstddef>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string_view>
#include <vector>

#include "engine/core/component.hpp"

namespace engine {

// Position, rotation and scale of an object relative to its parent (left-handed,
// y up, z forward; see engine/math/math.hpp for how glm is used). World values
// are computed from the parent chain on each read, so they are never stale.
class Transform : public Component {
  public:
    glm::vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(glm::vec3 position) { localPosition_ = position; }
    glm::quat localRotation() const { return localRotation_; }
    void setLocalRotation(glm::quat rotation);
    glm::vec3 localScale() const { return localScale_; }
    void setLocalScale(glm::vec3 scale) { localScale_ = scale; }

    glm::vec3 position() const;
    void setPosition(glm::vec3 position);
    glm::quat rotation() const;
    void setRotation(glm::quat rotation);
    // Product of the scales up the chain; exact without rotated non-uniform parents.
    glm::vec3 lossyScale() const;

    // Degrees, rotation applied z, then x, then y.
    glm::vec3 eulerAngles() const;
    void setEulerAngles(glm::vec3 degrees);
    glm::vec3 localEulerAngles() const;
    void setLocalEulerAngles(glm::vec3 degrees);

    Transform* parent() const { return parent_; }
    // Moves the object (and its subtree) under `parent` (nullptr: to the root of
    // its scene, or of the parent's scene). worldPositionStays keeps the world
    // pose; otherwise the local values stay. A parent inside the object's own
    // subtree is refused with an error line.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t childCount() const { return children_.size(); }
    Transform* GetChild(std::size_t index) const;
    // Direct child by name; "a/b" walks down a path. nullptr when absent.
    Transform* Find(std::string_view path) const;
    Transform& root();
    bool IsChildOf(const Transform& ancestor) const;  // true for itself too

    glm::vec3 forward() const;
    glm::vec3 right() const;
    glm::vec3 up() const;

    // Local point to world (position, rotation, scale of the whole chain).
    glm::vec3 TransformPoint(glm::vec3 point) const;
    glm::vec3 InverseTransformPoint(glm::vec3 point) const;
    // Rotation only.
    glm::vec3 TransformDirection(glm::vec3 direction) const;
    glm::vec3 InverseTransformDirection(glm::vec3 direction) const;
    // Rotation and scale, no translation.
    glm::vec3 TransformVector(glm::vec3 vector) const;
    glm::vec3 InverseTransformVector(glm::vec3 vector) const;
    glm::mat4 localToWorldMatrix() const;

    // Turns forward towards `target` with up as close to worldUp as possible.
    // Target at the own position: the rotation stays.
    void LookAt(glm::vec3 target, glm::vec3 worldUp = {0.0f, 1.0f, 0.0f});
    void LookAt(const Transform& target, glm::vec3 worldUp = {0.0f, 1.0f, 0.0f});

    Transform() = default;

  private:
    friend class SceneObject;
    friend class World;
    void Detach();

    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

}  // namespace engine
