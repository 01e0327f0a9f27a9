/*
 * Registers the manager as the shared instance in Awake and clears that pointer only while it
 * still refers to this manager, so destroying an older one leaves a newer one registered.
 */
#include "shell/panels/ui_manager.hpp"

#include "engine/core/transform.hpp"

namespace teleop {

UIManager* UIManager::_instance = nullptr;

UIManager::~UIManager() {
    if (_instance == this) _instance = nullptr;
}

void UIManager::Awake() {
    _instance = this;
}

void UIManager::OnDestroy() {
    if (_instance == this) _instance = nullptr;
}

void UIManager::SetLazyFollowEnable(bool value) {
    if (SnapFollow* follow = _lazyFollow.get()) follow->setEnabled(value);
    if (!value) transform().setLocalPosition(glm::vec3(0.0f));
}

}  // namespace teleop
