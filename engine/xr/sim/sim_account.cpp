/*
 * Answers account requests from a fixed profile. Each request fills a message and passes it to
 * Reply, which posts the completion through MainThreadDispatch instead of calling it directly.
 */
#include "engine/xr/sim/sim_account.hpp"

#include <memory>
#include <utility>

#include "engine/xr/main_thread_dispatch.hpp"

namespace engine::xr::sim {

SimAccount::SimAccount() : SimAccount(Profile{}) {}
SimAccount::SimAccount(Profile profile) : profile_(std::move(profile)) {}

void SimAccount::StartPlatformCore(const std::string& appId) {
    appId_ = appId;
    initialized_ = true;
}

template <typename T>
void SimAccount::Reply(AccountCompletion<T> completion, AccountMessage<T> message) const {
    if (!completion) return;
    // Tested when the request is made, not when the reply is delivered: a request sent too early
    // gets the error even if StartPlatformCore runs before delivery. The prepared data is
    // discarded with the old message.
    if (!initialized_) {
        message = AccountMessage<T>{};
        message.error = AccountError{kNotInitializedCode, "platform service not initialized"};
    }
    // The shared_ptr keeps the message alive until the posted action is destroyed, and copies of
    // the action share it. The completion gets a pointer it must not keep beyond that.
    MainThreadDispatch::Post([completion = std::move(completion),
                              message = std::make_shared<const AccountMessage<T>>(
                                  std::move(message))] { completion(message.get()); });
}

void SimAccount::RequestUserPermissions(const std::vector<std::string>& permissions,
                                        AccountCompletion<PermissionResult> completion) {
    AccountMessage<PermissionResult> message;
    // Echoes back the very list that was requested.
    message.data = PermissionResult{permissions};
    Reply(std::move(completion), std::move(message));
}

void SimAccount::GetAccessToken(AccountCompletion<std::string> completion) {
    AccountMessage<std::string> message;
    message.data = profile_.accessToken;
    Reply(std::move(completion), std::move(message));
}

void SimAccount::GetLoggedInUser(AccountCompletion<AccountUser> completion) {
    AccountMessage<AccountUser> message;
    message.data = AccountUser{profile_.userId, profile_.displayName};
    Reply(std::move(completion), std::move(message));
}

bool SimAccount::RequestSportsProfile(AccountCompletion<SportsProfile> completion) {
    AccountMessage<SportsProfile> message;
    message.data = SportsProfile{profile_.stature};
    Reply(std::move(completion), std::move(message));
    // True even when the reply will carry the not-initialized error; that failure arrives through
    // the completion.
    return true;
}

}  // namespace engine::xr::sim
