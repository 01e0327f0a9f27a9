#pragma once

#include <string>

#include "engine/xr/avatar_service.hpp"
#include "engine/xr/sim/walking_operator.hpp"

namespace engine::xr::sim {

// The avatar service of the host: works at once, loads once started with a token,
// and delivers a SimAvatarEntity (half-body skeleton following the walking
// operator) through the main-thread dispatch, i.e. in a later frame.
class SimAvatar : public AvatarService {
  public:
    explicit SimAvatar(WalkingOperator walker = WalkingOperator{});

    bool IsWorking() const override { return true; }
    void StartAvatarManager(const std::string& accessToken) override;
    bool CanLoadAvatar() const override { return started_; }
    SceneObject* LoadAvatar(const std::string& userId, const std::string& avatarId,
                            const AvatarCapabilities& capabilities,
                            AvatarLoadCompletion completion) override;

  private:
    WalkingOperator walker_;
    bool started_ = false;
};

}  // namespace engine::xr::sim
