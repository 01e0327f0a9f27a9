/*
 * Applies the ray mode by switching two line renderers and by attaching or detaching four grip
 * callbacks. Awake finds the renderers on the ray objects, Start applies the stored mode, and
 * later calls to UpdateInteractionRay change it. In the while-grip mode the callbacks show a ray
 * when its grip starts and hide it when the grip is canceled.
 */
#include "shell/panels/player.hpp"

#include "engine/core/scene_object.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

Player::~Player() = default;

void Player::Awake() {
    if (engine::SceneObject* ray = leftHandRay.get())
        _leftLineRenderer = ray->GetComponent<engine::LineRenderer>();
    if (engine::SceneObject* ray = rightHandRay.get())
        _rightLineRenderer = ray->GetComponent<engine::LineRenderer>();
}

void Player::Start() {
    // Without a manager no mode is applied, and the renderers keep the state they already had.
    if (PlayerPrefManager* prefs = PlayerPrefManager::Instance())
        UpdateInteractionRay(prefs->PlayerPrefData.interactionRayMode);
}

void Player::OnDestroy() {
    // The actions outlive the player: a later press must not reach it.
    DetachGripHandlers();
}

void Player::UpdateInteractionRay(std::int32_t rayMode) {
    if (rayMode == kRayAlways) {
        SetShown(_leftLineRenderer, true);
        SetShown(_rightLineRenderer, true);
        // Whatever is attached goes, also after an unknown mode in between.
        DetachGripHandlers();
    } else if (rayMode == kRayWhileGrip) {
        AttachGripHandlers();
        SetShown(_leftLineRenderer, false);
        SetShown(_rightLineRenderer, false);
    }
    // An unknown mode is recorded too, although rays and handlers stay as they were: after a call
    // with 2, curRayMode() returns 2.
    _curRayMode = rayMode;
}

void Player::OnLeftGripStarted() {
    SetShown(_leftLineRenderer, true);
}
void Player::OnLeftGripCanceled() {
    SetShown(_leftLineRenderer, false);
}
void Player::OnRightGripStarted() {
    SetShown(_rightLineRenderer, true);
}
void Player::OnRightGripCanceled() {
    SetShown(_rightLineRenderer, false);
}

bool Player::gripHandlersAttached() const {
    // One attached handler is enough for true, since either grip action may be null and leave its
    // two slots empty.
    return leftStarted_ || leftCanceled_ || rightStarted_ || rightCanceled_;
}

void Player::AttachGripHandlers() {
    // The callbacks capture this Ref instead of a raw pointer and resolve it at each call, doing
    // nothing when it yields null.
    const engine::Ref<Player> self(this);
    auto attach = [&self](engine::xr::InputAction* action, std::optional<Attached>& attached,
                          bool started, void (Player::*handler)()) {
        // A filled slot is skipped, so applying the while-grip mode twice does not subscribe a
        // handler twice.
        if (action == nullptr || attached) return;
        auto call = [self, handler] {
            if (Player* player = self.get()) (player->*handler)();
        };
        attached = Attached{action, started ? action->AddStarted(call) : action->AddCanceled(call)};
    };
    attach(leftGrip, leftStarted_, true, &Player::OnLeftGripStarted);
    attach(leftGrip, leftCanceled_, false, &Player::OnLeftGripCanceled);
    attach(rightGrip, rightStarted_, true, &Player::OnRightGripStarted);
    attach(rightGrip, rightCanceled_, false, &Player::OnRightGripCanceled);
}

void Player::DetachGripHandlers() {
    for (std::optional<Attached>* attached :
         {&leftStarted_, &leftCanceled_, &rightStarted_, &rightCanceled_}) {
        if (*attached) (*attached)->action->Remove((*attached)->id);
        // Emptying the slot is what lets a later switch to the while-grip mode attach again.
        attached->reset();
    }
}

void Player::SetShown(const engine::Ref<engine::LineRenderer>& line, bool shown) {
    if (engine::LineRenderer* renderer = line.get()) renderer->setEnabled(shown);
}

}  // namespace teleop
