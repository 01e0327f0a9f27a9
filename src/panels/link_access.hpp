#pragma once

#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/world.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"

namespace teleop::panels {

// The connection panel hands its link out as a pointer or a weak reference;
// the panels keep a weak reference either way.
inline engine::Ref<BodyTrackingUDPClient> AsLinkRef(BodyTrackingUDPClient* link) {
    return engine::Ref<BodyTrackingUDPClient>(link);
}
inline engine::Ref<BodyTrackingUDPClient> AsLinkRef(
    const engine::Ref<BodyTrackingUDPClient>& link) {
    return link;
}

// Finds the scene's connection panel and hands its later link changes to the panel's
// OnUDPClientChanged (not once the panel is gone). None when the scene has no such panel.
template <class Panel>
UIRobotServer* FollowRobotServer(Panel& panel, engine::ListenerId& listener) {
    UIRobotServer* server = panel.world().template FindObjectOfType<UIRobotServer>();
    if (server == nullptr) return nullptr;
    listener = server->OnUDPClientChanged.AddListener(
        [self = engine::Ref<Panel>(&panel)](auto newUdpClient) {
            if (self) self->OnUDPClientChanged(AsLinkRef(newUdpClient));
        });
    return server;
}

}  // namespace teleop::panels
