/*
 * Takes an ActionAvatar bridge through sign-in, avatar loading, pose streaming and its bone cubes,
 * with simulated services in place of the real ones. HalfScene builds the object tree, and its
 * SignIn, Load and Teleoperate helpers supply the replies and clicks that would come from outside.
 * The fakes hold each request until a test completes or fails it, and frames advance only on
 * demand, so a test can stop between any two steps. Results are read from the bridge's state, the
 * captured log and the messages the simulated robot receives.
 */
#include "shell/action_avatar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/fake_account.hpp"
#include "engine/xr/sim/fake_avatar.hpp"
#include "engine/xr/sim/half_body_skeleton.hpp"
#include "engine/xr/sim/sim_avatar_entity.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "engine/xr/sim/sim_display.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"
#include "robot-sim/robot_sim.hpp"

namespace teleop::test {
namespace {

using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;
using engine::xr::sim::FakeAccount;
using engine::xr::sim::FakeAvatar;

// Third octet 77: the half-body tests' own loopback range (robot and discovery).
std::string Address(int n) {
    return "127.0.77." + std::to_string(n);
}

// Tests search the captured log for this value and fail if they find it, so it must not be part of
// any text that is logged on purpose. The user id and name below do appear in the log.
constexpr const char* kToken = "tok-SECRET-5f3a";
constexpr const char* kUserId = "user-42";
constexpr const char* kUserName = "Ada";

// Released after the world (declared first): the world's objects may still talk to
// the services while they go.
struct ServiceSet {
    // The members below are initialised before this body runs, so the pointers installed here are
    // already filled.
    ServiceSet() {
        engine::xr::Services::Install(account);
        engine::xr::Services::Install(avatar);
        engine::xr::Services::Install(controllers);
        engine::xr::Services::Install(display);
    }
    // Runs before the members are destroyed, so the global registry is reset while the fakes still
    // exist.
    ~ServiceSet() { engine::xr::Services::Reset(); }

    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<FakeAvatar> avatar = std::make_shared<FakeAvatar>();
    std::shared_ptr<engine::xr::sim::SimControllers> controllers =
        std::make_shared<engine::xr::sim::SimControllers>(
            engine::xr::sim::SimControllers::Motion::Still);
    std::shared_ptr<engine::xr::sim::SimDisplay> display =
        std::make_shared<engine::xr::sim::SimDisplay>();
};

// The template pairs a name with a function that fills a new object. The name is not what tests
// look for: the bridge's cubes are called BoneCube_ followed by the bone's name.
engine::Template CubeTemplate() {
    return engine::Template{
        "Cube", [](engine::SceneObject& cube) { cube.AddComponent<engine::MeshRenderer>(); }};
}

// The half-body scene in small: the bridge under a placed, turned root and, when asked,
// the connection panel listening on a loopback address of the test's own.
struct HalfScene {
    struct Options {
        bool withPanel = true;
        // Last octet of the address on which the panel listens for robots. Tests with a panel pass
        // a value of their own that differs from their robot's, such as 101 beside robot 1.
        int discoveryIndex = 0;
        bool withCubes = true;
    };

    // Builds both components on inactive objects and activates these only when their fields are
    // set, so that start-up code finds the references, the bind address and the app id in place.
    // Activating earlier would let it run on defaults.
    explicit HalfScene(Options options) {
        engine::World& w = world.world();
        if (options.withPanel) {
            engine::SceneObject& panel = w.CreateObject("RobotServerPanel");
            panel.SetActive(false);
            server = &panel.AddComponent<UIRobotServer>();
            dropdown = &w.CreateObject("RobotList", &panel).AddComponent<engine::Dropdown>();
            connect = &w.CreateObject("Connect", &panel).AddComponent<engine::Button>();
            teleport = &w.CreateObject("Teleport", &panel).AddComponent<engine::Button>();
            server->robotListDropdown = dropdown;
            server->connectButton = connect;
            server->teleportButton = teleport;
            server->connectButtonText =
                &w.CreateObject("ConnectText", &panel).AddComponent<engine::Label>();
            server->teleportButtonText =
                &w.CreateObject("TeleportText", &panel).AddComponent<engine::Label>();
            server->broadcastBindAddress = Address(options.discoveryIndex);
            panel.SetActive(true);
        }
        root = &w.CreateObject("HalfBodyRoot");
        // The offset and the 30 degree turn make world poses differ from local ones, so that a
        // stream of local poses would fail the comparison in the streaming test.
        root->transform().setPosition({0.5f, 0.0f, 1.0f});
        root->transform().setRotation(engine::Euler(0.0f, 30.0f, 0.0f));
        engine::SceneObject& bridgeObject = w.CreateObject("ActionAvatar", root);
        bridgeObject.SetActive(false);
        bridge = &bridgeObject.AddComponent<ActionAvatar>();
        if (options.withCubes) bridge->cubePrefab = CubeTemplate();
        bridge->appId = "test-app";
        // Activation alone hands the app id to the account service: the first test reads it there
        // before running a frame.
        bridgeObject.SetActive(true);
    }

    void Frame() { world.Frame(); }
    void Frames(int n) { world.RunFrames(n); }

    // Answers the three account requests in the order the bridge makes them. Each answer leads the
    // bridge to issue the next request, so the order can't change. Callers run a frame first, so
    // that the permission request is waiting. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void SignIn() {
        ASSERT_TRUE(services.account->CompletePermissions({{"user_info", "avatar"}}));
        ASSERT_TRUE(services.account->CompleteAccessToken(kToken));
        ASSERT_TRUE(
            services.account->CompleteLoggedInUser(engine::xr::AccountUser{kUserId, kUserName}));
    }
    // Signed in, service working and able to load; the avatar arrives.
    void Load() {
        Frame();
        SignIn();
        services.avatar->SetWorking(true);
        services.avatar->SetCanLoad(true);
        // The load has to be requested before it can be completed. These frames let the bridge
        // start the avatar service and ask for the user's avatar.
        Frames(2);
        ASSERT_TRUE(services.avatar->CompleteLoad());
        ASSERT_TRUE(bridge->isAvatarLoaded());
    }
    // Needs the panel, since server and the buttons are null without it. The JSON is joined from
    // three pieces, the middle one being the robot's address, and handled as if it had arrived
    // from the network. The clicks must follow in this order: choose the robot, connect, then
    // start teleoperation.
    void Teleoperate(const robot_sim::RobotSim& robot) {
        server->ProcessReceivedData(R"({"data":{"robot_name":"R","robot_ip":")" + robot.address() +
                                    "\"}}");
        dropdown->Pick(1);
        connect->Click();
        teleport->Click();
        ASSERT_TRUE(server->IsTeleporting());
    }
    // For bones that are present and active only, because GetBoneByName gives null for the others.
    // Tests that expect a missing bone ask the bridge directly.
    engine::Transform& Bone(const std::string& name) const {
        engine::Transform* bone = bridge->GetBoneByName(name);
        EXPECT_NE(bone, nullptr) << name;
        return *bone;
    }

    ServiceSet services;
    engine::TestWorld world;
    // These pointers are borrowed from the world, which owns the objects. The four for the panel
    // stay null when it is left out, and bridge must not be used after its object is destroyed.
    engine::SceneObject* root = nullptr;
    ActionAvatar* bridge = nullptr;
    UIRobotServer* server = nullptr;
    engine::Dropdown* dropdown = nullptr;
    engine::Button* connect = nullptr;
    engine::Button* teleport = nullptr;
};

// Counts sends on the bridge's side, where the line is there as soon as the frame ends. This lets
// tests state that nothing was sent without waiting on the network.
std::size_t SentLines(const LogCapture& log) {
    return log.Count(LogLevel::Info, "[UDP] Sent upper body + controller data: ");
}

TEST(ActionAvatarRoad, EachStepOnceFromSignInToTheLoadedAvatar) {
    LogCapture log;
    HalfScene scene({.withPanel = false});
    auto& account = *scene.services.account;
    auto& avatar = *scene.services.avatar;
    // No frame has run yet, so see-through and the app id both come from activating the bridge.
    EXPECT_TRUE(scene.services.display->VideoSeeThrough());
    EXPECT_EQ(account.appIds(), std::vector<std::string>{"test-app"});

    scene.Frame();
    // The outer list holds requests and the inner one permissions: a single request asks for both.
    EXPECT_EQ(account.requestedPermissions(),
              (std::vector<std::vector<std::string>>{{"user_info", "avatar"}}));
    EXPECT_TRUE(log.Has(LogLevel::Info, "RequestUserPermissions Start"));
    ASSERT_TRUE(account.CompletePermissions({{"user_info", "avatar"}}));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "Request permission successfully:" +
                            engine::xr::PermissionResult{{"user_info", "avatar"}}.ToString()));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Platform:SvrAccessToken"));
    ASSERT_TRUE(account.CompleteAccessToken(kToken));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Got accessToken"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "GetLoggedInUser Start"));
    // The token alone is not enough; sign-in counts as finished only when the user has arrived
    // too.
    EXPECT_FALSE(scene.bridge->isPlatformFinish());
    ASSERT_TRUE(account.CompleteLoggedInUser(engine::xr::AccountUser{kUserId, kUserName}));
    EXPECT_TRUE(log.Has(LogLevel::Error, "Got userID user-42,name = Ada"));
    EXPECT_TRUE(scene.bridge->isPlatformFinish());

    // The service is not working yet: nothing is started.
    scene.Frames(3);
    EXPECT_EQ(avatar.startCalls(), 0);
    avatar.SetWorking(true);
    scene.Frames(3);
    // Three frames passed with the service working, yet it was started once, so the start is not
    // repeated while the bridge waits to load.
    EXPECT_EQ(avatar.startCalls(), 1);
    EXPECT_EQ(avatar.accessToken(), kToken);
    EXPECT_FALSE(avatar.loadedUserId());  // cannot load yet
    avatar.SetCanLoad(true);
    scene.Frame();
    EXPECT_EQ(avatar.loadedUserId(), kUserId);
    EXPECT_EQ(avatar.loadedAvatarId(), "");
    ASSERT_TRUE(avatar.capabilities());
    EXPECT_EQ(avatar.capabilities()->controlSource, engine::xr::AvatarControlSource::MainPlayer);
    EXPECT_EQ(avatar.capabilities()->manifestation, engine::xr::AvatarManifestation::HalfBody);
    EXPECT_TRUE(avatar.capabilities()->bodyCulling);

    // The avatar object sits on the bridge at once, before it has loaded.
    engine::xr::sim::SimAvatarEntity* entity = avatar.entity();
    ASSERT_NE(entity, nullptr);
    engine::Transform& avatarTransform = entity->transform();
    EXPECT_EQ(avatarTransform.parent(), &scene.bridge->transform());
    EXPECT_EQ(avatarTransform.localPosition(), glm::vec3(0.0f));
    EXPECT_FALSE(scene.bridge->isAvatarLoaded());

    ASSERT_TRUE(avatar.CompleteLoad());
    EXPECT_TRUE(scene.bridge->isAvatarLoaded());
    EXPECT_TRUE(entity->updateWhenInvisible());
    ASSERT_EQ(entity->animations().size(), 1u);
    EXPECT_EQ(entity->animations()[0].name, "idle");
    EXPECT_EQ(entity->animations()[0].loopTime, 0.0f);
    EXPECT_EQ(entity->animations()[0].layer, "ActionLayer");
    EXPECT_TRUE(log.Has(LogLevel::Info, "[wq] Disabled 2 renderers to hide avatar mesh"));
    // The log line only reports a count. This looks at the renderers themselves, through all the
    // entity's children.
    for (auto* renderer : entity->gameObject().GetComponentsInChildren<engine::Renderer>()) {
        EXPECT_FALSE(renderer->enabled());
    }
    EXPECT_EQ(scene.bridge->GetSkeletonRoot(), &entity->CurrentLodObject()->transform());

    // One cube per skeleton transform, the level-of-detail root included.
    const std::size_t transforms = engine::xr::sim::HalfBodySkeleton::Bones().size() + 1;
    // The second count, after five more frames, uses the same number and so catches cubes created
    // twice.
    ASSERT_EQ(scene.bridge->boneCubes().size(), transforms);
    EXPECT_EQ(log.Count(LogLevel::Info, "[wq] Created cube for bone: "), transforms);
    engine::SceneObject* neckCube = nullptr;
    for (const auto& cube : scene.bridge->boneCubes()) {
        if (cube->name() == "BoneCube_Neck") neckCube = cube.get();
    }
    ASSERT_NE(neckCube, nullptr);
    // The cube has to stand at the bone's world position, although the bridge sits under a moved
    // and turned root.
    EXPECT_EQ(neckCube->transform().position(), scene.Bone("Neck").position());
    EXPECT_EQ(neckCube->transform().localScale(), glm::vec3(0.05f));

    // Nothing goes back or repeats.
    scene.Frames(5);
    EXPECT_EQ(account.requestedPermissions().size(), 1u);
    EXPECT_EQ(account.Pending(FakeAccount::Request::AccessToken), 0u);
    EXPECT_EQ(account.Pending(FakeAccount::Request::LoggedInUser), 0u);
    EXPECT_EQ(avatar.startCalls(), 1);
    EXPECT_FALSE(avatar.HasPendingLoad());
    EXPECT_EQ(log.Count(LogLevel::Info, "[wq] Created cube for bone: "), transforms);

    // Covers the whole run, from the permission request to the loaded avatar and the frames after
    // it.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find(kToken), std::string::npos) << line.text;
    }
}

// Where the road stops: the step's line, and nothing after it.
struct RoadFailure {
    const char* name;
    // Called after the first frame, with the permission request pending. Each entry has to
    // complete the steps before its own failure itself.
    std::function<void(HalfScene&)> fail;
    LogLevel level;
    std::string line;
    // Whether the failure comes after sign-in. It sets the expected platform state and the number
    // of service starts, 1 if true and 0 if false.
    bool signedIn;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const RoadFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class ActionAvatarRoadFailure : public ::testing::TestWithParam<RoadFailure> {};

TEST_P(ActionAvatarRoadFailure, EndsTheRoadWithItsLine) {
    LogCapture log;
    HalfScene scene({.withPanel = false});
    // Working and ready from the start, so the injected failure is the only thing that can keep
    // the avatar from loading.
    scene.services.avatar->SetWorking(true);
    scene.services.avatar->SetCanLoad(true);
    scene.Frame();
    GetParam().fail(scene);
    // Gives a retry time to show itself: a second permission request or service start would break
    // the counts below.
    scene.Frames(5);
    EXPECT_TRUE(log.Has(GetParam().level, GetParam().line)) << GetParam().line;
    EXPECT_EQ(scene.bridge->isPlatformFinish(), GetParam().signedIn);
    EXPECT_FALSE(scene.bridge->isAvatarLoaded());
    EXPECT_FALSE(scene.services.avatar->HasPendingLoad());
    // A failed user request ends with no start, while a load that fails after sign-in has one
    // behind it.
    EXPECT_EQ(scene.services.avatar->startCalls(), GetParam().signedIn ? 1 : 0);
    EXPECT_EQ(scene.services.account->requestedPermissions().size(), 1u);
    // The manual send has its own check for a loaded avatar and must refuse with a warning here.
    scene.bridge->ManualSendUpperBodyData();
    EXPECT_TRUE(log.Has(LogLevel::Warning, "[wq] Avatar not loaded, cannot send upper body data"));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find(kToken), std::string::npos) << line.text;
    }
}

// The cases follow the order of the road, from the first request to the loaded avatar, and
// signedIn turns true where loading begins. The function at the end makes each case's name part of
// the test name, so the names have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    EachStep, ActionAvatarRoadFailure,
    ::testing::Values(
        RoadFailure{"Permissions",
                    [](HalfScene& s) {
                        // The code and text given here must come back in the expected line, 7 as
                        // code=7 and denied as message=denied.
                        s.services.account->Fail(FakeAccount::Request::Permissions, 7, "denied");
                    },
                    LogLevel::Info, "RequestUserPermissions failed:code=7,message=denied", false},
        RoadFailure{"AccessToken",
                    [](HalfScene& s) {
                        // An empty list of permissions still moves the bridge on to the token
                        // request, which the next line then fails.
                        s.services.account->CompletePermissions({});
                        s.services.account->Fail(FakeAccount::Request::AccessToken, 9, "expired");
                    },
                    LogLevel::Info, "Got access token error expired code=9", false},
        RoadFailure{"LoggedInUser",
                    [](HalfScene& s) {
                        s.services.account->CompletePermissions({});
                        s.services.account->CompleteAccessToken(kToken);
                        s.services.account->Fail(FakeAccount::Request::LoggedInUser, 3, "gone");
                    },
                    LogLevel::Info, "Got loggedInUser error gone code=3", false},
        RoadFailure{"UserWithoutData",
                    [](HalfScene& s) {
                        s.services.account->CompletePermissions({});
                        s.services.account->CompleteAccessToken(kToken);
                        // The request itself succeeds but carries no user. This takes a different
                        // path from Fail and has its own line, and sign-in stays unfinished.
                        s.services.account->CompleteLoggedInUser(std::nullopt);
                    },
                    LogLevel::Error, "Got user.Data is Null", false},
        RoadFailure{"LoadGivesNoObject",
                    [](HalfScene& s) {
                        // Has to be set before SignIn finishes, because the load may be requested
                        // in any frame after that.
                        s.services.avatar->SetLoadGivesObject(false);
                        s.SignIn();
                    },
                    LogLevel::Error, "Load avatar failed", true},
        RoadFailure{"LoadWithoutEntity",
                    [](HalfScene& s) {
                        s.SignIn();
                        // Unlike the case above, the load request must be under way here, so that
                        // FailLoad has something to fail. Both cases end with the same line.
                        s.Frames(2);
                        s.services.avatar->FailLoad();
                    },
                    LogLevel::Error, "Load avatar failed", true},
        RoadFailure{"NoLevelOfDetail",
                    [](HalfScene& s) {
                        s.SignIn();
                        s.Frames(2);
                        // The level of detail is taken away before the load completes, since that
                        // is when the bridge looks for it. Without one the avatar does not count
                        // as loaded.
                        s.services.avatar->entity()->SetLodPresent(false);
                        s.services.avatar->CompleteLoad();
                    },
                    LogLevel::Warning, "No active LOD found for avatar.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Removes the bridge while its token request is still pending. The fake accepts the late answer,
// but the callback must neither log it nor ask for the user.
TEST(ActionAvatarRoad, CompletionsAfterTheBridgeIsGoneDoNothing) {
    LogCapture log;
    HalfScene scene({.withPanel = false});
    scene.Frame();
    ASSERT_TRUE(scene.services.account->CompletePermissions({}));
    // Takes effect at once, without a frame, so scene.bridge is not used from here on.
    scene.world->DestroyImmediate(scene.bridge->gameObject());
    ASSERT_TRUE(scene.services.account->CompleteAccessToken(kToken));
    EXPECT_FALSE(log.Contains("Got accessToken"));
    EXPECT_EQ(scene.services.account->Pending(FakeAccount::Request::LoggedInUser), 0u);
}

// Signs in by hand instead of through Load, because teleoperation has to be on before the avatar
// arrives. The first part shows that teleoperation alone sends nothing, the middle compares the
// sent poses with the bones, and the last turns off one condition at a time.
TEST(ActionAvatarStream, TwelveBonesEachFrameWhileTeleoperatingAndNothingElse) {
    LogCapture log;
    robot_sim::RobotSim robot(Address(1));
    HalfScene scene({.withPanel = true, .discoveryIndex = 101});

    // Teleoperating before the avatar has loaded: nothing goes out.
    scene.Frame();
    scene.Teleoperate(robot);
    scene.Frames(3);
    EXPECT_EQ(SentLines(log), 0u);
    scene.SignIn();
    scene.services.avatar->SetWorking(true);
    scene.services.avatar->SetCanLoad(true);
    scene.Frames(2);
    ASSERT_TRUE(scene.services.avatar->CompleteLoad());
    // Completing the load sends nothing by itself; the first message belongs to the next frame.
    // This makes the count below exact.
    EXPECT_EQ(SentLines(log), 0u);

    constexpr int kFrames = 5;
    scene.Frames(kFrames);
    EXPECT_EQ(SentLines(log), static_cast<std::size_t>(kFrames));
    // The messages arrive over a socket, so wait for them before reading. The size check after it
    // also rules out extra ones.
    ASSERT_TRUE(robot.WaitForCount(kFrames));
    const auto messages = robot.Messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kFrames));
    for (const auto& message : messages) {
        EXPECT_TRUE(message->has_header());
        EXPECT_TRUE(message->has_controller());
        EXPECT_FALSE(message->has_full_body());
        ASSERT_EQ(message->upper_body().upper_body_size(), 12);
    }
    // Ids start at 1, so the frames before the load did not use any up.
    EXPECT_EQ(messages.front()->header().id(), 1);
    const auto& poses = messages.back()->upper_body();
    // Entry i of the message must hold the bone named by entry i of boneNameMapping. Nothing moves
    // after the last frame, so the bones still have the pose that was sent, and widening a float
    // to double is exact, which allows plain equality.
    for (std::size_t i = 0; i < ActionAvatar::kBoneCount; ++i) {
        const engine::Transform& bone =
            scene.Bone(std::string(ActionAvatar::boneNameMapping[i].second));
        const Pose& pose = poses.upper_body(static_cast<int>(i));
        EXPECT_EQ(pose.pos_x(), static_cast<double>(bone.position().x)) << i;
        EXPECT_EQ(pose.pos_y(), static_cast<double>(bone.position().y)) << i;
        EXPECT_EQ(pose.pos_z(), static_cast<double>(bone.position().z)) << i;
        EXPECT_EQ(pose.rot_qx(), static_cast<double>(bone.rotation().x)) << i;
        EXPECT_EQ(pose.rot_qw(), static_cast<double>(bone.rotation().w)) << i;
    }
    // Turned and moved with the bridge's root: world poses, not local ones.
    EXPECT_NE(poses.upper_body(0).pos_z(), 0.0);
    // Elbow and wrist on each side use the same forearm bone, so entries 6 and 8 match, as do 7
    // and 9.
    EXPECT_EQ(poses.upper_body(8).SerializeAsString(), poses.upper_body(6).SerializeAsString());
    EXPECT_EQ(poses.upper_body(9).SerializeAsString(), poses.upper_body(7).SerializeAsString());

    // Transmission switched off, then teleoperation stopped: no more sends.
    scene.bridge->enableDataTransmission = false;
    scene.Frames(3);
    EXPECT_EQ(SentLines(log), static_cast<std::size_t>(kFrames));
    scene.bridge->enableDataTransmission = true;
    // The same button that started teleoperation stops it.
    scene.teleport->Click();
    ASSERT_FALSE(scene.server->IsTeleporting());
    scene.Frames(3);
    EXPECT_EQ(SentLines(log), static_cast<std::size_t>(kFrames));

    // The manual send skips the teleoperation test; the link is still there.
    scene.bridge->ManualSendUpperBodyData();
    EXPECT_TRUE(log.Has(LogLevel::Info, "[wq] Manual trigger: Sending upper body data..."));
    // Five messages from the frames and one from the manual send make 6.
    EXPECT_EQ(SentLines(log), static_cast<std::size_t>(kFrames) + 1);
    ASSERT_TRUE(robot.WaitForCount(kFrames + 1));
}

// Covers two ways for a bone to be unavailable: left out of the skeleton, and present but
// inactive. Receivers can't rely on fixed positions in the list when this happens.
TEST(ActionAvatarStream, MissingAndInactiveBonesAreLeftOutWithoutPlaceholders) {
    LogCapture log;
    robot_sim::RobotSim robot(Address(2));
    HalfScene scene({.withPanel = true, .discoveryIndex = 102});
    // Set before Load, so that the skeleton arrives without the bone.
    scene.services.avatar->SetOmittedBones({"ForeArm_L"});
    scene.Load();
    scene.Bone("Head").gameObject().SetActive(false);
    EXPECT_EQ(scene.bridge->GetBoneByName("Head"), nullptr);
    EXPECT_EQ(scene.bridge->GetBoneByName("ForeArm_L"), nullptr);
    scene.Teleoperate(robot);
    scene.Frame();
    ASSERT_TRUE(robot.WaitForCount(1));
    const auto& poses = robot.Messages().front()->upper_body();
    // HEAD, LEFT_ELBOW and LEFT_WRIST are gone; the entries after them move up.
    const std::vector<std::string> kept{"Neck",      "Shoulder_L", "Shoulder_R", "Arm_L", "Arm_R",
                                        "ForeArm_R", "ForeArm_R",  "Hand_L",     "Hand_R"};
    // Head feeds one entry and ForeArm_L two, elbow and wrist, so 12 - 3 leaves 9. ForeArm_R
    // stands twice in the list for the same reason.
    ASSERT_EQ(poses.upper_body_size(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(poses.upper_body(static_cast<int>(i)).pos_x(),
                  static_cast<double>(scene.Bone(kept[i]).position().x))
            << kept[i];
    }
}

// With no panel in the world there is no link to send through. The manual send still logs that it
// was triggered, then ends without a sent line or a failure line.
TEST(ActionAvatarStream, WithoutAPanelNothingIsEverSent) {
    LogCapture log;
    HalfScene scene({.withPanel = false});
    scene.Load();
    scene.Frames(3);
    scene.bridge->ManualSendUpperBodyData();
    EXPECT_TRUE(log.Has(LogLevel::Info, "[wq] Manual trigger: Sending upper body data..."));
    EXPECT_EQ(SentLines(log), 0u);
    EXPECT_FALSE(log.Contains("[wq] Failed"));
}

TEST(ActionAvatarCubes, FollowTheBonesShowAsToldAndGoWithTheBridge) {
    HalfScene scene({.withPanel = false});
    // Set before the load, so the cubes must be hidden from the moment they are first seen.
    scene.bridge->showCubes = false;
    scene.Load();
    // A copy of the list, not a reference into the bridge, so it can still be read after the
    // bridge is destroyed below.
    const auto cubes = scene.bridge->boneCubes();
    ASSERT_FALSE(cubes.empty());
    for (const auto& cube : cubes) EXPECT_FALSE(cube->activeSelf());

    scene.bridge->showCubes = true;
    engine::Transform& hand = scene.Bone("Hand_R");
    // Moves the bone after its cube was made. The positions match again only if the bridge updates
    // the cubes during the frame, which is also when showCubes takes effect.
    hand.setPosition(hand.position() + glm::vec3(0.0f, 0.3f, 0.0f));
    scene.Frame();
    for (const auto& cube : cubes) EXPECT_TRUE(cube->activeSelf());
    engine::SceneObject* handCube = nullptr;
    for (const auto& cube : cubes) {
        if (cube->name() == "BoneCube_Hand_R") handCube = cube.get();
    }
    ASSERT_NE(handCube, nullptr);
    EXPECT_EQ(handCube->transform().position(), hand.position());

    scene.world->DestroyImmediate(scene.bridge->gameObject());
    // The references turn empty once their objects are destroyed, which shows that the cubes went
    // with the bridge.
    for (const auto& cube : cubes) EXPECT_FALSE(cube);
}

// The bridge's cubePrefab stays unset. Load itself asserts that the avatar has loaded, so only the
// cubes and their log lines are left to check.
TEST(ActionAvatarCubes, WithoutATemplateNoCubesAndTheAvatarStillLoads) {
    LogCapture log;
    HalfScene scene({.withPanel = false, .withCubes = false});
    scene.Load();
    EXPECT_TRUE(scene.bridge->boneCubes().empty());
    EXPECT_FALSE(log.Contains("[wq] Created cube for bone: "));
}

}  // namespace
}  // namespace teleop::test
