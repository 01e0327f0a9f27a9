#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"
#include "engine/render/material.hpp"

namespace engine {
class Collider;
}

namespace teleop {

class DancePadsManager;
class LittleMoleController;

// One pad of the mini game, with a trigger collider and a mesh renderer: a tracked
// foot that steps on it with enough force kicks its mole; the pad's colour shows the
// ankle's contact bits. Main thread only.
class DancePadHole : public engine::Behaviour {
  public:
    enum class DirectionType : std::int32_t { Left = 1, Up = 4, Right = 8, Down = 16 };

    static constexpr const char* kColorProperty = "_Color";

    DancePadHole() = default;

    // Scene-set.
    DirectionType direction = DirectionType::Left;
    engine::Template stepOnEffect;                   // with a particle effect
    engine::Template scoreSFX;                       // with an audio source
    engine::Ref<LittleMoleController> m_LittleMole;  // none: the first mole among the children

    // Raised for every accepted step.
    engine::Event<DancePadHole&> onTrigger;

    DirectionType Direction() const { return direction; }
    DancePadsManager* dancePadsManager() const { return m_DancePadsManager.get(); }
    void setDancePadsManager(DancePadsManager* manager) { m_DancePadsManager = manager; }
    bool IsActive() const { return _isActive; }
    LittleMoleController* LittleMole() const { return m_LittleMole.get(); }
    std::int32_t triggerState() const { return _triggerState; }
    const std::shared_ptr<engine::Material>& material() const { return m_Material; }

    // Busy until the mole is idle again.
    void SetHoleActive();
    void SetHoleInactive() { _isActive = false; }
    void SetHoleColor(std::int32_t action);
    // Effect and sound copies at the hole; the game never removes them.
    void PlayStepOnEffect();

    void Awake() override;
    void OnTriggerStay(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

  private:
    engine::Ref<DancePadsManager> m_DancePadsManager;
    bool _isActive = false;
    std::shared_ptr<engine::Material> m_Material;
    std::int32_t _triggerState = 0;  // 0 armed, 1 stepped until a collider leaves
};

}  // namespace teleop
