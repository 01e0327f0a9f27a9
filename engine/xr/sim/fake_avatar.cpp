/*
 * Builds the avatar object inside LoadAvatar but holds back the completion until the test calls
 * CompleteLoad or FailLoad. One load is tracked at a time: a new one replaces the stored
 * completion, and the replaced one never runs.
 */
#include "engine/xr/sim/fake_avatar.hpp"

#include <utility>

#include "engine/core/world.hpp"
#include "engine/xr/sim/sim_avatar_entity.hpp"

namespace engine::xr::sim {

void FakeAvatar::StartAvatarManager(const std::string& accessToken) {
    ++startCalls_;
    accessToken_ = accessToken;
}

SceneObject* FakeAvatar::LoadAvatar(const std::string& userId, const std::string& avatarId,
                                    const AvatarCapabilities& capabilities,
                                    AvatarLoadCompletion completion) {
    // Recorded before the checks below, so a refused load still shows what was asked for.
    loadedUserId_ = userId;
    loadedAvatarId_ = avatarId;
    capabilities_ = capabilities;
    World* world = World::Current();
    if (!givesObject_ || world == nullptr) return nullptr;
    SceneObject& avatar = world->CreateObject("Avatar_" + userId);
    SimAvatarEntity& entity =
        avatar.AddComponent<SimAvatarEntity>(WalkingOperator{}, omittedBones_);
    entity.SetPosing(false);
    avatar_ = &avatar;
    entity_ = Ref<AvatarEntity>(entity);
    pending_ = std::move(completion);
    return &avatar;
}

bool FakeAvatar::CompleteLoad() {
    if (!pending_) return false;
    AvatarLoadCompletion completion = std::move(pending_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly. Doing this
    // before the call lets the completion start another load without losing it.
    pending_ = nullptr;
    completion(avatar_, entity_);
    return true;
}

bool FakeAvatar::FailLoad() {
    if (!pending_) return false;
    AvatarLoadCompletion completion = std::move(pending_);
    pending_ = nullptr;
    completion(avatar_, Ref<AvatarEntity>());
    return true;
}

SimAvatarEntity* FakeAvatar::entity() const {
    return dynamic_cast<SimAvatarEntity*>(entity_.get());
}

}  // namespace engine::xr::sim
