/*
 * Receives video over WebRTC with a GStreamer pipeline built around webrtcbin, and answers the
 * remote side's offer. GStreamer's callbacks work on the shared Core, and what concerns the peer
 * connection itself is queued there and runs inside DispatchEvents, which the owner has to keep
 * calling. The usual order is SetRemoteDescription with the offer, CreateAnswer, then
 * SetLocalDescription with the result; each reports through its callback. Decoded frames do not
 * pass through the queue: the appsink writes them into the track's slot under the slot's own
 * mutex, and UpdateVideo has each track update its texture.
 */
#include "engine/rtc/rtc_peer_connection.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "engine/core/time.hpp"
#include "engine/rtc/gst_runtime.hpp"
#include "engine/rtc/gst_sdp.hpp"

namespace engine::rtc {

namespace {

using CoreRef = std::shared_ptr<RtcPeerConnection::Core>;

// Consecutive packets that let a new stream's jitter buffer start at once.
constexpr guint kFastStartPackets = 2;
}  // namespace

// What GStreamer's threads share with the main thread. Its callbacks only read what the
// stack gives them and queue plain results; the queue is drained by DispatchEvents.
struct RtcPeerConnection::Core {
    // Guards `events` alone. The counter and the times are atomic, and the two element pointers
    // are set in the constructor before any signal is connected and do not change after that.
    std::mutex mutex;
    std::deque<std::function<void(RtcPeerConnection&)>> events;
    GstElement* pipeline = nullptr;  // owned by the peer connection
    // Borrowed: once added to the pipeline the element belongs to it and lives as long as it does.
    GstElement* webrtc = nullptr;
    std::atomic<int> trackCount{0};
    // RtcStartTimeline, as steady-clock nanoseconds; 0 until reached.
    std::atomic<std::int64_t> remoteSetNs{0}, answerNs{0}, iceNs{0}, dtlsNs{0}, rtpNs{0},
        frameNs{0};

    // The first time only. Called for every decoded frame: once set, no clock read.
    static void Mark(std::atomic<std::int64_t>& at) {
        // A shortcut only. Two threads may both get past it; the exchange below writes over 0
        // alone, so the first time stays and the later one is dropped.
        if (at.load(std::memory_order_relaxed) != 0) return;
        std::int64_t unset = 0;
        at.compare_exchange_strong(unset,
                                   std::chrono::steady_clock::now().time_since_epoch().count());
    }

    // May be called from any thread. Events run in the order they were pushed, and the lock is
    // held just for the append.
    void Push(std::function<void(RtcPeerConnection&)> event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }

    static void OnIncomingPad(GstElement*, GstPad* pad, gpointer data);
    static void OnLocalCandidate(GstElement*, guint mline, gchar* line, gpointer data);
    static void OnIceStateChanged(GstElement* webrtc, GParamSpec*, gpointer data);
    static void OnConnectionStateChanged(GstElement* webrtc, GParamSpec*, gpointer data);
    static void OnNewTransceiver(GstElement* webrtc, GObject* transceiver, gpointer data);
    static void OnNewJitterBuffer(GstElement* rtpbin, GstElement* jitterBuffer, guint session,
                                  guint ssrc, gpointer data);
    // A promise whose change runs `onReply` on the stack's thread.
    static GstPromise* Promise(const CoreRef& core,
                               std::function<void(Core&, GstPromise*)> onReply);
};

namespace {

// Makes the user data of one signal connection: a shared_ptr on the heap. Each connection owns its
// own, so the core stays alive as long as a callback can still be called with it.
gpointer NewRef(const CoreRef& core) {
    return new CoreRef(core);
}
// GLib calls this when the connection goes away. The second parameter is there to fit
// GClosureNotify.
void FreeRef(gpointer data, GClosure* = nullptr) {
    delete static_cast<CoreRef*>(data);
}
CoreRef& RefOf(gpointer data) {
    return *static_cast<CoreRef*>(data);
}

// An empty text means success. It is called from the promise's change function, where the result
// is already settled, so the wait returns at once. An interrupted or expired promise counts as no
// reply; a reply without content counts as success, since setting a description has nothing to
// return.
std::string ErrorOfReply(GstPromise* promise) {
    const GstPromiseResult result = gst_promise_wait(promise);
    if (result != GST_PROMISE_RESULT_REPLIED) return "the stack gave no reply";
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply != nullptr && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        // gst_structure_get hands out a copy of the error, so it is freed here while the reply
        // stays with the promise.
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return text;
    }
    return {};
}

GstWebRTCSDPType ToGst(RtcSdpType type) {
    switch (type) {
        case RtcSdpType::Offer:
            return GST_WEBRTC_SDP_TYPE_OFFER;
        case RtcSdpType::Pranswer:
            return GST_WEBRTC_SDP_TYPE_PRANSWER;
        case RtcSdpType::Answer:
            return GST_WEBRTC_SDP_TYPE_ANSWER;
        case RtcSdpType::Rollback:
            return GST_WEBRTC_SDP_TYPE_ROLLBACK;
    }
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

RtcIceConnectionState FromGst(GstWebRTCICEConnectionState state) {
    switch (state) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            return RtcIceConnectionState::New;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return RtcIceConnectionState::Checking;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return RtcIceConnectionState::Connected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return RtcIceConnectionState::Completed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return RtcIceConnectionState::Failed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return RtcIceConnectionState::Disconnected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return RtcIceConnectionState::Closed;
    }
    return RtcIceConnectionState::New;
}

// The media id and ICE user fragment of an m-line of the local description.
void LocalMediaIdentity(GstElement* webrtc, guint mline, std::string& mid, std::string& ufrag) {
    GstWebRTCSessionDescription* local = nullptr;
    // The property gives a copy, freed at the end. Before a local description is set it is null,
    // and `mid` and `ufrag` keep what the caller put in them.
    g_object_get(webrtc, "local-description", &local, nullptr);
    if (local == nullptr) return;
    if (mline < gst_sdp_message_medias_len(local->sdp)) {
        const GstSDPMedia* media = gst_sdp_message_get_media(local->sdp, mline);
        if (const gchar* value = gst_sdp_media_get_attribute_val(media, "mid")) mid = value;
        if (const gchar* value = gst_sdp_media_get_attribute_val(media, "ice-ufrag")) ufrag = value;
    }
    // The user fragment may stand at session level instead of in the media section; the media's
    // own value goes first.
    if (ufrag.empty()) {
        if (const gchar* value = gst_sdp_message_get_attribute_val(local->sdp, "ice-ufrag"))
            ufrag = value;
    }
    gst_webrtc_session_description_free(local);
}

// The value of `name` in an fmtp parameter list ("a=1;b=2"), names without regard to case;
// empty when absent.
std::string FmtpParameter(std::string_view parameters, std::string_view name) {
    while (!parameters.empty()) {
        // For "a=1; b=2" and the name "b": the first end is 3, the item "a=1" and the rest " b=2".
        // Then no semicolon is found, end is capped at 4, the rest becomes empty and the loop
        // stops after this item.
        const std::size_t end = std::min(parameters.find(';'), parameters.size());
        std::string_view item = parameters.substr(0, end);
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const std::size_t equals = item.find('=');
        // The length test keeps a longer or shorter name from matching on a shared beginning, and
        // keeps the comparison inside `item`, which has no terminating zero. Items without "=" are
        // passed over.
        if (equals == std::string_view::npos || equals != name.size()) continue;
        if (g_ascii_strncasecmp(item.data(), name.data(), name.size()) == 0)
            return std::string(item.substr(equals + 1));
    }
    return {};
}

// Index of the media's attribute `key` whose value starts with the payload type `format`
// and a space; -1 when none.
int FormatAttribute(const GstSDPMedia* media, const char* key, const std::string& format) {
    // The space ends the payload type: "9 " does not match the value "96 H264/90000", while "96 "
    // does.
    const std::string prefix = format + " ";
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
        if (attribute->key != nullptr && std::strcmp(attribute->key, key) == 0 &&
            attribute->value != nullptr &&
            std::strncmp(attribute->value, prefix.c_str(), prefix.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Accepts exactly six hex digits, such as "42e01f", so that nothing malformed is copied from the
// offer into the answer.
bool IsProfileLevelId(const std::string& value) {
    return value.size() == 6 &&
           std::all_of(value.begin(), value.end(), [](char c) { return g_ascii_isxdigit(c) != 0; });
}

// The stack leaves profile-level-id out of the H.264 formats it answers (it decodes them
// all), and a sender reads an answer without one as Baseline level 1.0, 176x144. Each
// answered H.264 format names the offer's profile and level for its payload type.
void NameH264ProfileLevels(GstSDPMessage* answer, const std::string& offerText) {
    GstSDPMessage* offer = ParseSdp(offerText);
    // Without a readable offer the answer stays as the stack made it.
    if (offer == nullptr) return;
    // Media sections are paired by index, as an answer keeps the order of the offer's m-lines. The
    // smaller count keeps both lookups in range.
    const guint medias =
        std::min(gst_sdp_message_medias_len(answer), gst_sdp_message_medias_len(offer));
    for (guint m = 0; m < medias; ++m) {
        // The message is ours; the getter only hands out a const view.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, m));
        const GstSDPMedia* offered = gst_sdp_message_get_media(offer, m);
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            const gchar* formatText = gst_sdp_media_get_format(media, f);
            if (formatText == nullptr) continue;
            const std::string format = formatText;
            const int rtpmap = FormatAttribute(media, "rtpmap", format);
            if (rtpmap < 0) continue;
            // Skips the payload type and the space, which FormatAttribute has just matched: for
            // "96 H264/90000" that is 3 characters, leaving "H264/90000".
            const char* encoding =
                gst_sdp_media_get_attribute(media, rtpmap)->value + format.size() + 1;
            if (g_ascii_strncasecmp(encoding, "H264/", 5) != 0) continue;
            // The offer is searched for the same payload type number. If it has no fmtp line for
            // that number, the answered format is left alone.
            const int offeredFmtp = FormatAttribute(offered, "fmtp", format);
            if (offeredFmtp < 0) continue;
            const std::string level = FmtpParameter(
                gst_sdp_media_get_attribute(offered, offeredFmtp)->value + format.size() + 1,
                "profile-level-id");
            if (!IsProfileLevelId(level)) continue;
            const int fmtp = FormatAttribute(media, "fmtp", format);
            // No fmtp line yet, so a new one is added, for example "96 profile-level-id=42e01f".
            if (fmtp < 0) {
                gst_sdp_media_add_attribute(media, "fmtp",
                                            (format + " profile-level-id=" + level).c_str());
                continue;
            }
            const std::string parameters =
                gst_sdp_media_get_attribute(media, fmtp)->value + format.size() + 1;
            // A level the stack did name is kept.
            if (!FmtpParameter(parameters, "profile-level-id").empty()) continue;
            GstSDPAttribute named;
            // The old parameters stay in front: "96 packetization-mode=1" becomes "96
            // packetization-mode=1;profile-level-id=42e01f". The media takes over the strings of
            // `named` in the replacement below, so they are not cleared here.
            gst_sdp_attribute_set(
                &named, "fmtp", (format + " " + parameters + ";profile-level-id=" + level).c_str());
            gst_sdp_media_replace_attribute(media, static_cast<guint>(fmtp), &named);
        }
    }
    gst_sdp_message_free(offer);
}

// What a track's sink hands its frames to.
struct SinkTarget {
    // Shared ownership: the sink can still write a last frame when nothing else holds the track
    // any more.
    std::shared_ptr<RtcVideoTrack::FrameSlot> slot;
    CoreRef core;
};

// Runs on the pipeline's streaming thread for each frame the appsink offers. A sample that cannot
// be mapped is dropped and the slot keeps the frame before it; the flow result stays OK so that
// the stream goes on.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
    auto& target = *static_cast<SinkTarget*>(data);
    const auto& slot = target.slot;
    RtcPeerConnection::Core::Mark(target.core->frameNs);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // There is no sample once the sink has stopped or reached the end of the stream.
    if (sample == nullptr) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const int width = GST_VIDEO_FRAME_WIDTH(&frame);
        const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        const auto* pixels =
            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // The capsfilter in front of the sink fixes RGBA, hence 4 bytes a pixel. Rows are copied
        // one at a time because the stride may be longer than a row. At 640x480 a row is 2560
        // bytes, and decoded row 0 goes to offset 479 * 2560 = 1226240.
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        {
            // One lock covers pixels, size, time and sequence, so a reader that takes the same
            // mutex cannot pair a new size with old pixels.
            std::lock_guard lock(slot->mutex);
            slot->rgba.resize(row * static_cast<std::size_t>(height));
            // Decoded rows run from the top; the texture's from the bottom.
            for (int y = 0; y < height; ++y)
                std::memcpy(slot->rgba.data() + static_cast<std::size_t>(height - 1 - y) * row,
                            pixels + static_cast<std::ptrdiff_t>(y) * stride, row);
            slot->width = width;
            slot->height = height;
            slot->arrivedAt = MonotonicSeconds();
            // Grows by one with each stored frame, which lets a reader tell a new frame from one
            // it has already seen.
            ++slot->sequence;
        }
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void FreeSinkTarget(gpointer data) {
    delete static_cast<SinkTarget*>(data);
}

// Completes the chain that OnIncomingPad leaves open between decodebin and the converter. Only a
// video pad is linked, and only while the converter's input is free; further pads stay unlinked.
void OnDecodedPad(GstElement* decodebin, GstPad* pad, gpointer) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad may have no negotiated caps yet; the query then tells what it can carry. Both calls
    // return a reference, released below.
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const bool video = g_str_has_prefix(name, "video/");
    gst_caps_unref(caps);
    if (!video) return;
    // Put there by OnIncomingPad as a plain pointer without a reference. It holds because both
    // elements sit in the same bin.
    auto* convert = static_cast<GstElement*>(g_object_get_data(G_OBJECT(decodebin), "convert"));
    GstPad* sinkPad = gst_element_get_static_pad(convert, "sink");
    if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Gives an unwanted stream somewhere to go. A pad left unlinked returns a not-linked error to
// whatever pushes into it, and that can stop the source.
void LinkToFakeSink(GstElement* bin, GstPad* pad) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // With async off, a sink added to a running pipeline does not make it wait for a first buffer;
    // with sync off, buffers are dropped at once rather than at their play time.
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    // A new element starts in the NULL state and does not follow a parent that is already running
    // by itself.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

struct PromiseData {
    // Keeps the core alive until the promise is freed, so a reply that comes late can still be
    // queued.
    CoreRef core;
    std::function<void(RtcPeerConnection::Core&, GstPromise*)> onReply;
};

// Called on each way a promise can end, which includes being interrupted or expiring; `onReply`
// has to look at the result itself.
void OnPromiseChanged(GstPromise* promise, gpointer data) {
    auto* d = static_cast<PromiseData*>(data);
    d->onReply(*d->core, promise);
}

void FreePromiseData(gpointer data) {
    delete static_cast<PromiseData*>(data);
}

}  // namespace

// The caller owns the returned reference and gives it up after emitting the signal. The data, and
// with it the core reference and whatever `onReply` captured, is freed together with the promise.
GstPromise* RtcPeerConnection::Core::Promise(const CoreRef& core,
                                             std::function<void(Core&, GstPromise*)> onReply) {
    return gst_promise_new_with_change_func(
        OnPromiseChanged, new PromiseData{core, std::move(onReply)}, FreePromiseData);
}

// A received RTP stream: decoded to RGBA into a new track's slot, or dropped when not video.
void RtcPeerConnection::Core::OnIncomingPad(GstElement*, GstPad* pad, gpointer data) {
    CoreRef core = RefOf(data);
    // The signal reports sink pads as well; only source pads carry received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const gchar* media = gst_structure_get_string(structure, "media");
    const bool video = media != nullptr && std::strcmp(media, "video") == 0;
    gst_caps_unref(caps);

    GstElement* bin = core->pipeline;
    if (!video) return LinkToFakeSink(bin, pad);
    // Names run "video0", "video1" and so on. The count is atomic because pads may appear on
    // different streaming threads.
    const int number = core->trackCount.fetch_add(1);
    auto track = std::make_shared<RtcVideoTrack>("video" + std::to_string(number));
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!queue || !decode || !convert || !filter || !sink) {
        // If one plugin is missing, the elements that were made are freed (no bin owns them yet)
        // and the stream is discarded. No track is announced, and its number is not used again.
        for (GstElement* e : {queue, decode, convert, filter, sink})
            if (e) gst_object_unref(e);
        return LinkToFakeSink(bin, pad);
    }
    GstCaps* rgba = gst_caps_from_string("video/x-raw,format=RGBA");
    g_object_set(filter, "caps", rgba, nullptr);
    gst_caps_unref(rgba);
    // Newest frame wins: one buffer, older ones dropped.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnNewSample;
    // The target is freed with the callbacks when the sink goes. It holds the slot and the core
    // but not the track.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkTarget{track->slot(), core},
                               FreeSinkTarget);
    g_object_set_data(G_OBJECT(decode), "convert", convert);
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnDecodedPad), nullptr);
    gst_bin_add_many(GST_BIN(bin), queue, decode, convert, filter, sink, nullptr);
    // The queue gives decoding a thread of its own, so that slow decoding does not hold up the
    // thread that delivers the packets. decodebin has no source pad until it has recognised the
    // stream, which is why the chain is linked in two pieces.
    gst_element_link(queue, decode);
    gst_element_link_many(convert, filter, sink, nullptr);
    // From the sink back to the queue, so each element is ready before the one feeding it starts.
    // The incoming pad is linked after that, when the whole chain can take data.
    for (GstElement* e : {sink, filter, convert, decode, queue})
        gst_element_sync_state_with_parent(e);
    GstPad* queuePad = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, queuePad);
    gst_object_unref(queuePad);
    // `tracks_` is changed only inside an event, on the thread that calls DispatchEvents, and so
    // needs no lock. The first frame may already be in the slot when OnTrack runs.
    core->Push([track](RtcPeerConnection& peer) {
        peer.tracks_.push_back(track);
        if (peer.OnTrack) peer.OnTrack(track);
    });
}

void RtcPeerConnection::Core::OnLocalCandidate(GstElement*, guint mline, gchar* line,
                                               gpointer data) {
    CoreRef core = RefOf(data);
    // The text belongs to the signal emission and is gone when the event runs, hence the copy.
    std::string text = line ? line : "";
    core->Push([mline, text](RtcPeerConnection& peer) {
        if (!peer.OnIceCandidate) return;
        std::string mid;
        std::string ufrag;
        // The local description is read when the event runs, not on the stack's thread. If none is
        // set by then, the candidate goes out with its m-line index and an empty mid.
        LocalMediaIdentity(peer.core_->webrtc, mline, mid, ufrag);
        RtcIceCandidate candidate(text, mid, static_cast<int>(mline));
        // A fragment named in the line itself wins over that of the description.
        if (candidate.UserNameFragment.empty()) candidate.UserNameFragment = ufrag;
        peer.OnIceCandidate(candidate);
    });
}

void RtcPeerConnection::Core::OnIceStateChanged(GstElement* webrtc, GParamSpec*, gpointer data) {
    CoreRef core = RefOf(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    // The notification carries no value, so the property is read now. If it has changed again in
    // the meantime, the newer state is reported, and possibly twice.
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const RtcIceConnectionState converted = FromGst(state);
    // Either state means that a working path exists; whichever is seen first sets the time.
    if (converted == RtcIceConnectionState::Connected ||
        converted == RtcIceConnectionState::Completed)
        Mark(core->iceNs);
    core->Push([converted](RtcPeerConnection& peer) {
        if (peer.OnIceConnectionChange) peer.OnIceConnectionChange(converted);
    });
}

void RtcPeerConnection::Core::OnConnectionStateChanged(GstElement* webrtc, GParamSpec*,
                                                       gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    // The overall state becomes connected only when the DTLS transports are up as well as ICE, so
    // this marks the end of the handshake. It feeds the timeline alone and raises no event.
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) Mark(RefOf(data)->dtlsNs);
}

// Transceivers come from the robot's offer. NACK on: lost packets are asked for again (and
// the answer takes the offer's retransmission stream) instead of being waited out.
void RtcPeerConnection::Core::OnNewTransceiver(GstElement*, GObject* transceiver, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(transceiver), "do-nack"))
        g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

// Made when the first packet of a new stream reaches the session.
void RtcPeerConnection::Core::OnNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint,
                                                gpointer data) {
    // The first stream of any kind sets this time, be it audio or video.
    Mark(RefOf(data)->rtpNs);
    // By default the buffer holds the first packet for its whole latency (200 ms) in case an
    // earlier one is still on its way; start as soon as a few arrive in sequence instead.
    // The latency still bounds the wait for a retransmission later on.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(jitterBuffer), "faststart-min-packets"))
        g_object_set(jitterBuffer, "faststart-min-packets", kFastStartPackets, nullptr);
}

RtcPeerConnection::RtcPeerConnection(const RtcConfiguration& configuration)
    : core_(std::make_shared<Core>()) {
    // GStreamer must be initialised before the first element is made. The certificate warm-up
    // starts here too, so that it can run while the offer is still on its way.
    GstRuntime::Initialize();
    GstRuntime::WarmUpDtlsInBackground();
    core_->pipeline = gst_pipeline_new(nullptr);
    core_->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (core_->pipeline == nullptr || core_->webrtc == nullptr)
        throw std::runtime_error("GStreamer has no webrtcbin (gstreamer1.0-plugins-bad, -nice)");
    // A new pipeline has a floating reference; this turns it into an owned one, which the
    // destructor releases.
    gst_object_ref_sink(core_->pipeline);
    // All media share one transport, so there is one ICE and one DTLS negotiation for the
    // connection.
    g_object_set(core_->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    // Only the first STUN address is used; the others in the list are ignored.
    if (!configuration.stunUrls.empty())
        g_object_set(core_->webrtc, "stun-server",
                     ToStackStunUrl(configuration.stunUrls.front()).c_str(), nullptr);

    GstRuntime::PrepareIceAgent(core_->webrtc, configuration.extraLocalAddresses);

    gst_bin_add(GST_BIN(core_->pipeline), core_->webrtc);
    // The handlers are connected before the pipeline starts, so no early signal is missed. Every
    // connection that passes the core gets a NewRef of its own, because FreeRef runs once per
    // connection.
    g_signal_connect_data(core_->webrtc, "on-ice-candidate", G_CALLBACK(Core::OnLocalCandidate),
                          NewRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect_data(core_->webrtc, "pad-added", G_CALLBACK(Core::OnIncomingPad),
                          NewRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect_data(core_->webrtc, "notify::ice-connection-state",
                          G_CALLBACK(Core::OnIceStateChanged), NewRef(core_), FreeRef,
                          GConnectFlags{});
    // This handler works on the transceiver alone and needs no core.
    g_signal_connect(core_->webrtc, "on-new-transceiver", G_CALLBACK(Core::OnNewTransceiver),
                     nullptr);
    g_signal_connect_data(core_->webrtc, "notify::connection-state",
                          G_CALLBACK(Core::OnConnectionStateChanged), NewRef(core_), FreeRef,
                          GConnectFlags{});
    // rtpbin is an element inside webrtcbin. If it is not found under this name, the connection
    // still works, but without the fast start and the time of the first packet. The lookup returns
    // a reference, released below.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(core_->webrtc), "rtpbin")) {
        g_signal_connect_data(rtpbin, "new-jitterbuffer", G_CALLBACK(Core::OnNewJitterBuffer),
                              NewRef(core_), FreeRef, GConnectFlags{});
        gst_object_unref(rtpbin);
    }
    // Only an outright failure throws. The change may also be still under way, which is normal for
    // a pipeline without media.
    if (gst_element_set_state(core_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the WebRTC pipeline does not start");
}

RtcPeerConnection::~RtcPeerConnection() {
    // Stops every streaming thread before the pipeline goes; queued events die with the core.
    gst_element_set_state(core_->pipeline, GST_STATE_NULL);
    // With the pipeline go its elements and their signal connections, and with each of those its
    // reference to the core.
    gst_object_unref(core_->pipeline);
}

void RtcPeerConnection::SetRemoteDescription(const RtcSessionDescription& description, Done done) {
    // The time of the call, not of the stack's acceptance.
    Core::Mark(core_->remoteSetNs);
    // Kept as text because CreateAnswer needs the H.264 levels the offer names.
    if (description.type == RtcSdpType::Offer) remoteOffer_ = description.sdp;
    SetDescription("set-remote-description", description, std::move(done));
}

// Common path for both descriptions; `signal` names the webrtcbin action. `done` is called from
// DispatchEvents in every case, also for a text that does not parse, so a caller never sees it run
// inside this call. An empty error text means success.
void RtcPeerConnection::SetDescription(const char* signal, const RtcSessionDescription& description,
                                       Done done) {
    GstSDPMessage* sdp = ParseSdp(description.sdp);
    // A text without any media section is refused as well, even if the parser accepts it.
    if (sdp == nullptr || gst_sdp_message_medias_len(sdp) == 0) {
        if (sdp != nullptr) gst_sdp_message_free(sdp);
        core_->Push([done](RtcPeerConnection&) {
            if (done) done("the session description does not parse");
        });
        return;
    }
    // The description takes ownership of `sdp`, so below only `desc` is freed.
    GstWebRTCSessionDescription* desc =
        gst_webrtc_session_description_new(ToGst(description.type), sdp);
    // The reply comes on the stack's thread. The error is copied out of the promise there, and
    // only the plain text travels to `done`.
    GstPromise* promise = Core::Promise(core_, [done](Core& core, GstPromise* p) {
        const std::string error = ErrorOfReply(p);
        core.Push([done, error](RtcPeerConnection&) {
            if (done) done(error);
        });
    });
    g_signal_emit_by_name(core_->webrtc, signal, desc, promise);
    // This drops our own reference only; the stack keeps one while the request is pending.
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(desc);
}

void RtcPeerConnection::CreateAnswer(
    std::function<void(const std::string& error, RtcSessionDescription)> done) {
    // Copied because the reply runs on another thread, where reading remoteOffer_ could collide
    // with a new SetRemoteDescription.
    const std::string offer = remoteOffer_;
    GstPromise* promise = Core::Promise(core_, [done, offer](Core& core, GstPromise* p) {
        std::string error = ErrorOfReply(p);
        Core::Mark(core.answerNs);
        RtcSessionDescription answer{RtcSdpType::Answer, {}};
        if (error.empty()) {
            GstWebRTCSessionDescription* created = nullptr;
            const GstStructure* reply = gst_promise_get_reply(p);
            // This gives a copy of the answer, which may be edited and has to be freed; the
            // promise keeps its own.
            if (reply != nullptr)
                gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &created,
                                  nullptr);
            if (created != nullptr) {
                // Done before the text is made, so the same levels reach the remote side and, when
                // the caller passes the text on, SetLocalDescription. Nothing is applied to the
                // connection here.
                NameH264ProfileLevels(created->sdp, offer);
                gchar* text = gst_sdp_message_as_text(created->sdp);
                answer.sdp = text;
                g_free(text);
                gst_webrtc_session_description_free(created);
            } else {
                error = "the stack made no answer";
            }
        }
        core.Push([done, error, answer](RtcPeerConnection&) {
            if (done) done(error, answer);
        });
    });
    g_signal_emit_by_name(core_->webrtc, "create-answer", nullptr, promise);
    gst_promise_unref(promise);
}

void RtcPeerConnection::SetLocalDescription(const RtcSessionDescription& description, Done done) {
    SetDescription("set-local-description", description, std::move(done));
}

// True means the candidate was handed to the stack, not that it was accepted. The m-line index is
// required even when a mid is given, as the signal takes only the index. A negative one is refused
// because the cast would turn -1 into 4294967295.
bool RtcPeerConnection::AddIceCandidate(const RtcIceCandidate& candidate) {
    if (candidate.Candidate.empty() || !candidate.SdpMLineIndex || *candidate.SdpMLineIndex < 0)
        return false;
    g_signal_emit_by_name(core_->webrtc, "add-ice-candidate",
                          static_cast<guint>(*candidate.SdpMLineIndex),
                          candidate.Candidate.c_str());
    return true;
}

namespace {

// Reads an integer field of whatever width the stack chose, by converting it to 64 bits. A field
// that is absent or cannot be converted gives 0.
std::int64_t IntegerField(const GstStructure* s, const char* name) {
    const GValue* value = gst_structure_get_value(s, name);
    if (value == nullptr) return 0;
    GValue converted = G_VALUE_INIT;
    g_value_init(&converted, G_TYPE_INT64);
    std::int64_t result = 0;
    if (g_value_transform(value, &converted)) result = g_value_get_int64(&converted);
    g_value_unset(&converted);
    return result;
}

// Called once per field of the report and appends an entry for each inbound RTP stream. It returns
// TRUE for skipped fields too, since FALSE would end the walk.
gboolean CollectInbound(GQuark, const GValue* value, gpointer data) {
    auto& out = *static_cast<std::vector<InboundRtpStats>*>(data);
    if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
    const GstStructure* s = gst_value_get_structure(value);
    GstWebRTCStatsType type{};
    if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr) ||
        type != GST_WEBRTC_STATS_INBOUND_RTP)
        return TRUE;
    InboundRtpStats stats;
    if (const gchar* id = gst_structure_get_string(s, "id")) stats.id = id;
    if (const gchar* kind = gst_structure_get_string(s, "kind")) stats.kind = kind;
    // Stays signed: by the RTP rules the loss count can fall below zero when duplicates arrive.
    stats.packetsLost = IntegerField(s, "packets-lost");
    stats.packetsReceived = static_cast<std::uint64_t>(IntegerField(s, "packets-received"));
    // Without this field the call leaves `jitter` at its default.
    gst_structure_get_double(s, "jitter", &stats.jitter);
    out.push_back(stats);
    return TRUE;
}

}  // namespace

void RtcPeerConnection::GetStats(
    std::function<void(const std::string& error, std::vector<InboundRtpStats>)> done) {
    GstPromise* promise = Core::Promise(core_, [done](Core& core, GstPromise* p) {
        std::string error = ErrorOfReply(p);
        std::vector<InboundRtpStats> inbound;
        // The reply belongs to the promise and is valid only during this callback, so the figures
        // are copied into `inbound` before anything is queued.
        const GstStructure* reply = error.empty() ? gst_promise_get_reply(p) : nullptr;
        if (error.empty() && reply == nullptr) error = "no statistics report";
        if (reply != nullptr) gst_structure_foreach(reply, CollectInbound, &inbound);
        core.Push([done, error, inbound](RtcPeerConnection&) {
            if (done) done(error, inbound);
        });
    });
    // The null stands for the pad: statistics of the whole connection are wanted, not those of one
    // stream.
    g_signal_emit_by_name(core_->webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

// Stops the media but keeps the pipeline, which the destructor releases; stopping twice does no
// harm. Events already queued are still delivered by the next DispatchEvents. The change to NULL
// waits for the streaming threads, so it must not be made from one of them.
void RtcPeerConnection::Close() {
    gst_element_set_state(core_->pipeline, GST_STATE_NULL);
}

void RtcPeerConnection::DispatchEvents() {
    std::deque<std::function<void(RtcPeerConnection&)>> events;
    {
        std::lock_guard lock(core_->mutex);
        // The queue is emptied under the lock and run without it. A handler may therefore call
        // methods that push, such as CreateAnswer from a `done`, without locking the mutex twice,
        // and the stack's threads do not wait for handlers. What is pushed meanwhile runs at the
        // next call.
        events.swap(core_->events);
    }
    // A handler must not destroy the peer connection, since the events after it still use it.
    for (auto& event : events) event(*this);
}

RtcStartTimeline RtcPeerConnection::startTimeline() const {
    const auto at = [](const std::atomic<std::int64_t>& ns) {
        // A point not reached yet is 0 and comes out as the clock's epoch, which a reader has to
        // tell apart from a real time.
        return RtcStartTimeline::TimePoint(std::chrono::steady_clock::duration(ns.load()));
    };
    // The order has to match the members of RtcStartTimeline, as the values are given by position.
    return {at(core_->remoteSetNs), at(core_->answerNs), at(core_->iceNs),
            at(core_->dtlsNs),      at(core_->rtpNs),    at(core_->frameNs)};
}

void RtcPeerConnection::UpdateVideo() {
    // Reads `tracks_` without a lock and so belongs on the thread that calls DispatchEvents.
    for (const auto& track : tracks_) track->UpdateTexture();
}

}  // namespace engine::rtc
