/*
 * Runs the stepping game from four button handlers, a repeating timer and the holes' trigger
 * events. Set-up collects the holes, subscribes to the present ones and hides them; start shows
 * them and begins the timer, whose tick activates one hole that is not active yet. A trigger leads
 * through the hole to its mole, whose points are added to the total and shown on the panel.
 * Pausing cancels the timer but leaves the holes as they are, while stopping also hides them.
 */
#include "shell/stepping_game/dance_pads_manager.hpp"

#include <algorithm>

#include "engine/core/scene_object.hpp"
#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/media/particle_system.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pad_ui_manager.hpp"
#include "shell/stepping_game/events.hpp"
#include "shell/stepping_game/little_mole_controller.hpp"

namespace teleop {

namespace {

constexpr float kEffectLift = 0.1f;

// A button that does not resolve is skipped, so a panel may lack some of them.
void SetInteractable(const engine::Ref<engine::Button>& button, bool on) {
    if (engine::Button* target = button.get()) target->setInteractable(on);
}

}  // namespace

DancePadsManager::DancePadsManager() : _random(std::random_device{}()) {}

// Covers a manager that goes without OnDestroy; after OnDestroy the list is empty and this does
// nothing.
DancePadsManager::~DancePadsManager() {
    Unsubscribe();
}

void DancePadsManager::Start() {
    InitDancePad();
}

void DancePadsManager::OnDestroy() {
    Unsubscribe();
}

void DancePadsManager::Unsubscribe() {
    for (Subscription& subscription : _subscriptions) {
        // A hole may be gone before the manager, so it is looked up again here.
        if (DancePadHole* hole = subscription.hole.get()) {
            hole->onTrigger.RemoveListener(subscription.id);
        }
    }
    _subscriptions.clear();
}

void DancePadsManager::InitDancePad() {
    if (dancePadHoles.empty()) {
        // The search passes over inactive objects, so it has to run before the loop below hides
        // the holes.
        for (engine::SceneObject* child : gameObject().children()) {
            for (DancePadHole* hole : child->GetComponentsInChildren<DancePadHole>(false)) {
                dancePadHoles.emplace_back(hole);
            }
        }
    }
    m_DancePadHoleCount = static_cast<std::int32_t>(dancePadHoles.size());

    // Drops the listeners of an earlier call. With two on one hole, a step on a rising mole would
    // score 3 and then 1 more, because the first kick already set it sinking.
    Unsubscribe();
    engine::Ref<DancePadsManager> self(this);
    for (const engine::Ref<DancePadHole>& entry : dancePadHoles) {
        DancePadHole* hole = entry.get();
        if (hole == nullptr) continue;  // a missing entry of the scene's list
        hole->setDancePadsManager(this);
        // The listener holds a Ref and not a plain pointer: a trigger raised after the manager is
        // gone finds null and does nothing.
        const engine::ListenerId id = hole->onTrigger.AddListener([self](DancePadHole& stepped) {
            if (DancePadsManager* manager = self.get()) manager->OnPadTrigger(stepped);
        });
        _subscriptions.push_back({entry, id});
        hole->gameObject().SetActive(false);
    }

    SetButtons(true, false, false, false);
}

// Three patterns are in use: start alone while no game is on, pause and stop while one runs,
// continue and stop while it is paused.
void DancePadsManager::SetButtons(bool start, bool pause, bool resume, bool stop) {
    DancePadUIManager* ui = DancePadUI.get();
    if (ui == nullptr) return;
    SetInteractable(ui->GameStart, start);
    SetInteractable(ui->GamePause, pause);
    SetInteractable(ui->GameContinue, resume);
    SetInteractable(ui->GameStop, stop);
}

void DancePadsManager::SetHolesShown(bool shown) {
    for (const engine::Ref<DancePadHole>& entry : dancePadHoles) {
        if (DancePadHole* hole = entry.get()) hole->gameObject().SetActive(shown);
    }
}

void DancePadsManager::StartTimer() {
    engine::Ref<DancePadsManager> self(this);
    // With the default values the ticks come 2.0, 3.8 and 5.6 seconds after the call, and so on.
    // Continuing waits the whole start delay again, not the rest of the interval that the pause
    // cut.
    InvokeRepeating(
        [self] {
            if (DancePadsManager* manager = self.get()) manager->ActiveDancePadHoleRandomly();
        },
        startDelay, startRepeatRate);
}

void DancePadsManager::OnStartDancePadGame() {
    _isDancePadGamePlaying = true;
    m_TotalScore = 0;
    // Cancelled first, so that a repeated call cannot leave two timers running.
    CancelInvoke();
    StartTimer();
    SetHolesShown(true);
    SetButtons(false, true, false, true);
    // Raised last: listeners find the timer started, the holes shown and the buttons set.
    Events::OnDanceGameStart();
}

void DancePadsManager::OnPauseDancePadGame() {
    _isDancePadGamePlaying = false;
    CancelInvoke();
    SetButtons(false, false, true, true);
}

void DancePadsManager::OnContinueDancePadGame() {
    _isDancePadGamePlaying = true;
    CancelInvoke();
    StartTimer();
    SetButtons(false, true, false, true);
}

void DancePadsManager::OnStopDancePadGame() {
    _isDancePadGamePlaying = false;
    CancelInvoke();
    // Raised before the holes are hidden, but with the flag and the timer already off.
    Events::OnDanceGameStop();
    SetHolesShown(false);
    SetButtons(true, false, false, false);
}

void DancePadsManager::OnApplicationFocus(bool hasFocus) {
    // Only the loss of focus acts. A game paused this way stays paused until it is continued or
    // started anew.
    if (!hasFocus && _isDancePadGamePlaying) OnPauseDancePadGame();
}

void DancePadsManager::ActiveDancePadHoleRandomly() {
    // Draw among the free holes only: redrawing until a free one comes up would never
    // end with every hole busy, or with none at all.
    std::vector<DancePadHole*> free;
    free.reserve(dancePadHoles.size());
    for (const engine::Ref<DancePadHole>& entry : dancePadHoles) {
        DancePadHole* hole = entry.get();
        if (hole != nullptr && !hole->IsActive()) free.push_back(hole);
    }
    if (free.empty()) return;
    // Both bounds are inclusive, hence the minus one; the return above keeps an empty list from
    // wrapping it round to a huge value.
    std::uniform_int_distribution<std::size_t> draw(0, free.size() - 1);
    free[draw(_random)]->SetHoleActive();
}

void DancePadsManager::OnPadTrigger(DancePadHole& dancePadHole) {
    LittleMoleController* mole = dancePadHole.LittleMole();
    if (mole == nullptr) return;
    const std::int32_t points = mole->OnLittleMoleKicked();
    if (points <= 0) return;
    m_TotalScore += points;
    if (DancePadUIManager* ui = DancePadUI.get()) ui->SetScoreText(m_TotalScore);
}

void DancePadsManager::PlayStepOnEffect(int index) {
    if (m_DancePadHoleCount <= 0 || !StepOnEffect) return;
    // The count dates from set-up and the list is public, so the smaller of the two bounds the
    // slot.
    const int count = std::min<int>(m_DancePadHoleCount, static_cast<int>(dancePadHoles.size()));
    if (count <= 0) return;
    // The second modulo brings negative indices into range: with 4 holes, -1 gives -1, then 3, and
    // stays 3, while 5 gives 1.
    const int slot = ((index % count) + count) % count;
    DancePadHole* hole = dancePadHoles[static_cast<std::size_t>(slot)].get();
    if (hole == nullptr) return;
    const glm::vec3 at = hole->transform().position() + glm::vec3(0.0f, kEffectLift, 0.0f);
    engine::SceneObject& effect = world().Instantiate(StepOnEffect, at, StepOnEffect.rotation);
    effect.SetActive(true);
    if (auto* particles = effect.GetComponentInChildren<engine::ParticleSystem>(true)) {
        particles->Play();
    }
}

void DancePadsManager::DancePadHoleStepOnDetection(glm::vec3 /*leftFoot*/, glm::vec3 /*rightFoot*/,
                                                   std::int32_t leftStepOn,
                                                   std::int32_t rightStepOn,
                                                   std::int32_t lastLeftStepOn,
                                                   std::int32_t lastRightStepOn) {
    LeftLegAction = leftStepOn;
    RightLegAction = rightStepOn;
    LeftLegLastAction = lastLeftStepOn;
    RightLegLastAction = lastRightStepOn;
}

}  // namespace teleop
