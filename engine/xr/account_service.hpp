#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine::xr {

struct AccountError {
    std::int32_t code = 0;
    std::string message;
};

// What a request completes with: an error, or data (which a success may lack).
template <typename T>
struct AccountMessage {
    std::optional<AccountError> error;
    std::optional<T> data;

    bool IsError() const { return error.has_value(); }
};

struct PermissionResult {
    std::vector<std::string> authorizedPermissions;
    // "PermissionResult{authorized=[user_info, avatar]}"
    std::string ToString() const;
};

struct AccountUser {
    std::string id;
    std::string displayName;
};

struct SportsProfile {
    std::int32_t stature = 0;  // whole centimetres
};

// A completion receives the message, or null when the service delivers none.
// Completions run on the main thread, always after the request call has returned.
template <typename T>
using AccountCompletion = std::function<void(const AccountMessage<T>* message)>;

// The headset's platform-account service. Main thread.
class AccountService {
  public:
    virtual ~AccountService() = default;

    // Initialisation of the account service and start of the platform core.
    virtual void Initialize() = 0;
    virtual void StartPlatformCore(const std::string& appId) = 0;

    virtual void RequestUserPermissions(const std::vector<std::string>& permissions,
                                        AccountCompletion<PermissionResult> completion) = 0;
    // The token is a secret: implementations never log it.
    virtual void GetAccessToken(AccountCompletion<std::string> completion) = 0;
    virtual void GetLoggedInUser(AccountCompletion<AccountUser> completion) = 0;
    // False when no request is pending (no completion will come). May throw
    // std::runtime_error when the request cannot be made.
    virtual bool RequestSportsProfile(AccountCompletion<SportsProfile> completion) = 0;
};

}  // namespace engine::xr
