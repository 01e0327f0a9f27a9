/*
 * Parks each request's completion in a first-in, first-out queue for its kind, then runs it when
 * the test supplies an outcome. The Complete..., Fail and DeliverNoMessage functions build a
 * message, or none, and go through Deliver, which takes the oldest entry. Nothing here is locked
 * or handed to another thread.
 */
#include "engine/xr/sim/fake_account.hpp"

#include <stdexcept>
#include <utility>

namespace engine::xr::sim {

void FakeAccount::RequestUserPermissions(const std::vector<std::string>& permissions,
                                         AccountCompletion<PermissionResult> completion) {
    // This list is a history and keeps its entries after delivery, while permissions_ holds only
    // the completions still waiting.
    requestedPermissions_.push_back(permissions);
    permissions_.push_back(std::move(completion));
}

void FakeAccount::GetAccessToken(AccountCompletion<std::string> completion) {
    tokens_.push_back(std::move(completion));
}

void FakeAccount::GetLoggedInUser(AccountCompletion<AccountUser> completion) {
    users_.push_back(std::move(completion));
}

// Only the Pending answer queues the completion. With NoRequest or Throw it is dropped and will
// never run, so Pending(Request::SportsProfile) does not change.
bool FakeAccount::RequestSportsProfile(AccountCompletion<SportsProfile> completion) {
    switch (sportsAnswer_) {
        case SportsProfileAnswer::NoRequest:
            return false;
        case SportsProfileAnswer::Throw:
            throw std::runtime_error("sports service unavailable");
        case SportsProfileAnswer::Pending:
            break;
    }
    sports_.push_back(std::move(completion));
    return true;
}

std::size_t FakeAccount::Pending(Request request) const {
    switch (request) {
        case Request::Permissions:
            return permissions_.size();
        case Request::AccessToken:
            return tokens_.size();
        case Request::LoggedInUser:
            return users_.size();
        case Request::SportsProfile:
            return sports_.size();
    }
    // Reached only if the value is none of the enumerators.
    return 0;
}

// The message is borrowed: it points at a local of the calling function, so a completion must copy
// what it wants to keep. An empty completion still uses up its request and returns true. With
// requests A then B waiting, the first call answers A, the second B, and a third returns false.
template <typename T>
bool FakeAccount::Deliver(std::deque<AccountCompletion<T>>& queue,
                          const AccountMessage<T>* message) {
    if (queue.empty()) return false;
    // Off the queue first: the completion may make the next request.
    AccountCompletion<T> completion = std::move(queue.front());
    queue.pop_front();
    if (completion) completion(message);
    return true;
}

// Sets only the error; the data member keeps its default value.
template <typename T>
bool FakeAccount::DeliverError(std::deque<AccountCompletion<T>>& queue, const AccountError& error) {
    AccountMessage<T> message;
    message.error = error;
    return Deliver(queue, &message);
}

bool FakeAccount::CompletePermissions(PermissionResult result) {
    AccountMessage<PermissionResult> message;
    message.data = std::move(result);
    return Deliver(permissions_, &message);
}

bool FakeAccount::CompleteAccessToken(std::string token) {
    AccountMessage<std::string> message;
    message.data = std::move(token);
    return Deliver(tokens_, &message);
}

// With nullopt neither user data nor an error is filled in, which lets a test exercise a success
// without a user.
bool FakeAccount::CompleteLoggedInUser(std::optional<AccountUser> user) {
    AccountMessage<AccountUser> message;
    message.data = std::move(user);
    return Deliver(users_, &message);
}

bool FakeAccount::CompleteSportsProfile(std::int32_t stature) {
    AccountMessage<SportsProfile> message;
    message.data = SportsProfile{stature};
    return Deliver(sports_, &message);
}

// Fails only the oldest request of the given kind; later ones keep waiting for their own outcome.
bool FakeAccount::Fail(Request request, std::int32_t code, std::string message) {
    const AccountError error{code, std::move(message)};
    switch (request) {
        case Request::Permissions:
            return DeliverError(permissions_, error);
        case Request::AccessToken:
            return DeliverError(tokens_, error);
        case Request::LoggedInUser:
            return DeliverError(users_, error);
        case Request::SportsProfile:
            return DeliverError(sports_, error);
    }
    return false;
}

// The template argument is spelled out because T cannot be deduced from a bare nullptr.
bool FakeAccount::DeliverNoMessage(Request request) {
    switch (request) {
        case Request::Permissions:
            return Deliver<PermissionResult>(permissions_, nullptr);
        case Request::AccessToken:
            return Deliver<std::string>(tokens_, nullptr);
        case Request::LoggedInUser:
            return Deliver<AccountUser>(users_, nullptr);
        case Request::SportsProfile:
            return Deliver<SportsProfile>(sports_, nullptr);
    }
    return false;
}

}  // namespace engine::xr::sim
