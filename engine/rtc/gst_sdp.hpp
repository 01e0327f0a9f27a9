#pragma once

#include <gst/sdp/sdp.h>

#include <string_view>

namespace engine::rtc {

// A session description parsed, or null when it does not parse (an empty text among them,
// on which the parser asserts). The caller frees it with gst_sdp_message_free.
inline GstSDPMessage* ParseSdp(std::string_view text) {
    if (text.empty()) return nullptr;
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()),
                                     static_cast<guint>(text.size()), message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    return message;
}

}  // namespace engine::rtc
