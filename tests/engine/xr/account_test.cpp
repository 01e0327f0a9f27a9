#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/xr/main_thread_dispatch.hpp"
#include "engine/xr/sim/fake_account.hpp"
#include "engine/xr/sim/sim_account.hpp"

namespace engine::xr::sim {
namespace {

using Request = FakeAccount::Request;

// What one completion saw.
template <typename T>
struct Seen {
    // Counting calls, rather than keeping a flag, lets a test catch a completion that runs twice
    // as well as one that never runs.
    int calls = 0;
    // Tells a null message apart from a message that carries neither error nor data; both leave
    // the two optionals empty.
    bool hadMessage = false;
    std::optional<AccountError> error;
    std::optional<T> data;

    // The returned handler captures this, so the Seen must stay at the same address and outlive
    // the request it was given to.
    AccountCompletion<T> Handler() {
        return [this](const AccountMessage<T>* message) {
            ++calls;
            hadMessage = message != nullptr;
            if (message != nullptr) {
                error = message->error;
                data = message->data;
            }
        };
    }
};

TEST(FakeAccount, CompletesOnlyWhenAsked) {
    FakeAccount account;
    Seen<PermissionResult> permissions;
    account.RequestUserPermissions({"user_info", "avatar"}, permissions.Handler());
    EXPECT_EQ(permissions.calls, 0);
    EXPECT_EQ(account.Pending(Request::Permissions), 1u);
    EXPECT_FALSE(account.CompleteAccessToken("t"));  // nothing of that kind waits

    ASSERT_TRUE(account.CompletePermissions(PermissionResult{{"user_info", "avatar"}}));
    EXPECT_EQ(permissions.calls, 1);
    ASSERT_TRUE(permissions.data);
    EXPECT_EQ(permissions.data->ToString(), "PermissionResult{authorized=[user_info, avatar]}");
    EXPECT_EQ(account.Pending(Request::Permissions), 0u);
    EXPECT_EQ(account.requestedPermissions(),
              (std::vector<std::vector<std::string>>{{"user_info", "avatar"}}));
}

TEST(FakeAccount, FailuresNullMessagesAndUsersWithoutData) {
    FakeAccount account;
    Seen<std::string> token;
    account.GetAccessToken(token.Handler());
    // Failing completes the request with an error and no data, so a caller has to look at the
    // error before it uses the data.
    ASSERT_TRUE(account.Fail(Request::AccessToken, 401, "expired"));
    ASSERT_TRUE(token.error);
    EXPECT_EQ(token.error->code, 401);
    EXPECT_EQ(token.error->message, "expired");
    EXPECT_FALSE(token.data);

    Seen<AccountUser> none, empty, user;
    account.GetLoggedInUser(none.Handler());
    account.GetLoggedInUser(empty.Handler());
    account.GetLoggedInUser(user.Handler());
    // Three requests of one kind are waiting, and each completing call takes the oldest: the null
    // message goes to none, the message without a user to empty, and Ann to user.
    ASSERT_TRUE(account.DeliverNoMessage(Request::LoggedInUser));
    ASSERT_TRUE(account.CompleteLoggedInUser(std::nullopt));
    ASSERT_TRUE(account.CompleteLoggedInUser(AccountUser{"u-1", "Ann"}));
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.hadMessage);
    EXPECT_TRUE(empty.hadMessage);
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.data);
    ASSERT_TRUE(user.data);
    EXPECT_EQ(user.data->id, "u-1");
}

// The sports request differs from the others in that it returns whether a request was made, so a
// caller must handle false and an exception besides the completion.
TEST(FakeAccount, SportsProfileCanBePendingAbsentOrThrow) {
    FakeAccount account;
    Seen<SportsProfile> seen;
    EXPECT_TRUE(account.RequestSportsProfile(seen.Handler()));
    ASSERT_TRUE(account.CompleteSportsProfile(180));
    ASSERT_TRUE(seen.data);
    EXPECT_EQ(seen.data->stature, 180);

    account.SetSportsProfileAnswer(FakeAccount::SportsProfileAnswer::NoRequest);
    EXPECT_FALSE(account.RequestSportsProfile(seen.Handler()));
    account.SetSportsProfileAnswer(FakeAccount::SportsProfileAnswer::Throw);
    EXPECT_THROW(account.RequestSportsProfile(seen.Handler()), std::runtime_error);
    // Neither the refused request nor the one that threw may leave an entry behind, or a later
    // completion would reach a caller that was told no request exists. The single call counted
    // below is the one from the first, answered request.
    EXPECT_EQ(account.Pending(Request::SportsProfile), 0u);
    EXPECT_EQ(seen.calls, 1);
}

// A completion that makes the next request (the sign-in chain) leaves it waiting.
TEST(FakeAccount, ACompletionMayMakeTheNextRequest) {
    FakeAccount account;
    Seen<std::string> token;
    // This lambda runs inside CompletePermissions, so the fake has its pending requests changed
    // while it is still completing one.
    account.RequestUserPermissions({"user_info"}, [&](const AccountMessage<PermissionResult>*) {
        account.GetAccessToken(token.Handler());
    });
    ASSERT_TRUE(account.CompletePermissions({}));
    EXPECT_EQ(account.Pending(Request::AccessToken), 1u);
    ASSERT_TRUE(account.CompleteAccessToken("secret"));
    // An empty optional never equals a string, so this also fails when no token arrived, without a
    // separate check.
    EXPECT_EQ(token.data, "secret");
}

// The sim never completes inside the call: in a world, on the next frame.
TEST(SimAccount, CompletesOnALaterFrame) {
    TestWorld world;
    SimAccount account;
    // Has to come before the requests; an account that was not initialised answers them with an
    // error.
    account.StartPlatformCore("app-id");
    Seen<PermissionResult> permissions;
    Seen<std::string> token;
    Seen<AccountUser> user;
    Seen<SportsProfile> sports;
    account.RequestUserPermissions({"user_info", "avatar"}, permissions.Handler());
    account.GetAccessToken(token.Handler());
    account.GetLoggedInUser(user.Handler());
    EXPECT_TRUE(account.RequestSportsProfile(sports.Handler()));
    // The four counters are summed, so a single completion that ran inside its request call would
    // make this non-zero.
    EXPECT_EQ(permissions.calls + token.calls + user.calls + sports.calls, 0);

    world.Frame();
    EXPECT_EQ(permissions.calls, 1);
    ASSERT_TRUE(permissions.data);
    EXPECT_EQ(permissions.data->authorizedPermissions,
              (std::vector<std::string>{"user_info", "avatar"}));
    EXPECT_EQ(token.data, account.profile().accessToken);
    ASSERT_TRUE(user.data);
    EXPECT_EQ(user.data->id, account.profile().userId);
    ASSERT_TRUE(sports.data);
    EXPECT_EQ(sports.data->stature, 175);
    EXPECT_FALSE(user.error);
}

// The failure arrives the same way as a success, through the completion on a later frame, so
// callers need only one path for both.
TEST(SimAccount, RequestsBeforeInitialisationFail) {
    TestWorld world;
    SimAccount account;
    Seen<std::string> token;
    account.GetAccessToken(token.Handler());
    world.Frame();
    ASSERT_TRUE(token.error);
    EXPECT_EQ(token.error->code, SimAccount::kNotInitializedCode);
    EXPECT_FALSE(token.data);
}

TEST(SimAccount, WithoutAWorldCompletionsWaitForRunPending) {
    // The queue is shared by the whole process. Draining it first keeps actions left by earlier
    // tests out of the count of exactly one checked below.
    MainThreadDispatch::RunPending();
    SimAccount account;
    account.Initialize();
    Seen<AccountUser> user;
    account.GetLoggedInUser(user.Handler());
    EXPECT_EQ(user.calls, 0);
    EXPECT_EQ(MainThreadDispatch::RunPending(), 1u);
    EXPECT_EQ(user.calls, 1);
}

TEST(MainThreadDispatch, AnInstalledPosterTakesOver) {
    std::vector<std::function<void()>> taken;
    // The poster refers to the local vector, so it must be uninstalled before this test returns.
    MainThreadDispatch::SetPoster([&](std::function<void()> action) { taken.push_back(action); });
    int ran = 0;
    MainThreadDispatch::Post([&] { ++ran; });
    // Removed before the first ASSERT, which would leave the test early on failure and keep a
    // poster with a dangling reference installed for later tests.
    MainThreadDispatch::SetPoster(nullptr);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(ran, 0);
    taken[0]();
    EXPECT_EQ(ran, 1);
    // The action went to the poster instead of the queue, not to both; otherwise it would run a
    // second time here.
    EXPECT_EQ(MainThreadDispatch::RunPending(), 0u);
}

}  // namespace
}  // namespace engine::xr::sim
