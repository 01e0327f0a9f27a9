#pragma once

#include <string>

#include "engine/core/behaviour.hpp"

namespace engine {
class SceneObject;
}

namespace engine::xr {

// The avatar service's component on a loaded avatar: animation and the posed
// skeleton. Main thread.
class AvatarEntity : public Behaviour {
  public:
    // The object of the level of detail shown now; its transform is the root of the
    // posed skeleton, whose bones are found by name below it. nullptr when none.
    virtual SceneObject* CurrentLodObject() const = 0;
    // Keeps the skeleton posed while nothing of the avatar is drawn.
    virtual void SetUpdateWhenInvisible(bool enabled) = 0;
    virtual bool PlayAnimation(const std::string& name, float loopTime,
                               const std::string& layer) = 0;

  protected:
    AvatarEntity() = default;
};

}  // namespace engine::xr
