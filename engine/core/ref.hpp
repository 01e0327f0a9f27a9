#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "engine/core/object.hpp"

namespace engine {

// Weak reference to an Object: reads as none once the target is destroyed
// ("none, or destroyed since" are the same to callers). Dereference on the
// main thread only; copying and get() are safe from any thread.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT: implicit by design, `ref = nullptr`
    Ref(T* target)          // NOLINT: implicit by design, `ref = &component`
        : ptr_(target),
          token_(target ? static_cast<const Object*>(target)->lifeToken() : nullptr) {}
    Ref(T& target) : Ref(&target) {}  // NOLINT

    template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
        Ref(const Ref<U>& other)  // NOLINT: Ref<Base> from Ref<Derived>
        : ptr_(other.ptr_), token_(other.token_) {}

    T* get() const {
        return token_ && token_->alive.load(std::memory_order_acquire) ? ptr_ : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    void reset() {
        ptr_ = nullptr;
        token_.reset();
    }

    template <class U>
    bool operator==(const Ref<U>& other) const {
        return get() == other.get();
    }
    bool operator==(const T* other) const { return get() == other; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

  private:
    template <class U>
    friend class Ref;

    T* ptr_ = nullptr;
    std::shared_ptr<detail::LifeToken> token_;
};

}  // namespace engine
