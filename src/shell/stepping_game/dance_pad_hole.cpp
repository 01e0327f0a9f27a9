/*
 * Turns foot contact on a pad into at most one step until the pad is re-armed. OnTriggerStay
 * filters the contact by joint, force, foot and contact bits, then latches the trigger state,
 * colours the pad, kicks the mole if it can be kicked, and tells the onTrigger listeners.
 * OnTriggerExit releases the latch. Separately, the busy flag follows the mole: SetHoleActive sets
 * it and shows the mole, and the idle callback installed in Awake clears it.
 */
#include "shell/stepping_game/dance_pad_hole.hpp"

#include <string>

#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/media/audio_source.hpp"
#include "engine/media/particle_system.hpp"
#include "engine/physics/collider.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "link/body_tracker_joint.hpp"
#include "shell/settings/player_pref_manager.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "shell/stepping_game/little_mole_controller.hpp"

namespace teleop {

namespace {

// Brings the tracker's integer force onto the scale of the stepping sensitivity: 600 becomes about
// 0.6 and passes a setting of 0.5, while 400 becomes about 0.4 and is ignored.
constexpr float kActionScale = 0.001f;
constexpr float kEffectLift = 0.1f;

}  // namespace

void DancePadHole::Awake() {
    _isActive = false;
    if (!m_LittleMole) m_LittleMole = GetComponentInChildren<LittleMoleController>(true);
    if (LittleMoleController* mole = m_LittleMole.get()) {
        // The mole keeps this callback, so it holds the hole weakly and does nothing once the hole
        // is gone.
        engine::Ref<DancePadHole> self(this);
        mole->OnStateIdle = [self] {
            if (DancePadHole* hole = self.get()) hole->SetHoleInactive();
        };
    }
    if (auto* renderer = GetComponent<engine::MeshRenderer>()) m_Material = renderer->material();
}

void DancePadHole::SetHoleActive() {
    _isActive = true;
    // Without a mole nothing ever reports idle: the hole stays busy and is never drawn again.
    if (LittleMoleController* mole = m_LittleMole.get()) mole->Show();
}

// The bits are tested with heel and toe together before either alone, or the purple case would
// never be reached. Zero gives the resting green, toe alone blue, heel alone red. A non-zero
// action with neither bit leaves the colour as it was.
void DancePadHole::SetHoleColor(std::int32_t action) {
    if (!m_Material) return;
    const bool heel = (action & TrackerJointActionHeel) != 0;
    const bool toe = (action & TrackerJointActionToe) != 0;
    if (action == 0) {
        m_Material->SetColor(kColorProperty, engine::Color(0.0f, 0.425f, 0.165f, 1.0f));
    } else if (heel && toe) {
        m_Material->SetColor(kColorProperty, engine::Color(0.5f, 0.0f, 0.5f, 1.0f));
    } else if (toe) {
        m_Material->SetColor(kColorProperty, engine::Color(0.0f, 0.0f, 1.0f, 1.0f));
    } else if (heel) {
        m_Material->SetColor(kColorProperty, engine::Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
}

void DancePadHole::PlayStepOnEffect() {
    engine::World& scene = world();
    // The effect and sound are placed 0.1 above the hole's origin along the y axis.
    const glm::vec3 at = transform().position() + glm::vec3(0.0f, kEffectLift, 0.0f);
    if (stepOnEffect) {
        engine::SceneObject& effect = scene.Instantiate(stepOnEffect, at, stepOnEffect.rotation);
        effect.SetActive(true);
        if (auto* particles = effect.GetComponentInChildren<engine::ParticleSystem>(true)) {
            particles->Play();
        }
    }
    // Sound copies are never removed here; a template that should go removes itself.
    if (scoreSFX) engine::AudioSource::PlayCopyAt(scoreSFX, at, false);
}

void DancePadHole::OnTriggerStay(engine::Collider& other) {
    // Stay events repeat while a foot rests on the pad; the latch lets only the first accepted one
    // through. The rejections below leave it at 0, so a foot that enters lightly and presses
    // harder later still counts.
    if (_triggerState != 0) return;
    auto* joint = other.GetComponent<BodyTrackerJoint>();
    if (joint == nullptr) return;
    const std::uint32_t footAction = joint->TrackingData.action;
    PlayerPrefManager* prefs = PlayerPrefManager::Instance();
    if (prefs == nullptr) return;
    if (static_cast<float>(footAction) * kActionScale < prefs->PlayerPrefData.steppingSensitivity) {
        return;
    }
    DancePadsManager* manager = m_DancePadsManager.get();
    if (manager == nullptr) return;
    // The force comes from the joint itself, but the contact bits come from the manager, chosen by
    // which foot the joint is. Joints with other roles cannot trigger the pad.
    std::int32_t action = 0;
    if (joint->bodyTrackerRole == TrackerJointRole::LeftFoot) {
        action = manager->LeftLegAction;
    } else if (joint->bodyTrackerRole == TrackerJointRole::RightFoot) {
        action = manager->RightLegAction;
    } else {
        return;
    }
    if (action < 1) return;

    // Taken now: the listeners below may move or destroy things.
    const std::string otherName = other.gameObject().name();
    const std::int32_t left = manager->LeftLegAction;
    const std::int32_t right = manager->RightLegAction;

    // Latched before the effect, the kick and the listeners run, so a nested call for this pad
    // returns at the top.
    _triggerState = 1;
    SetHoleColor(action);
    if (LittleMoleController* mole = m_LittleMole.get(); mole && mole->Kickable()) {
        PlayStepOnEffect();
        // Resolved again because creating the effect copies may have destroyed the mole.
        if (LittleMoleController* still = m_LittleMole.get()) still->OnLittleMoleKicked();
    }
    // Raised even when there was no mole to kick, so listeners also hear of steps on an empty pad.
    onTrigger.Invoke(*this);
    engine::Log::Info(
        "DancePadHole.OnTriggerStay: other = {}, LeftLegAction = {}, RightLegAction = {}, "
        "FootAction = {}",
        otherName, left, right, footAction);
}

// Arms the pad for the next step and puts back the resting colour through action 0.
void DancePadHole::OnTriggerExit(engine::Collider& other) {
    _triggerState = 0;
    SetHoleColor(0);
    engine::Log::Info("DancePadHole.OnTriggerExit: other = {}", other.gameObject().name());
}

}  // namespace teleop
