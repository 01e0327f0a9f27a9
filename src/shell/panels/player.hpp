#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/line_renderer.hpp"
#include "engine/xr/input_action.hpp"

namespace engine {
class SceneObject;
}

namespace teleop {

// Owner of the two controller interaction rays: shown always (mode 1) or only while
// that hand's grip is held (mode 0), as the stored interaction-ray mode says; the
// display panel switches the mode at run time. Main thread only.
class Player : public engine::Behaviour {
  public:
    static constexpr std::int32_t kRayAlways = 1;
    static constexpr std::int32_t kRayWhileGrip = 0;

    Player() = default;
    ~Player() override;

    // Scene-set. The grip actions belong to the controller service and must outlive
    // this component.
    engine::Ref<engine::SceneObject> leftHandRay;
    engine::Ref<engine::SceneObject> rightHandRay;
    engine::xr::InputAction* leftGrip = nullptr;
    engine::xr::InputAction* rightGrip = nullptr;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void UpdateInteractionRay(std::int32_t rayMode);

    void OnLeftGripStarted();
    void OnLeftGripCanceled();
    void OnRightGripStarted();
    void OnRightGripCanceled();

    std::int32_t curRayMode() const { return _curRayMode; }
    bool gripHandlersAttached() const;

  private:
    // A handler attached to an action (removed from that same action).
    struct Attached {
        engine::xr::InputAction* action;
        engine::xr::InputAction::HandlerId id;
    };
    void AttachGripHandlers();
    void DetachGripHandlers();
    static void SetShown(const engine::Ref<engine::LineRenderer>& line, bool shown);

    engine::Ref<engine::LineRenderer> _leftLineRenderer;
    engine::Ref<engine::LineRenderer> _rightLineRenderer;
    std::int32_t _curRayMode = 0;
    std::optional<Attached> leftStarted_, leftCanceled_, rightStarted_, rightCanceled_;
};

}  // namespace teleop
