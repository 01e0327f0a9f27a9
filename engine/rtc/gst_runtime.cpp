#include "engine/rtc/gst_runtime.hpp"

#include <gst/gst.h>
#include <nice/agent.h>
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

void GstRuntime::PrepareIceAgent(GstElement* webrtc,
                                 const std::vector<std::string>& localAddresses) {
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice == nullptr) return;
    NiceAgent* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent != nullptr) {
        g_object_set(agent, "upnp", FALSE, nullptr);
        for (const auto& text : localAddresses) {
            NiceAddress address;
            nice_address_init(&address);
            if (nice_address_set_from_string(&address, text.c_str()))
                nice_agent_add_local_address(agent, &address);
        }
        g_object_unref(agent);
    }
    g_object_unref(ice);
}

}  // namespace engine::rtc
