/*
 * Creates the avatar object in the current world at once but announces it through a posted
 * completion, so the caller holds the object before its entity is reported.
 */
#include "engine/xr/sim/sim_avatar.hpp"

#include <utility>

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/xr/main_thread_dispatch.hpp"
#include "engine/xr/sim/sim_avatar_entity.hpp"

namespace engine::xr::sim {

SimAvatar::SimAvatar(WalkingOperator walker) : walker_(std::move(walker)) {}

void SimAvatar::StartAvatarManager(const std::string& accessToken) {
    // The token itself is a secret and stays out of the log.
    started_ = !accessToken.empty();
    if (!started_) Log::Warning("[xr.sim] Avatar manager not started: no access token");
}

SceneObject* SimAvatar::LoadAvatar(const std::string& userId, const std::string&,
                                   const AvatarCapabilities&, AvatarLoadCompletion completion) {
    World* world = World::Current();
    // Here failure shows only in the null return; the completion is dropped without being called.
    if (!started_ || world == nullptr) return nullptr;
    SceneObject& avatar = world->CreateObject("Avatar_" + userId);
    SimAvatarEntity& entity = avatar.AddComponent<SimAvatarEntity>(walker_);
    // References are captured, not raw pointers, because the object may be gone by the time the
    // post runs; the completion then gets an empty entity with it.
    MainThreadDispatch::Post([completion = std::move(completion),
                              avatarRef = Ref<SceneObject>(avatar),
                              entityRef = Ref<AvatarEntity>(entity)] {
        if (!completion) return;
        completion(avatarRef, avatarRef ? entityRef : Ref<AvatarEntity>());
    });
    return &avatar;
}

}  // namespace engine::xr::sim
