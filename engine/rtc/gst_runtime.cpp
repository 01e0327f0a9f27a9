#include "engine/rtc/gst_runtime.hpp"

#include <gst/gst.h>
#include <openssl/ssl.h>

#include <mutex>
#include <thread>

namespace engine::rtc {

void GstRuntime::Initialize() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

namespace {
// Joined at exit: a key generation still running while the process tears down crashes it.
struct WarmUpThread {
    std::thread thread;
    ~WarmUpThread() {
        if (thread.joinable()) thread.join();
    }
};
}  // namespace

void GstRuntime::WarmUpDtlsInBackground() {
    static std::once_flag once;
    // OpenSSL cleans up at exit; initialised first, its clean-up runs after the join below.
    static const bool sslReady = OPENSSL_init_ssl(0, nullptr) == 1;
    static WarmUpThread warmUp;
    (void)sslReady;
    std::call_once(once, [] {
        Initialize();
        warmUp.thread = std::thread([] {
            // Creating the decoder makes the process-wide certificate.
            if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr))
                gst_object_unref(dtls);
        });
    });
}

}  // namespace engine::rtc
