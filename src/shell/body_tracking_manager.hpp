#pragma once

#include <cstdint>
#include <glm/vec3.hpp>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/template.hpp"
#include "engine/core/transform.hpp"
#include "engine/routine/routine.hpp"
#include "engine/xr/account_service.hpp"
#include "engine/xr/body_tracking_service.hpp"

namespace teleop {

class BodyTrackerSampler;
class DancePadsManager;
class UIStartup;

// Runs the full-body scene: checks the trackers, offers the start menu while they are
// not calibrated, loads the preview skeleton scaled to the operator's height, aligns
// the floor with its feet, and late in each frame of play turns the feet's
// touch-ground bits into step effects and hands them to the mini game. Main thread only.
class BodyTrackingManager : public engine::Behaviour {
  public:
    enum class SceneState : std::int32_t {
        START = 0,
        CALIBRATING = 1,
        CALIBRATED = 2,
        PLAYING = 3
    };

    static constexpr float kDefaultHeight = 175.0f;  // cm
    static constexpr float kMinHeight = 50.0f;       // cm; at or below: not a real stature
    static constexpr float kHeelDrop = 0.08f;        // m below the ankle
    static constexpr float kToeDrop = 0.02f;         // m below the toe

    BodyTrackingManager() = default;
    ~BodyTrackingManager() override;

    // The controller of the loaded full-body scene; none once it is destroyed.
    static BodyTrackingManager* Instance() { return _instance; }

    // Step-effect kind: 0 none, 1 the service's foot-down events, 2 heel and toe,
    // 3 heel, 4 toe, other values none. Taken from the stored settings at start and
    // written by the display panel; read at each late step.
    static inline std::int32_t SteppingEffectType = 0;

    // Scene-set.
    engine::Ref<UIStartup> startCanvas;
    engine::Ref<DancePadsManager> DancePadManager;
    engine::Ref<engine::SceneObject> RecorderUI;
    engine::Ref<engine::SceneObject> gameCanvas;
    engine::Ref<engine::SceneObject> XROrigin;
    engine::Ref<engine::SceneObject> Avatar;  // carries the BodyTrackerSampler
    engine::Template stepOnLeftHeelEffect;
    engine::Template stepOnHeelEffect;  // right heel
    engine::Template stepOnLeftToeEffect;
    engine::Template stepOnToeEffect;  // right toe
    engine::Template stepOnLeftEffect;
    engine::Template stepOnRightEffect;
    engine::Template stepOnHeelSFX;
    engine::Template stepOnToeSFX;

    // The panels write CALIBRATING when they launch the calibration app.
    SceneState m_CurrentSceneState = SceneState::START;

    // Continue of the start menu: sports profile first, then the game with the height.
    void StartGame();
    // Moves the origin by the lowest foot's height less the sole height.
    void AlignGround();
    void HideAvatar();

    void Awake() override;
    void Start() override;
    void LateUpdate() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

    // Read-only views of the state, for the panels' tests and tools.
    BodyTrackerSampler* bodyTrackerSampler() const;
    engine::SceneObject* avatarObj() const { return m_AvatarObj.get(); }
    engine::Transform* avatarLeftFoot() const { return m_AvatarLeftFoot.get(); }
    engine::Transform* avatarRightFoot() const { return m_AvatarRightFoot.get(); }
    float initXROriginY() const { return _initXROriginY; }
    float startXROriginY() const { return _startXROriginY; }
    float startFootHeight() const { return _startFootHeight; }
    float avatarScale() const { return _avatarScale; }
    std::int32_t leftFootStepOnLastAction() const { return m_LeftFootStepOnLastAction; }
    std::int32_t rightFootStepOnLastAction() const { return m_RightFootStepOnLastAction; }
    engine::SceneObject* curLeftHeelVFX() const { return _curLeftHeelVFX.get(); }
    engine::SceneObject* curRightHeelVFX() const { return _curRightHeelVFX.get(); }
    engine::SceneObject* curLeftToeVFX() const { return _curLeftToeVFX.get(); }
    engine::SceneObject* curRightToeVFX() const { return _curRightToeVFX.get(); }

  private:
    void StartGame(float height);
    engine::Routine LoadAvatar(float height);
    void UpdateMotionTrackerState();
    engine::SceneObject* PlayStepOnEffect(std::int32_t action, engine::Transform* joint,
                                          const engine::Template& effect);
    void OnBodyTrackingStepAction(std::int32_t joint, std::uint32_t action);
    void OnSportsProfile(const engine::xr::AccountMessage<engine::xr::SportsProfile>* message);

    // Stops the slot's last effect (if it still lives) and stores the new one there.
    void ReplaceEffect(engine::Ref<engine::SceneObject>& slot, std::int32_t action,
                       engine::Transform* joint, const engine::Template& effect);
    bool MiniGamePlaying() const;
    void SetOriginHeight(float y);
    void SetStartMenuShown(bool shown);
    static float StoredHeight();
    static void RecenterInputSources();

    static BodyTrackingManager* _instance;

    engine::Ref<BodyTrackerSampler> _bodyTrackerSampler;
    engine::Ref<engine::SceneObject> m_AvatarObj;
    engine::Ref<engine::Transform> m_AvatarLeftFoot;
    engine::Ref<engine::Transform> m_AvatarRightFoot;
    float _initXROriginY = 0.0f;
    float _startXROriginY = 0.0f;
    float _startFootHeight = 0.0f;
    float _avatarScale = 1.0f;
    std::int32_t m_LeftFootStepOnAction = 0;
    std::int32_t m_RightFootStepOnAction = 0;
    std::int32_t m_LeftFootStepOnLastAction = 0;
    std::int32_t m_RightFootStepOnLastAction = 0;
    engine::Ref<engine::SceneObject> _curLeftHeelVFX;
    engine::Ref<engine::SceneObject> _curRightHeelVFX;
    engine::Ref<engine::SceneObject> _curLeftToeVFX;
    engine::Ref<engine::SceneObject> _curRightToeVFX;

    engine::RoutineHandle loadRoutine_;
    engine::xr::BodyTrackingService::HandlerId stepActionHandler_ = 0;
    bool stepActionSubscribed_ = false;
};

}  // namespace teleop
