/*
 * Keeps position, rotation and scale relative to the parent and works out world values by walking
 * up the parent chain. These are computed on each call, so a change to a parent shows in its
 * descendants at the next read, and the cost grows with depth. The world setters convert back
 * through the parent into local values. SetParent relinks the tree first and then tells the world
 * about scene and active changes.
 */
#include "engine/core/transform.hpp"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"

namespace engine {

namespace {

// Inverse of a scale; an axis scaled to 0 maps back to 0 rather than to infinity.
glm::vec3 SafeDivide(glm::vec3 value, glm::vec3 scale) {
    // For example, (2, 3, 4) over a scale of (2, 0, 4) gives (1, 0, 1).
    return {scale.x != 0.0f ? value.x / scale.x : 0.0f, scale.y != 0.0f ? value.y / scale.y : 0.0f,
            scale.z != 0.0f ? value.z / scale.z : 0.0f};
}

glm::quat Normalised(glm::quat rotation) {
    const float length = glm::length(rotation);
    // The negated test also catches a NaN length, which a plain less-than would let through to the
    // division.
    if (!(length > 1e-12f)) return IdentityQuat();
    return rotation / length;
}

}  // namespace

void Transform::setLocalRotation(glm::quat rotation) {
    localRotation_ = Normalised(rotation);
}

glm::vec3 Transform::position() const {
    return parent_ != nullptr ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::setPosition(glm::vec3 position) {
    localPosition_ = parent_ != nullptr ? parent_->InverseTransformPoint(position) : position;
}

glm::quat Transform::rotation() const {
    // The parent's rotation stands on the left, so the local rotation is applied first and the
    // ancestors' after it.
    return parent_ != nullptr ? parent_->rotation() * localRotation_ : localRotation_;
}

void Transform::setRotation(glm::quat rotation) {
    rotation = Normalised(rotation);
    // Solves world = parent * local for the local rotation; normalising again keeps rounding
    // errors from building up.
    localRotation_ =
        parent_ != nullptr ? Normalised(glm::inverse(parent_->rotation()) * rotation) : rotation;
}

glm::vec3 Transform::lossyScale() const {
    // Multiplies axis by axis and ignores rotation, so it is an approximation when a rotated child
    // sits under a parent with uneven scale.
    return parent_ != nullptr ? parent_->lossyScale() * localScale_ : localScale_;
}

glm::vec3 Transform::eulerAngles() const {
    return ToEuler(rotation());
}
void Transform::setEulerAngles(glm::vec3 degrees) {
    setRotation(Euler(degrees));
}
glm::vec3 Transform::localEulerAngles() const {
    return ToEuler(localRotation_);
}
void Transform::setLocalEulerAngles(glm::vec3 degrees) {
    setLocalRotation(Euler(degrees));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    // IsChildOf counts the transform itself, so this also refuses to make it its own parent. A
    // cycle would leave the walks up the chain without an end.
    if (parent != nullptr && parent->IsChildOf(*this)) {
        Log::Error("Cannot make '{}' a child of '{}', which is inside its own hierarchy", name(),
                   parent->name());
        return;
    }
    SceneObject& object = gameObject();
    // Read while the old parent is still linked, since Detach changes what these calls return.
    const bool wasActive = object.activeInHierarchy();
    const glm::vec3 worldPosition = position();
    const glm::quat worldRotation = rotation();
    const glm::vec3 worldScale = lossyScale();

    Detach();
    parent_ = parent;
    if (parent_ != nullptr) parent_->children_.push_back(this);
    // Without this the local values stay as they are, and the object shifts along with its new
    // parent.
    if (worldPositionStays) {
        setPosition(worldPosition);
        setRotation(worldRotation);
        // A world scale of 6 under a parent scale of 2 gives a local scale of 3. On an axis where
        // the parent's scale is 0 the result is 0.
        localScale_ =
            parent_ != nullptr ? SafeDivide(worldScale, parent_->lossyScale()) : worldScale;
    }
    // An object moved to the top level has no parent to take a scene from, so it keeps its own.
    if (parent_ != nullptr && parent_->gameObject().scene() != object.scene()) {
        object.world().MoveToScene(object, parent_->gameObject().scene());
    }
    const bool nowActive = object.activeInHierarchy();
    // Comes last, when links, pose and scene are already settled.
    if (wasActive != nowActive) object.world().OnActiveChanged(object, nowActive);
}

Transform* Transform::GetChild(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Skipping empty segments makes "/a//b/" find the same transform as "a/b".
        if (segment.empty()) continue;
        const Transform* next = nullptr;
        // The first child with the name wins and there is no backtracking: if two children are
        // called "a" and just the second holds "b", "a/b" gives null.
        for (const Transform* child : current->children_) {
            if (child->name() == segment) {
                next = child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        current = next;
    }
    // A path without any names, such as "/", gives null rather than this transform.
    return current == this ? nullptr : const_cast<Transform*>(current);
}

Transform& Transform::root() {
    Transform* current = this;
    while (current->parent_ != nullptr) current = current->parent_;
    return *current;
}

bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* current = this; current != nullptr; current = current->parent_) {
        if (current == &ancestor) return true;
    }
    return false;
}

glm::vec3 Transform::forward() const {
    return rotation() * kForward;
}
glm::vec3 Transform::right() const {
    return rotation() * kRight;
}
glm::vec3 Transform::up() const {
    return rotation() * kUp;
}

glm::vec3 Transform::TransformPoint(glm::vec3 point) const {
    // Scale, then rotation, then translation: with scale 2, no rotation and position (5, 0, 0),
    // the point (1, 0, 0) becomes (7, 0, 0) in the parent's space.
    const glm::vec3 inParent = localPosition_ + localRotation_ * (localScale_ * point);
    return parent_ != nullptr ? parent_->TransformPoint(inParent) : inParent;
}

glm::vec3 Transform::InverseTransformPoint(glm::vec3 point) const {
    // The ancestors are undone first, from the root down, and this transform's own steps last.
    const glm::vec3 inParent = parent_ != nullptr ? parent_->InverseTransformPoint(point) : point;
    // Reverses TransformPoint step by step: (7, 0, 0) less (5, 0, 0), divided by 2, is (1, 0, 0)
    // again. An axis scaled to 0 can't be recovered and gives 0.
    return SafeDivide(glm::inverse(localRotation_) * (inParent - localPosition_), localScale_);
}

glm::vec3 Transform::TransformDirection(glm::vec3 direction) const {
    // Applies rotation alone, so the length is kept; TransformVector applies scale as well, and
    // neither adds position.
    return rotation() * direction;
}

glm::vec3 Transform::InverseTransformDirection(glm::vec3 direction) const {
    return glm::inverse(rotation()) * direction;
}

glm::vec3 Transform::TransformVector(glm::vec3 vector) const {
    const glm::vec3 inParent = localRotation_ * (localScale_ * vector);
    return parent_ != nullptr ? parent_->TransformVector(inParent) : inParent;
}

glm::vec3 Transform::InverseTransformVector(glm::vec3 vector) const {
    const glm::vec3 inParent =
        parent_ != nullptr ? parent_->InverseTransformVector(vector) : vector;
    return SafeDivide(glm::inverse(localRotation_) * inParent, localScale_);
}

glm::mat4 Transform::localToWorldMatrix() const {
    // The rightmost matrix acts first, which gives the same order as TransformPoint.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) *
                      glm::mat4_cast(localRotation_) * glm::scale(glm::mat4(1.0f), localScale_);
    return parent_ != nullptr ? parent_->localToWorldMatrix() * local : local;
}

void Transform::LookAt(glm::vec3 target, glm::vec3 worldUp) {
    const glm::vec3 direction = target - position();
    // A target at this position gives no direction to face, so the rotation is left alone.
    if (glm::length(direction) < 1e-6f) return;
    setRotation(LookRotation(direction, worldUp));
}

void Transform::LookAt(const Transform& target, glm::vec3 worldUp) {
    LookAt(target.position(), worldUp);
}

void Transform::Detach() {
    if (parent_ == nullptr) return;
    auto& siblings = parent_->children_;
    // Erasing in place keeps the order of the remaining siblings, which GetChild and Find depend
    // on.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
}

}  // namespace engine
