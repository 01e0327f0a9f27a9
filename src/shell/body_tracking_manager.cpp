/*
 * Runs the body-tracking scene from calibration check to footstep effects.
 * UpdateMotionTrackerState either shows the start menu or calls StartGame, which asks for the
 * user's stature and then starts the LoadAvatar routine; that routine moves m_CurrentSceneState
 * from CALIBRATED to PLAYING. Once playing, LateUpdate compares the sampler's foot bits with the
 * earlier ones and spawns heel and toe effects, while SteppingEffectType 1 is served by the
 * step-action handler instead. Both paths spawn nothing while the dance-pad game is running, and
 * they share the toe effect slots.
 */
#include "shell/body_tracking_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/world.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/media/particle_system.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/tracker_joint_record.hpp"
#include "link/body_tracker_sampler.hpp"
#include "shell/audio/audio_manager.hpp"
#include "shell/settings/player_pref_manager.hpp"
#include "shell/startup/ui_startup.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"

namespace teleop {

using engine::Log;
using engine::Ref;
using engine::SceneObject;
using engine::Transform;

namespace {

constexpr std::int32_t kHeel = engine::xr::TrackerJointActionHeel;
constexpr std::int32_t kToe = engine::xr::TrackerJointActionToe;
constexpr std::uint32_t kFootDown = engine::xr::TrackerJointActionFootDown;
// Step-action events name the ankle, whereas ground alignment uses the toe bones; these two number
// event joints, the next two index BonesList.
constexpr std::int32_t kLeftAnkleJoint = 7;
constexpr std::int32_t kRightAnkleJoint = 8;
constexpr std::size_t kLeftToeBone = 10;
constexpr std::size_t kRightToeBone = 11;
constexpr std::int32_t kRequiredTrackers = 2;

std::string Vec(glm::vec3 v) {
    return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
}

// True only when a bit turns on: with bit 2, going from 1 to 3 gives true, while 3 to 3 or 3 to 1
// gives false. A foot held down therefore triggers once.
bool Rises(std::int32_t now, std::int32_t before, std::int32_t bit) {
    return (now & bit) != 0 && (before & bit) == 0;
}

void Show(const Ref<SceneObject>& object, bool shown) {
    if (SceneObject* target = object.get()) target->SetActive(shown);
}

// Particles already out live on; only the emission ends.
void StopEmission(const Ref<SceneObject>& effect) {
    SceneObject* object = effect.get();
    if (object == nullptr) return;
    if (auto* particles = object->GetComponentInChildren<engine::ParticleSystem>(true))
        particles->Stop(true);
}

}  // namespace

BodyTrackingManager* BodyTrackingManager::_instance = nullptr;

BodyTrackingManager::~BodyTrackingManager() {
    if (_instance == this) _instance = nullptr;
}

BodyTrackerSampler* BodyTrackingManager::bodyTrackerSampler() const {
    return _bodyTrackerSampler.get();
}

float BodyTrackingManager::StoredHeight() {
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    return prefs != nullptr ? prefs->PlayerPrefData.height : kDefaultHeight;
}

void BodyTrackingManager::RecenterInputSources() {
    engine::xr::Services::Controllers().RecenterInputSources();
}

void BodyTrackingManager::Awake() {
    _instance = this;
    engine::xr::Services::Display().SetVideoSeeThrough(true);
    if (SceneObject* origin = XROrigin.get()) {
        // The initial origin height is kept apart from _startXROriginY, which AlignGround
        // overwrites, so StartGame can go back to it.
        _initXROriginY = origin->transform().localPosition().y;
        _startXROriginY = _initXROriginY;
    }
    Show(RecorderUI, false);
    if (DancePadsManager* game = DancePadManager.get()) game->gameObject().SetActive(false);
    Show(Avatar, false);
    Show(gameCanvas, false);
    engine::xr::Services::Account().Initialize();
}

void BodyTrackingManager::Start() {
    RecenterInputSources();
    auto& tracking = engine::xr::Services::BodyTracking();
    tracking.RequireTrackerMode(kRequiredTrackers);
    UpdateMotionTrackerState();

    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    const teleop::PlayerPrefData settings =
        prefs != nullptr ? prefs->PlayerPrefData : teleop::PlayerPrefData{};
    tracking.StartBodyTracking(static_cast<engine::xr::BodyTrackingMode>(settings.bodyTrackMode),
                               engine::xr::BodyTrackingBoneLength{});
    SteppingEffectType = settings.steppingEffect;

    // The service keeps the handler beyond this call, so it holds a Ref and checks it instead of
    // capturing this.
    const Ref<BodyTrackingManager> self(this);
    stepActionHandler_ =
        tracking.AddStepActionHandler([self](std::int32_t joint, std::uint32_t action) {
            if (BodyTrackingManager* manager = self.get())
                manager->OnBodyTrackingStepAction(joint, action);
        });
    stepActionSubscribed_ = true;
}

void BodyTrackingManager::OnApplicationPause(bool paused) {
    // Resuming reads the state afresh: a calibration finished during the pause starts the game,
    // and if the trackers were calibrated all along, the avatar is loaded again.
    if (!paused) UpdateMotionTrackerState();
}

void BodyTrackingManager::OnDestroy() {
    if (stepActionSubscribed_) {
        engine::xr::Services::BodyTracking().RemoveStepActionHandler(stepActionHandler_);
        stepActionSubscribed_ = false;
    }
    if (_instance == this) _instance = nullptr;
}

void BodyTrackingManager::SetStartMenuShown(bool shown) {
    if (UIStartup* menu = startCanvas.get()) Show(menu->startMenu, shown);
}

void BodyTrackingManager::UpdateMotionTrackerState() {
    auto& tracking = engine::xr::Services::BodyTracking();
    std::int32_t calibrated = -1;
    tracking.GetCalibrationState(calibrated);
    if (calibrated == engine::xr::kTrackerCalibrated) {
        SetStartMenuShown(false);
        StartGame();
        Log::Info("BodyTrackingManager.UpdateFitnessBandState: calibrated = {}", calibrated);
        return;
    }

    if (SceneObject* avatar = m_AvatarObj.get(); avatar != nullptr && avatar->activeSelf())
        avatar->SetActive(false);
    const engine::xr::TrackerConnectionState connection = tracking.GetTrackerConnectionState();
    // The pose itself is not used; the call is made for its return code, which helps decide on the
    // Continue button below.
    engine::xr::TrackerJointArray pose{};
    const std::int32_t trackingState = tracking.GetBodyPose(
        0.0, std::span<engine::xr::TrackerJointRecord, engine::xr::kTrackerJointCount>(pose));
    SetStartMenuShown(true);
    if (UIStartup* menu = startCanvas.get()) {
        if (engine::Button* button = menu->btnContinue.get()) {
            // Needs at least two connected trackers, matching kRequiredTrackers, and a successful
            // pose read: one tracker, or two without a pose, hide the button.
            button->gameObject().SetActive(connection.connectedCount > 1 &&
                                           trackingState == engine::xr::kBodyTrackingSuccess);
        }
    }
    Log::Info("BodyTrackingManager.UpdateFitnessBandState: connectedNum = {}, trackingState = {}",
              connection.connectedCount, trackingState);
}

// Asks for the stature first. A pending request leaves the start to OnSportsProfile; if none is
// pending or the call throws, the game starts right away with the stored height.
void BodyTrackingManager::StartGame() {
    const Ref<BodyTrackingManager> self(this);
    try {
        const bool pending = engine::xr::Services::Account().RequestSportsProfile(
            [self](const engine::xr::AccountMessage<engine::xr::SportsProfile>* message) {
                // The scene may have been left while the request was out.
                if (BodyTrackingManager* manager = self.get()) manager->OnSportsProfile(message);
            });
        if (!pending) StartGame(StoredHeight());
    } catch (const std::exception& failure) {
        Log::Warning("BodyTrackingManager.StartGame: {}", failure.what());
        StartGame(StoredHeight());
    }
}

// Each outcome ends in StartGame with the stored height, so a request that comes back failed
// delays the game but does not block it.
void BodyTrackingManager::OnSportsProfile(
    const engine::xr::AccountMessage<engine::xr::SportsProfile>* message) {
    if (message == nullptr || message->IsError() || !message->data) {
        const std::string text =
            message != nullptr && message->error ? message->error->message : std::string("no data");
        Log::Warning("SportService.GetUserInfo: Failed, msg = {}", text);
    } else {
        const std::int32_t stature = message->data->stature;
        if (static_cast<float>(stature) > kMinHeight) {
            if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
                prefs->PlayerPrefData.height = static_cast<float>(stature);
        }
        Log::Info("SportService.GetUserInfo: Success, Height = {}", stature);
    }
    StartGame(StoredHeight());
}

void BodyTrackingManager::SetOriginHeight(float y) {
    SceneObject* origin = XROrigin.get();
    if (origin == nullptr) return;
    glm::vec3 position = origin->transform().localPosition();
    position.y = y;
    origin->transform().setLocalPosition(position);
}

void BodyTrackingManager::StartGame(float height) {
    m_CurrentSceneState = SceneState::CALIBRATED;
    // Goes back to the height from Awake, so each start measures and aligns from the same origin,
    // not from the result of the last AlignGround.
    _startXROriginY = _initXROriginY;
    SetOriginHeight(_startXROriginY);
    // Continue pressed again while a load waits: the newer load alone goes on.
    StopRoutine(loadRoutine_);
    loadRoutine_ = StartRoutine(LoadAvatar(height));
}

engine::Routine BodyTrackingManager::LoadAvatar(float height) {
    // A height of 0 would make _avatarScale 0 and shrink the step effects to nothing; values up to
    // kMinHeight are replaced.
    if (height <= kMinHeight) {
        Log::Warning("LoadAvatar: Height = {} is too small, it be set to 175, please check!",
                     engine::json::FloatText(height));
        height = kDefaultHeight;
    }
    RecenterInputSources();

    SceneObject* avatar = Avatar.get();
    BodyTrackerSampler* sampler = nullptr;
    if (avatar != nullptr) {
        m_AvatarObj = avatar;
        Transform& transform = avatar->transform();
        transform.setLocalScale(glm::vec3(1.0f));
        transform.setLocalPosition(glm::vec3(0.0f));
        transform.setLocalRotation(engine::IdentityQuat());
        avatar->SetActive(true);
        sampler = avatar->GetComponent<BodyTrackerSampler>();
    }
    if (sampler == nullptr) {
        Log::Error(
            "BodyTrackingManager.LoadAvatar: the avatar object with its BodyTrackerSampler "
            "is missing");
        // The state stays CALIBRATED on this exit, so LateUpdate and the step handler spawn no
        // effects.
        co_return;
    }
    _bodyTrackerSampler = sampler;
    // Last and current start equal, so a foot already on the ground when loading does not count as
    // a new step.
    m_LeftFootStepOnAction = m_LeftFootStepOnLastAction = sampler->LeftTouchGroundAction;
    m_RightFootStepOnAction = m_RightFootStepOnLastAction = sampler->RightTouchGroundAction;
    // A list too short for the index gives a null foot, which makes AlignGround log an error and
    // leave the origin alone.
    m_AvatarLeftFoot =
        kLeftToeBone < sampler->BonesList.size() ? sampler->BonesList[kLeftToeBone] : nullptr;
    m_AvatarRightFoot =
        kRightToeBone < sampler->BonesList.size() ? sampler->BonesList[kRightToeBone] : nullptr;
    // PlayStepOnEffect sizes its copies with this; the avatar itself was set to 1 above. A height
    // equal to kDefaultHeight gives 1, one 10 percent taller gives 1.1.
    _avatarScale = height / kDefaultHeight;

    // Inactive across the wait, then shown after AlignGround has set the origin, so the avatar
    // does not appear at the unaligned height first.
    avatar->SetActive(false);
    co_await engine::EndOfFrame();

    AlignGround();
    Show(Avatar, true);
    Show(gameCanvas, true);
    if (DancePadsManager* game = DancePadManager.get()) game->gameObject().SetActive(true);
    m_CurrentSceneState = SceneState::PLAYING;
    SceneObject* loaded = m_AvatarObj.get();
    Log::Info("BodyTrackingManager.LoadAvatar: Avatar = {}, height = {}",
              loaded != nullptr ? loaded->name() : std::string("null"),
              engine::json::FloatText(height));
}

void BodyTrackingManager::HideAvatar() {
    Show(m_AvatarObj, false);
}

void BodyTrackingManager::AlignGround() {
    Transform* left = m_AvatarLeftFoot.get();
    Transform* right = m_AvatarRightFoot.get();
    if (!m_AvatarObj || left == nullptr || right == nullptr) {
        Log::Error("There is no loaded avatar!");
        return;
    }
    const BodyTrackerSampler* sampler = _bodyTrackerSampler.get();
    const float soleHeight = sampler != nullptr ? sampler->soleHeight : 0.0f;
    _startFootHeight = std::min(left->position().y, right->position().y);
    // Moves the origin by the gap between the lower foot and soleHeight. With the origin at 0,
    // feet at 0.12 and 0.15 and a soleHeight of 0.03, base is 0 - (0.12 - 0.03) = -0.09; an avatar
    // carried by the origin then has its lower foot bone at 0.03.
    const float base = _startXROriginY - (_startFootHeight - soleHeight);
    SetOriginHeight(base);
    _startXROriginY = base;
    const SceneObject* origin = XROrigin.get();
    const glm::vec3 originPosition =
        origin != nullptr ? origin->transform().localPosition() : glm::vec3(0.0f, base, 0.0f);
    Log::Info("BodyTrackingManager.AlignGround: StartFootHeight = {}, xrOriginPos = {}",
              engine::json::FloatText(_startFootHeight), Vec(originPosition));
}

bool BodyTrackingManager::MiniGamePlaying() const {
    const DancePadsManager* game = DancePadManager.get();
    return game != nullptr && game->IsDancePadGamePlaying();
}

void BodyTrackingManager::LateUpdate() {
    BodyTrackerSampler* sampler = _bodyTrackerSampler.get();
    if (m_CurrentSceneState != SceneState::PLAYING || sampler == nullptr) {
        m_LeftFootStepOnLastAction = m_LeftFootStepOnAction;
        m_RightFootStepOnLastAction = m_RightFootStepOnAction;
        return;
    }
    m_LeftFootStepOnAction = sampler->LeftTouchGroundAction;
    m_RightFootStepOnAction = sampler->RightTouchGroundAction;

    // Called before the test for a running game, so the pads get the steps in both cases; a
    // missing foot is passed as the point (0, 0, 0).
    if (DancePadsManager* game = DancePadManager.get()) {
        const Transform* left = m_AvatarLeftFoot.get();
        const Transform* right = m_AvatarRightFoot.get();
        game->DancePadHoleStepOnDetection(left != nullptr ? left->position() : glm::vec3(0.0f),
                                          right != nullptr ? right->position() : glm::vec3(0.0f),
                                          m_LeftFootStepOnAction, m_RightFootStepOnAction,
                                          m_LeftFootStepOnLastAction, m_RightFootStepOnLastAction);
    }
    // The game owns the steps while it runs; the bits before it stay for the first step after.
    if (MiniGamePlaying()) return;
    // Foot-down kind: served by the step-action event.
    if (SteppingEffectType == 1) return;

    const std::int32_t kind = SteppingEffectType;
    // Kind 2 covers heel and toe, 3 heel only, 4 toe only. With kind 3, a left foot landing on its
    // heel spawns one effect and its toe following spawns none; other values spawn nothing here.
    if (kind == 2 || kind == 3) {
        if (Rises(m_LeftFootStepOnAction, m_LeftFootStepOnLastAction, kHeel))
            ReplaceEffect(_curLeftHeelVFX, kHeel, sampler->LeftFootBone(), stepOnLeftHeelEffect);
        if (Rises(m_RightFootStepOnAction, m_RightFootStepOnLastAction, kHeel))
            ReplaceEffect(_curRightHeelVFX, kHeel, sampler->RightFootBone(), stepOnHeelEffect);
    }
    if (kind == 2 || kind == 4) {
        if (Rises(m_LeftFootStepOnAction, m_LeftFootStepOnLastAction, kToe))
            ReplaceEffect(_curLeftToeVFX, kToe, sampler->LeftFootToeBone(), stepOnLeftToeEffect);
        if (Rises(m_RightFootStepOnAction, m_RightFootStepOnLastAction, kToe))
            ReplaceEffect(_curRightToeVFX, kToe, sampler->RightFootToeBone(), stepOnToeEffect);
    }
    // Must follow the tests above: copied earlier, both values would be equal and Rises could not
    // be true.
    m_LeftFootStepOnLastAction = m_LeftFootStepOnAction;
    m_RightFootStepOnLastAction = m_RightFootStepOnAction;
}

// One slot per foot part holds its latest effect. The old one stops emitting before the new is
// stored; when PlayStepOnEffect returns null, the slot ends up empty.
void BodyTrackingManager::ReplaceEffect(Ref<SceneObject>& slot, std::int32_t action,
                                        Transform* joint, const engine::Template& effect) {
    StopEmission(slot);
    slot = PlayStepOnEffect(action, joint, effect);
}

SceneObject* BodyTrackingManager::PlayStepOnEffect(std::int32_t action, Transform* joint,
                                                   const engine::Template& effect) {
    if (action != kHeel && action != kToe) return nullptr;
    if (joint == nullptr || !effect) return nullptr;
    glm::vec3 position = joint->position();
    // Lowers the effect below the joint, by separate amounts for heel and toe; the sound plays at
    // the same lowered point.
    position.y -= action == kHeel ? kHeelDrop : kToeDrop;
    SceneObject& copy = world().Instantiate(effect, position, joint->rotation());
    copy.transform().setLocalScale(glm::vec3(_avatarScale));
    copy.SetActive(true);
    if (AudioManager* audio = AudioManager::Instance())
        audio->PlayEffect(action == kHeel ? stepOnHeelSFX : stepOnToeSFX, position);
    Log::Info("BodyTrackingManager.PlayStepOnEffect: action = {}, targetPos = {}",
              engine::xr::TrackerJointActionName(static_cast<std::uint32_t>(action)),
              Vec(position));
    return &copy;
}

void BodyTrackingManager::OnBodyTrackingStepAction(std::int32_t joint, std::uint32_t action) {
    if (m_CurrentSceneState != SceneState::PLAYING || MiniGamePlaying()) return;
    // Kind 1 alone is served here, and LateUpdate returns early for it, so one step does not show
    // two effects.
    if (action != kFootDown || SteppingEffectType != 1) return;
    const BodyTrackerSampler* sampler = _bodyTrackerSampler.get();
    if (sampler == nullptr) return;
    if (joint == kRightAnkleJoint) {
        // The event's ankle joint is mapped to the toe bone and the toe slot, with the foot-down
        // template in place of the toe one.
        ReplaceEffect(_curRightToeVFX, kToe, sampler->RightFootToeBone(), stepOnRightEffect);
    } else if (joint == kLeftAnkleJoint) {
        ReplaceEffect(_curLeftToeVFX, kToe, sampler->LeftFootToeBone(), stepOnLeftEffect);
    }
}

}  // namespace teleop
