#pragma once

#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace engine::rtc {

// Process-wide GStreamer start-up. Any thread; runs once.
class GstRuntime {
  public:
    static void Initialize();
    // The first DTLS element of a process generates a key (up to 0.4 s here): do it once on
    // a background thread so that no frame waits for it.
    static void WarmUpDtlsInBackground();
    // Before anything gathers on a webrtcbin: UPnP off (it sends SSDP multicast on every
    // interface) and the given addresses added as local ones (libnice skips loopback).
    static void PrepareIceAgent(GstElement* webrtc, const std::vector<std::string>& localAddresses);
};

}  // namespace engine::rtc
