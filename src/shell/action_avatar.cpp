/*
 * Turns a user's avatar into a live source of bone poses. Start launches a routine that waits for
 * a chain of account callbacks (permissions, then token, then user id), starts the avatar service
 * and requests the avatar; the load callback then records the skeleton root and sets
 * _isAvatarLoaded. From there Update refreshes the bone cubes and, during teleoperation, collects
 * the mapped bones by name and hands their poses to the UDP client. The service callbacks hold a
 * Ref to the component and do nothing once it is gone.
 */
#include "shell/action_avatar.hpp"

#include <algorithm>
#include <exception>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/world.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/renderer.hpp"
#include "engine/xr/services.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/tracker_joint_record.hpp"
#include "link/ui_robot_server.hpp"

namespace teleop {

using engine::Log;
using engine::xr::Services;

namespace {

// Depth first, root first; an inactive object hides its whole subtree.
engine::Transform* FindActiveByName(engine::Transform& node, std::string_view name) {
    // The name is tested before the children, and the node's own active flag is not, so the caller
    // must check the starting node.
    if (node.gameObject().name() == name) return &node;
    for (std::size_t i = 0; i < node.childCount(); ++i) {
        engine::Transform* child = node.GetChild(i);
        if (child == nullptr || !child->gameObject().activeSelf()) continue;
        if (engine::Transform* found = FindActiveByName(*child, name)) return found;
    }
    return nullptr;
}

}  // namespace

ActionAvatar::~ActionAvatar() = default;

void ActionAvatar::Awake() {
    Services::Display().SetVideoSeeThrough(true);
    Services::Account().StartPlatformCore(appId);
}

void ActionAvatar::Start() {
    uiRobotServer = world().FindObjectOfType<UIRobotServer>();
    StartRoutine(InitializeAvatar());
}

// Each wait polls once per frame. The first ends when Platform_SvrUserID sets _isPlatformFinish,
// so the token and the user id are both filled before AvatarServiceStart and LoadAvatar use them.
engine::Routine ActionAvatar::InitializeAvatar() {
    Platform_SvrPermissions();
    while (!_isPlatformFinish) co_await engine::NextFrame();
    while (!Services::Avatar().IsWorking()) co_await engine::NextFrame();
    AvatarServiceStart();
    while (!Services::Avatar().CanLoadAvatar()) co_await engine::NextFrame();
    LoadAvatar();
}

// First link of the account chain: each success handler starts the next request. An error is
// logged and ends the chain, leaving _isPlatformFinish false and InitializeAvatar waiting.
void ActionAvatar::Platform_SvrPermissions() {
    Log::Info("RequestUserPermissions Start");
    Services::Account().RequestUserPermissions(
        {"user_info", "avatar"},
        [self = engine::Ref<ActionAvatar>(this)](
            const engine::xr::AccountMessage<engine::xr::PermissionResult>* message) {
            if (message == nullptr || !self) return;
            if (message->IsError()) {
                Log::Info("RequestUserPermissions failed:code={},message={}", message->error->code,
                          message->error->message);
                return;
            }
            Log::Info("Request permission successfully:{}",
                      message->data ? message->data->ToString() : std::string());
            self->Platform_SvrAccessToken();
        });
}

void ActionAvatar::Platform_SvrAccessToken() {
    Log::Info("Platform:SvrAccessToken");
    Services::Account().GetAccessToken([self = engine::Ref<ActionAvatar>(this)](
                                           const engine::xr::AccountMessage<std::string>* message) {
        if (message == nullptr || !self) return;
        if (message->IsError()) {
            Log::Info("Got access token error {} code={}", message->error->message,
                      message->error->code);
            return;
        }
        // A success without a token would start the avatar service logged out.
        if (!message->data) {
            Log::Info("Got access token error {} code={}", "no access token in the answer", 0);
            return;
        }
        self->_accessToken = *message->data;
        Log::Info("Got accessToken");
        self->Platform_SvrUserID();
    });
}

void ActionAvatar::Platform_SvrUserID() {
    Log::Info("GetLoggedInUser Start");
    Services::Account().GetLoggedInUser(
        [self = engine::Ref<ActionAvatar>(this)](
            const engine::xr::AccountMessage<engine::xr::AccountUser>* message) {
            if (message == nullptr || !self) return;
            if (message->IsError()) {
                Log::Info("Got loggedInUser error {} code={}", message->error->message,
                          message->error->code);
                return;
            }
            if (!message->data) {
                Log::Error("Got user.Data is Null");
                return;
            }
            Log::Error("Got userID {},name = {}", message->data->id, message->data->displayName);
            // The routine polls this flag on the same thread and so cannot run between these two
            // lines; by the time it goes on, the id is set too.
            self->_isPlatformFinish = true;
            self->_userId = message->data->id;
        });
}

void ActionAvatar::AvatarServiceStart() {
    Services::Avatar().StartAvatarManager(_accessToken);
}

void ActionAvatar::LoadAvatar() {
    engine::xr::AvatarCapabilities capabilities;
    capabilities.controlSource = engine::xr::AvatarControlSource::MainPlayer;
    capabilities.manifestation = engine::xr::AvatarManifestation::HalfBody;
    capabilities.bodyCulling = true;
    // The returned object is only placed here; the entity that gives access to the bones comes
    // through the callback.
    engine::SceneObject* avatar = Services::Avatar().LoadAvatar(
        _userId, "", capabilities,
        [self = engine::Ref<ActionAvatar>(this)](engine::Ref<engine::SceneObject> loaded,
                                                 engine::Ref<engine::xr::AvatarEntity> entity) {
            if (self) self->OnAvatarLoaded(std::move(loaded), std::move(entity));
        });
    if (avatar == nullptr) {
        Log::Error("Load avatar failed");
        return;
    }
    // After parenting, a zero local position and identity rotation put the avatar exactly on this
    // component's own transform.
    avatar->transform().SetParent(&transform(), false);
    avatar->transform().setLocalPosition(glm::vec3(0.0f));
    avatar->transform().setLocalRotation(engine::IdentityQuat());
}

// Completes the load. Without an entity nothing is stored, so _isAvatarLoaded stays false and
// Update keeps returning early.
void ActionAvatar::OnAvatarLoaded(engine::Ref<engine::SceneObject> avatar,
                                  engine::Ref<engine::xr::AvatarEntity> entity) {
    if (!entity) {
        Log::Error("Load avatar failed");
        return;
    }
    _currentAvatar = avatar;
    _currentAvatarEntity = entity;
    entity->SetUpdateWhenInvisible(true);
    HideAvatarRenderers();
    entity->PlayAnimation(kIdleAnimation, 0.0f, kActionLayer);
    // This sets _skeletonRoot only when the entity has a current LOD object, which is why the test
    // below reads the root to tell whether loading worked.
    UpdateBoneData(true);
    if (!_skeletonRoot) {
        Log::Warning("No active LOD found for avatar.");
        return;
    }
    _isAvatarLoaded = true;
}

void ActionAvatar::HideAvatarRenderers() {
    engine::SceneObject* avatar = _currentAvatar.get();
    if (avatar == nullptr) return;
    int count = 0;
    for (engine::Renderer* renderer : avatar->GetComponentsInChildren<engine::Renderer>()) {
        if (!renderer->enabled()) continue;
        renderer->setEnabled(false);
        ++count;
    }
    Log::Info("[wq] Disabled {} renderers to hide avatar mesh", count);
}

// Fetches the current LOD object on each call, so GetBoneByName searches the level in use now.
// With no entity or LOD it returns and leaves the previous root in place.
void ActionAvatar::UpdateBoneData(bool isInitialLoad) {
    engine::xr::AvatarEntity* entity = _currentAvatarEntity.get();
    engine::SceneObject* lod = entity != nullptr ? entity->CurrentLodObject() : nullptr;
    if (lod == nullptr) return;
    _skeletonRoot = &lod->transform();
    if (isInitialLoad) {
        CreateBoneCubes();
    } else {
        UpdateBoneCubes();
    }
}

void ActionAvatar::CreateBoneCubes() {
    engine::Transform* root = _skeletonRoot.get();
    if (root == nullptr || !cubePrefab) return;
    // Clears cubes from an earlier call first; otherwise a repeat would leave the old objects in
    // the scene beside the new.
    DestroyBoneCubes();
    for (engine::Transform* bone :
         root->gameObject().GetComponentsInChildren<engine::Transform>()) {
        engine::SceneObject& cube =
            world().Instantiate(cubePrefab, bone->position(), bone->rotation());
        const std::string& boneName = bone->gameObject().name();
        cube.setName("BoneCube_" + boneName);
        cube.transform().setLocalScale(glm::vec3(cubeScale));
        // Hidden cubes are still created, so showCubes can be switched at run time;
        // UpdateBoneCubes applies it each time it runs.
        cube.SetActive(showCubes);
        // Both lists grow together, so index i names a bone and its cube; UpdateBoneCubes relies
        // on that pairing.
        _boneTransforms.emplace_back(bone);
        _boneCubes.emplace_back(&cube);
        Log::Info("[wq] Created cube for bone: {}", boneName);
    }
}

void ActionAvatar::UpdateBoneCubes() {
    const std::size_t count = std::min(_boneCubes.size(), _boneTransforms.size());
    for (std::size_t i = 0; i < count; ++i) {
        engine::SceneObject* cube = _boneCubes[i].get();
        engine::Transform* bone = _boneTransforms[i].get();
        if (cube == nullptr || bone == nullptr) continue;
        cube->transform().setPosition(bone->position());
        cube->transform().setRotation(bone->rotation());
        cube->SetActive(showCubes);
    }
}

// Cubes that are already gone read as null and are passed over; both lists are then cleared
// together to keep the pairing.
void ActionAvatar::DestroyBoneCubes() {
    for (auto& cube : _boneCubes) {
        if (engine::SceneObject* object = cube.get()) world().DestroyImmediate(*object);
    }
    _boneCubes.clear();
    _boneTransforms.clear();
}

void ActionAvatar::Update() {
    if (!_isAvatarLoaded || !_currentAvatarEntity) return;
    UpdateBoneData(false);
    if (enableDataTransmission && ShouldTransmitData()) SendUpperBodyBoneData();
}

bool ActionAvatar::ShouldTransmitData() const {
    UIRobotServer* server = uiRobotServer.get();
    return server != nullptr && server->IsTeleporting();
}

engine::Transform* ActionAvatar::GetBoneByName(std::string_view boneName) const {
    engine::Transform* root = _skeletonRoot.get();
    // FindActiveByName checks active flags only below its start, so the root is tested here with
    // its ancestors included.
    if (root == nullptr || !root->gameObject().activeInHierarchy()) return nullptr;
    return FindActiveByName(*root, boneName);
}

void ActionAvatar::SendUpperBodyBoneData() {
    UIRobotServer* server = uiRobotServer.get();
    if (!_skeletonRoot || server == nullptr || server->GetUDPClient() == nullptr) return;

    UpperBodyData data;
    data.timestamp = static_cast<float>(world().time());
    data.frameCount = static_cast<std::int32_t>(world().frameCount());
    data.avatarId = _userId.empty() ? "unknown" : _userId;
    // A bone the skeleton lacks is left out rather than sent as zeros, so the list may hold fewer
    // than 12 entries. LEFT_ELBOW and LEFT_WRIST both find ForeArm_L and so carry the same pose.
    for (const auto& [entryName, avatarBone] : boneNameMapping) {
        engine::Transform* bone = GetBoneByName(avatarBone);
        if (bone == nullptr) continue;
        const glm::vec3 position = bone->position();
        const glm::quat rotation = bone->rotation();
        UpperBodyBoneData entry;
        entry.boneName = std::string(entryName);
        entry.position = {position.x, position.y, position.z};
        entry.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
        data.bones.push_back(std::move(entry));
    }
    if (!data.bones.empty()) SendUpperBodyDataViaUDP(data);
}

void ActionAvatar::SendUpperBodyDataViaUDP(const UpperBodyData& data) {
    UIRobotServer* server = uiRobotServer.get();
    if (server == nullptr) return;
    BodyTrackingUDPClient* link = server->GetUDPClient();
    if (link == nullptr) return;
    // A failed send is logged and swallowed here, so it does not escape into Update and the next
    // frame tries again.
    try {
        std::vector<TrackerJointRecord> records;
        records.reserve(data.bones.size());
        // Only the poses go on: records keep the order of data.bones, widened from float to
        // double, while names, timestamp, frame count and avatar id are not passed to the link.
        for (const UpperBodyBoneData& bone : data.bones) {
            TrackerJointRecord& record = records.emplace_back();
            record.localPose.posX = static_cast<double>(bone.position[0]);
            record.localPose.posY = static_cast<double>(bone.position[1]);
            record.localPose.posZ = static_cast<double>(bone.position[2]);
            record.localPose.rotQx = static_cast<double>(bone.rotation[0]);
            record.localPose.rotQy = static_cast<double>(bone.rotation[1]);
            record.localPose.rotQz = static_cast<double>(bone.rotation[2]);
            record.localPose.rotQw = static_cast<double>(bone.rotation[3]);
        }
        link->SendUpperBodyDataWithController(records);
    } catch (...) {
        Log::Error("[wq] Failed to send upper body data: {}",
                   engine::FailureText(std::current_exception()));
    }
}

// Ignores enableDataTransmission as well, but still sends nothing without a skeleton root, a
// server and its UDP client.
void ActionAvatar::ManualSendUpperBodyData() {
    if (!_isAvatarLoaded || !_currentAvatarEntity) {
        Log::Warning("[wq] Avatar not loaded, cannot send upper body data");
        return;
    }
    Log::Info("[wq] Manual trigger: Sending upper body data...");
    SendUpperBodyBoneData();
}

// The cubes were made by this component and are destroyed with it; the avatar object is only let
// go of by reference.
void ActionAvatar::OnDestroy() {
    DestroyBoneCubes();
    _currentAvatar.reset();
    _currentAvatarEntity.reset();
    _skeletonRoot.reset();
    _isAvatarLoaded = false;
}

}  // namespace teleop
