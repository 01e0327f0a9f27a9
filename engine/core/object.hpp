#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace engine {

namespace detail {
// Shared between an object and every Ref to it, so a Ref can tell that its
// target is gone without touching the (possibly freed) target itself.
struct LifeToken {
    std::atomic<bool> alive{true};
};
}  // namespace detail

// Base of SceneObject and Component. Not copyable: identity matters, and
// Refs point at exactly one instance.
class Object {
  public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // A component's name is its object's name, as in the editor's hierarchy.
    virtual const std::string& name() const { return name_; }
    virtual void setName(std::string name) { name_ = std::move(name); }

    // True once the object has been destroyed (from the end of its OnDestroy on).
    bool IsDestroyed() const { return !token_->alive.load(std::memory_order_acquire); }

    // Used by Ref<T>; not for general use.
    const std::shared_ptr<detail::LifeToken>& lifeToken() const { return token_; }

  protected:
    explicit Object(std::string name = {});

  private:
    friend class World;
    void MarkDestroyed() { token_->alive.store(false, std::memory_order_release); }

    std::string name_;
    std::shared_ptr<detail::LifeToken> token_;
};

}  // namespace engine
