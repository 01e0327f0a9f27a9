#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"
#include "engine/routine/routine.hpp"
#include "engine/xr/avatar_entity.hpp"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace teleop {

class UIRobotServer;

// The avatar bridge of the half-body scene: signs in to the account service, starts
// the avatar service with the user's token, loads the user's half-body avatar, hides
// its mesh, marks every bone with a cube and, while teleoperating, sends 12 upper-body
// bones each frame through the link. Main thread only; the services deliver their
// completions there.
class ActionAvatar : public engine::Behaviour {
  public:
    static constexpr const char* kDefaultAppId = "teleop-operator";
    static constexpr const char* kIdleAnimation = "idle";
    static constexpr const char* kActionLayer = "ActionLayer";
    static constexpr std::size_t kBoneCount = 12;

    // Entry names in send order.
    static constexpr std::array<std::string_view, kBoneCount> upperBodyBoneNames{
        "NECK",          "LEFT_COLLAR",    "RIGHT_COLLAR", "HEAD",
        "LEFT_SHOULDER", "RIGHT_SHOULDER", "LEFT_ELBOW",   "RIGHT_ELBOW",
        "LEFT_WRIST",    "RIGHT_WRIST",    "LEFT_HAND",    "RIGHT_HAND"};
    // Entry name -> avatar bone, in send order. The wrists reuse the forearm bones.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, kBoneCount>
        boneNameMapping{{{"NECK", "Neck"},
                         {"LEFT_COLLAR", "Shoulder_L"},
                         {"RIGHT_COLLAR", "Shoulder_R"},
                         {"HEAD", "Head"},
                         {"LEFT_SHOULDER", "Arm_L"},
                         {"RIGHT_SHOULDER", "Arm_R"},
                         {"LEFT_ELBOW", "ForeArm_L"},
                         {"RIGHT_ELBOW", "ForeArm_R"},
                         {"LEFT_WRIST", "ForeArm_L"},
                         {"RIGHT_WRIST", "ForeArm_R"},
                         {"LEFT_HAND", "Hand_L"},
                         {"RIGHT_HAND", "Hand_R"}}};

    struct UpperBodyBoneData {
        std::string boneName;
        std::array<float, 3> position{};
        std::array<float, 4> rotation{};  // x, y, z, w
        std::array<float, 3> scale{};     // not filled
    };
    struct UpperBodyData {
        std::string dataType = "upperBody";
        std::vector<UpperBodyBoneData> bones;
        float timestamp = 0.0f;
        std::int32_t frameCount = 0;
        std::string avatarId;
    };

    ActionAvatar() = default;
    ~ActionAvatar() override;

    // Scene-set.
    engine::Template cubePrefab;  // empty: no cubes
    float cubeScale = 0.05f;
    bool showCubes = true;
    bool enableDataTransmission = true;
    std::string appId = kDefaultAppId;  // the platform core's app id

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    engine::Routine InitializeAvatar();
    void Platform_SvrPermissions();
    void Platform_SvrAccessToken();
    void Platform_SvrUserID();
    void AvatarServiceStart();
    void LoadAvatar();

    void UpdateBoneData(bool isInitialLoad);
    void CreateBoneCubes();
    void UpdateBoneCubes();
    void DestroyBoneCubes();
    void HideAvatarRenderers();

    bool ShouldTransmitData() const;
    void SendUpperBodyBoneData();
    void SendUpperBodyDataViaUDP(const UpperBodyData& data);
    // First transform with exactly that name among the skeleton root and its active
    // descendants, depth first with the root first; nullptr when absent.
    engine::Transform* GetBoneByName(std::string_view boneName) const;
    engine::Transform* GetSkeletonRoot() const { return _skeletonRoot.get(); }
    // For a scene control: one send now, without the teleoperation test.
    void ManualSendUpperBodyData();

    // Read-only state.
    bool isPlatformFinish() const { return _isPlatformFinish; }
    bool isAvatarLoaded() const { return _isAvatarLoaded; }
    const std::string& userId() const { return _userId; }
    engine::SceneObject* currentAvatar() const { return _currentAvatar.get(); }
    engine::xr::AvatarEntity* currentAvatarEntity() const { return _currentAvatarEntity.get(); }
    const std::vector<engine::Ref<engine::SceneObject>>& boneCubes() const { return _boneCubes; }
    UIRobotServer* robotServer() const { return uiRobotServer.get(); }

  private:
    void OnAvatarLoaded(engine::Ref<engine::SceneObject> avatar,
                        engine::Ref<engine::xr::AvatarEntity> entity);

    std::string _userId;       // empty until the account chain ends
    std::string _accessToken;  // a secret: never logged
    bool _isPlatformFinish = false;
    engine::Ref<engine::SceneObject> _currentAvatar;
    engine::Ref<engine::xr::AvatarEntity> _currentAvatarEntity;
    engine::Ref<engine::Transform> _skeletonRoot;
    bool _isAvatarLoaded = false;
    std::vector<engine::Ref<engine::SceneObject>> _boneCubes;
    std::vector<engine::Ref<engine::Transform>> _boneTransforms;
    engine::Ref<UIRobotServer> uiRobotServer;
};

}  // namespace teleop
