#pragma once

#include <string>

#include "engine/xr/account_service.hpp"

namespace engine::xr::sim {

// The account service of the host: one signed-in user who grants what is asked.
// Every completion is posted to the main thread (MainThreadDispatch), so it runs
// in a later frame. Requests before Initialize or StartPlatformCore fail.
class SimAccount : public AccountService {
  public:
    struct Profile {
        std::string userId = "sim-operator-0001";
        std::string displayName = "Operator";
        std::string accessToken = "sim-access-token";
        std::int32_t stature = 175;  // cm
    };
    static constexpr std::int32_t kNotInitializedCode = 1001;

    SimAccount();
    explicit SimAccount(Profile profile);

    void Initialize() override { initialized_ = true; }
    void StartPlatformCore(const std::string& appId) override;
    void RequestUserPermissions(const std::vector<std::string>& permissions,
                                AccountCompletion<PermissionResult> completion) override;
    void GetAccessToken(AccountCompletion<std::string> completion) override;
    void GetLoggedInUser(AccountCompletion<AccountUser> completion) override;
    bool RequestSportsProfile(AccountCompletion<SportsProfile> completion) override;

    const Profile& profile() const { return profile_; }
    const std::string& appId() const { return appId_; }

  private:
    template <typename T>
    void Reply(AccountCompletion<T> completion, AccountMessage<T> message) const;

    Profile profile_;
    bool initialized_ = false;
    std::string appId_;
};

}  // namespace engine::xr::sim
