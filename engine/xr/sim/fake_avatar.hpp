#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/xr/avatar_service.hpp"

namespace engine::xr::sim {

class SimAvatarEntity;

// An avatar service for tests: its states are set by the test, a load builds the
// avatar object at once (a SimAvatarEntity, posing off, at the T-pose time 0) and
// its completion waits for CompleteLoad / FailLoad.
class FakeAvatar : public AvatarService {
  public:
    void SetWorking(bool working) { working_ = working; }
    void SetCanLoad(bool canLoad) { canLoad_ = canLoad; }
    // false: LoadAvatar returns no object and no completion will come.
    void SetLoadGivesObject(bool gives) { givesObject_ = gives; }
    void SetOmittedBones(std::vector<std::string> bones) { omittedBones_ = std::move(bones); }

    bool IsWorking() const override { return working_; }
    void StartAvatarManager(const std::string& accessToken) override;
    bool CanLoadAvatar() const override { return canLoad_; }
    SceneObject* LoadAvatar(const std::string& userId, const std::string& avatarId,
                            const AvatarCapabilities& capabilities,
                            AvatarLoadCompletion completion) override;

    bool HasPendingLoad() const { return static_cast<bool>(pending_); }
    // Runs the waiting completion now with the avatar and its entity; false if none waits.
    bool CompleteLoad();
    // Runs it with the avatar but no entity.
    bool FailLoad();

    SimAvatarEntity* entity() const;
    int startCalls() const { return startCalls_; }
    const std::optional<std::string>& accessToken() const { return accessToken_; }
    const std::optional<std::string>& loadedUserId() const { return loadedUserId_; }
    const std::optional<std::string>& loadedAvatarId() const { return loadedAvatarId_; }
    const std::optional<AvatarCapabilities>& capabilities() const { return capabilities_; }

  private:
    bool working_ = false;
    bool canLoad_ = false;
    bool givesObject_ = true;
    std::vector<std::string> omittedBones_;
    int startCalls_ = 0;
    std::optional<std::string> accessToken_;
    std::optional<std::string> loadedUserId_;
    std::optional<std::string> loadedAvatarId_;
    std::optional<AvatarCapabilities> capabilities_;
    AvatarLoadCompletion pending_;
    Ref<SceneObject> avatar_;
    Ref<AvatarEntity> entity_;
};

}  // namespace engine::xr::sim
