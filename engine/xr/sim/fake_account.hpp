#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/xr/account_service.hpp"

namespace engine::xr::sim {

// An account service for tests: requests wait until the test completes or fails
// them; the completion then runs at once on the test's thread.
class FakeAccount : public AccountService {
  public:
    enum class Request { Permissions, AccessToken, LoggedInUser, SportsProfile };
    // How RequestSportsProfile answers: a pending request, "no request", or a throw.
    enum class SportsProfileAnswer { Pending, NoRequest, Throw };

    void Initialize() override { ++initializeCalls_; }
    void StartPlatformCore(const std::string& appId) override { appIds_.push_back(appId); }
    void RequestUserPermissions(const std::vector<std::string>& permissions,
                                AccountCompletion<PermissionResult> completion) override;
    void GetAccessToken(AccountCompletion<std::string> completion) override;
    void GetLoggedInUser(AccountCompletion<AccountUser> completion) override;
    bool RequestSportsProfile(AccountCompletion<SportsProfile> completion) override;

    void SetSportsProfileAnswer(SportsProfileAnswer answer) { sportsAnswer_ = answer; }

    std::size_t Pending(Request request) const;
    // Each delivers to the oldest waiting request of its kind; false when none waits.
    bool CompletePermissions(PermissionResult result);
    bool CompleteAccessToken(std::string token);
    // nullopt: a success that carries no user data.
    bool CompleteLoggedInUser(std::optional<AccountUser> user);
    bool CompleteSportsProfile(std::int32_t stature);
    bool Fail(Request request, std::int32_t code, std::string message);
    // The completion runs with no message at all.
    bool DeliverNoMessage(Request request);

    int initializeCalls() const { return initializeCalls_; }
    const std::vector<std::string>& appIds() const { return appIds_; }
    const std::vector<std::vector<std::string>>& requestedPermissions() const {
        return requestedPermissions_;
    }

  private:
    template <typename T>
    static bool Deliver(std::deque<AccountCompletion<T>>& queue, const AccountMessage<T>* message);
    template <typename T>
    static bool DeliverError(std::deque<AccountCompletion<T>>& queue, const AccountError& error);

    std::deque<AccountCompletion<PermissionResult>> permissions_;
    std::deque<AccountCompletion<std::string>> tokens_;
    std::deque<AccountCompletion<AccountUser>> users_;
    std::deque<AccountCompletion<SportsProfile>> sports_;
    SportsProfileAnswer sportsAnswer_ = SportsProfileAnswer::Pending;
    int initializeCalls_ = 0;
    std::vector<std::string> appIds_;
    std::vector<std::vector<std::string>> requestedPermissions_;
};

}  // namespace engine::xr::sim
