#include "engine/rtc/rtc_test_sender.hpp"

#define GST_USE_UNSTABLE_API
#include <fmt/format.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <stdexcept>

#include "engine/rtc/gst_runtime.hpp"
#include "engine/rtc/rtc_types.hpp"

namespace engine::rtc {

struct RtcTestSender::Core {
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::function<void(const std::string&)> onOffer;
    std::function<void(int, const std::string&)> onCandidate;
};

namespace {

using CoreRef = std::shared_ptr<RtcTestSender::Core>;

void FreeRef(gpointer data, GClosure*) {
    delete static_cast<CoreRef*>(data);
}
void FreeRefNotify(gpointer data) {
    delete static_cast<CoreRef*>(data);
}

void OnOfferCreated(GstPromise* promise, gpointer data) {
    CoreRef core = *static_cast<CoreRef*>(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    if (reply != nullptr)
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (offer == nullptr) return;
    g_signal_emit_by_name(core->webrtc, "set-local-description", offer, nullptr);
    gchar* text = gst_sdp_message_as_text(offer->sdp);
    const std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(offer);
    if (core->onOffer) core->onOffer(sdp);
}

void OnNegotiationNeeded(GstElement* webrtc, gpointer data) {
    const CoreRef& core = *static_cast<CoreRef*>(data);
    GstPromise* promise =
        gst_promise_new_with_change_func(OnOfferCreated, new CoreRef(core), FreeRefNotify);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    gst_promise_unref(promise);
}

void OnCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    const CoreRef& core = *static_cast<CoreRef*>(data);
    if (core->onCandidate && candidate != nullptr && *candidate != '\0')
        core->onCandidate(static_cast<int>(mline), candidate);
}

void OnIncomingPad(GstElement* webrtc, GstPad* pad, gpointer) {
    // Nothing is received; RTCP and stray pads go to a sink so nothing blocks.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(webrtc));
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(bin);
}

}  // namespace

RtcTestSender::RtcTestSender(Options options) : core_(std::make_shared<Core>()) {
    GstRuntime::Initialize();
    GstRuntime::WarmUpDtlsInBackground();
    const std::string drop =
        options.dropProbability > 0
            ? fmt::format(" ! identity drop-probability={}", options.dropProbability)
            : std::string();
    const std::string description = fmt::format(
        "videotestsrc is-live=true pattern=smpte100 ! video/x-raw,width={},height={},framerate={}/1"
        " ! videoconvert ! queue ! vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30"
        " ! rtpvp8pay pt=96{} ! application/x-rtp,media=video,encoding-name=VP8,payload=96"
        " ! webrtcbin name=send bundle-policy=max-bundle",
        options.width, options.height, options.framerate, drop);
    GError* error = nullptr;
    core_->pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        if (core_->pipeline) gst_object_unref(core_->pipeline);
        throw std::runtime_error("test sender pipeline: " + message);
    }
    core_->webrtc = gst_bin_get_by_name(GST_BIN(core_->pipeline), "send");
    gst_object_unref(core_->webrtc);  // the pipeline keeps it
    if (!options.stunUrl.empty())
        g_object_set(core_->webrtc, "stun-server", ToStackStunUrl(options.stunUrl).c_str(),
                     nullptr);
    GObject* ice = nullptr;
    g_object_get(core_->webrtc, "ice-agent", &ice, nullptr);
    if (ice != nullptr) {
        NiceAgent* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent != nullptr) {
            g_object_set(agent, "upnp", FALSE, nullptr);
            for (const auto& text : options.extraLocalAddresses) {
                NiceAddress address;
                nice_address_init(&address);
                if (nice_address_set_from_string(&address, text.c_str()))
                    nice_agent_add_local_address(agent, &address);
            }
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }
    g_signal_connect_data(core_->webrtc, "on-negotiation-needed", G_CALLBACK(OnNegotiationNeeded),
                          new CoreRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect_data(core_->webrtc, "on-ice-candidate", G_CALLBACK(OnCandidate),
                          new CoreRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect(core_->webrtc, "pad-added", G_CALLBACK(OnIncomingPad), nullptr);
}

RtcTestSender::~RtcTestSender() {
    gst_element_set_state(core_->pipeline, GST_STATE_NULL);
    gst_object_unref(core_->pipeline);
}

void RtcTestSender::Start() {
    core_->onOffer = OnOffer;
    core_->onCandidate = OnIceCandidate;
    if (gst_element_set_state(core_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("test sender pipeline does not play");
}

void RtcTestSender::SetRemoteAnswer(const std::string& sdp) {
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                     static_cast<guint>(sdp.size()), message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        return;
    }
    GstWebRTCSessionDescription* answer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    g_signal_emit_by_name(core_->webrtc, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
}

void RtcTestSender::AddIceCandidate(int mline, const std::string& candidate) {
    if (mline < 0 || candidate.empty()) return;
    g_signal_emit_by_name(core_->webrtc, "add-ice-candidate", static_cast<guint>(mline),
                          candidate.c_str());
}

}  // namespace engine::rtc
