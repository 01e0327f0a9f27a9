#pragma once

#include <functional>
#include <string>

#include "engine/core/ref.hpp"
#include "engine/xr/avatar_entity.hpp"

namespace engine {
class SceneObject;
}

namespace engine::xr {

enum class AvatarControlSource { MainPlayer, OtherPlayer };
enum class AvatarManifestation { FullBody, HalfBody };

struct AvatarCapabilities {
    AvatarControlSource controlSource = AvatarControlSource::MainPlayer;
    AvatarManifestation manifestation = AvatarManifestation::FullBody;
    bool bodyCulling = false;
};

// Runs on the main thread once the avatar has loaded, or failed to: then the
// entity is none. The avatar object belongs to the world; hold it as a Ref.
using AvatarLoadCompletion = std::function<void(Ref<SceneObject> avatar, Ref<AvatarEntity> entity)>;

// The headset's avatar service. Main thread.
class AvatarService {
  public:
    virtual ~AvatarService() = default;

    virtual bool IsWorking() const = 0;
    // Hands the user's access token to the service's login and starts its avatar manager.
    virtual void StartAvatarManager(const std::string& accessToken) = 0;
    virtual bool CanLoadAvatar() const = 0;
    // Starts loading the avatar of `userId` (an empty avatarId: the user's own) into
    // the current world. Returns the avatar object at once, or nullptr when nothing
    // will load (and no completion comes). The completion runs in a later frame.
    virtual SceneObject* LoadAvatar(const std::string& userId, const std::string& avatarId,
                                    const AvatarCapabilities& capabilities,
                                    AvatarLoadCompletion completion) = 0;
};

}  // namespace engine::xr
