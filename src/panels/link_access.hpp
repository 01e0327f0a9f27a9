#pragma once

#include "engine/core/ref.hpp"
#include "link/body_tracking_udp_client.hpp"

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

}  // namespace teleop::panels
