#pragma once

namespace engine::rtc {

// Process-wide GStreamer start-up. Any thread; runs once.
class GstRuntime {
  public:
    static void Initialize();
    // The first DTLS element of a process generates a key (up to 0.4 s here): do it once on
    // a background thread so that no frame waits for it.
    static void WarmUpDtlsInBackground();
};

}  // namespace engine::rtc
