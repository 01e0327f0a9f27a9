#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <random>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"

namespace teleop {

class DancePadHole;
class DancePadUIManager;

// The stepping mini game: start, pause, continue and stop from the panel's buttons, a
// repeating timer that sends a mole up out of a random free hole, and the total score.
// The full-body scene controller hands it the ankles' action bits late in each frame.
// Main thread only.
class DancePadsManager : public engine::Behaviour {
  public:
    DancePadsManager();
    ~DancePadsManager() override;

    // Scene-set.
    engine::Template StepOnEffect;  // with a particle effect
    engine::Ref<DancePadUIManager> DancePadUI;
    // Empty: every hole on an active object among the children, taken at set-up.
    std::vector<engine::Ref<DancePadHole>> dancePadHoles;
    float startDelay = 2.0f;       // seconds from start or continue to the first activation
    float startRepeatRate = 1.8f;  // seconds between activations

    std::int32_t m_DancePadHoleCount = 0;
    std::int32_t LeftLegAction = 0;
    std::int32_t RightLegAction = 0;
    std::int32_t LeftLegLastAction = 0;
    std::int32_t RightLegLastAction = 0;
    std::int32_t m_TotalScore = 0;

    // A game runs and is not paused.
    bool IsDancePadGamePlaying() const { return _isDancePadGamePlaying; }

    // Late in each frame of the full-body scene's playing state; the positions are unused.
    void DancePadHoleStepOnDetection(glm::vec3 leftFoot, glm::vec3 rightFoot,
                                     std::int32_t leftStepOn, std::int32_t rightStepOn,
                                     std::int32_t lastLeftStepOn, std::int32_t lastRightStepOn);

    // Bound to the panel's buttons; the buttons' enabled flags keep them in order.
    void OnStartDancePadGame();
    void OnPauseDancePadGame();
    void OnContinueDancePadGame();
    void OnStopDancePadGame();

    void InitDancePad();
    // The timer's tick: activates one random present hole that is not busy, if any.
    void ActiveDancePadHoleRandomly();
    // Scores the kick of the hole's mole.
    void OnPadTrigger(DancePadHole& dancePadHole);
    // A copy of StepOnEffect 0.1 above the hole of index modulo the hole count.
    void PlayStepOnEffect(int index);

    void Start() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnDestroy() override;

  private:
    struct Subscription {
        engine::Ref<DancePadHole> hole;
        engine::ListenerId id = 0;
    };

    void StartTimer();
    void SetButtons(bool start, bool pause, bool resume, bool stop);
    void SetHolesShown(bool shown);
    void Unsubscribe();

    bool _isDancePadGamePlaying = false;
    std::vector<Subscription> _subscriptions;
    std::mt19937 _random;
};

}  // namespace teleop
