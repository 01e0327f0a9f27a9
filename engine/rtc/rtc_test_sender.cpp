/*
 * Builds a GStreamer pipeline from a text description, encodes a live test pattern and offers it
 * through webrtcbin, with optional packet loss and a time stamp drawn into the picture. The
 * constructor assembles the pipeline and attaches signal handlers and pad probes; Start then
 * copies the public callbacks into the shared Core and plays. Negotiation runs on GStreamer's
 * side: the offer and local candidates leave through those callbacks, and the reply comes back
 * through SetRemoteAnswer and AddIceCandidate. Handlers that use Core hold their own shared_ptr to
 * it.
 */
#include "engine/rtc/rtc_test_sender.hpp"

#define GST_USE_UNSTABLE_API
#include <fmt/format.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include "engine/rtc/gst_runtime.hpp"
#include "engine/rtc/gst_sdp.hpp"
#include "engine/rtc/rtc_types.hpp"

namespace engine::rtc {

struct RtcTestSender::Core {
    // The sender's one owning reference, released in its destructor; webrtc below is borrowed from
    // it and is valid only as long as the pipeline.
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    // The link's loss: RTP packets (retransmissions too) dropped on their way out, after the
    // RTP session has kept them for retransmission. Retransmissions leave on a thread of
    // their own, hence the lock.
    double dropProbability = 0.0;
    std::mutex randomMutex;
    // The fixed seed gives the same series of draws in each run, though thread timing decides
    // which packet gets which draw.
    std::mt19937 random{20270101u};
    std::atomic<std::uint64_t> packetsDropped{0};
    std::function<void(const std::string&)> onOffer;
    std::function<void(int, const std::string&)> onCandidate;
};

namespace {

using CoreRef = std::shared_ptr<RtcTestSender::Core>;

// Two deleters for the same heap-held CoreRef, because signal closures pass an extra GClosure
// argument and promises and probes do not.
void FreeRef(gpointer data, GClosure*) {
    delete static_cast<CoreRef*>(data);
}
void FreeRefNotify(gpointer data) {
    delete static_cast<CoreRef*>(data);
}

// Runs when the create-offer promise is settled; without a reply or an offer in it, nothing is
// sent. The structure hands out a copy of the offer, so it is freed here once its text is taken.
// The local description is handed to webrtcbin before the callback runs, so an answer can't arrive
// ahead of it.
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
    // The promise owns a CoreRef of its own, so Core stays alive until the reply has been handled.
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

// Draws StampClockMs() into the bottom edge of an I420 frame, just after capture.
GstPadProbeReturn OnRawFrame(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    // Making the buffer writable may replace it and give up the old one, so the probe info must
    // point to the result before any return; otherwise a released buffer would travel on.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) return GST_PAD_PROBE_OK;
    GstVideoInfo video;
    const bool known = gst_video_info_from_caps(&video, caps);
    gst_caps_unref(caps);
    constexpr int block = RtcTestSender::kStampBlock;
    // 24 squares of 16 pixels need 384 x 16 pixels; smaller frames pass on without a stamp.
    if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420 ||
        GST_VIDEO_INFO_WIDTH(&video) < RtcTestSender::kStampBits * block ||
        GST_VIDEO_INFO_HEIGHT(&video) < block)
        return GST_PAD_PROBE_OK;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const std::uint32_t stamp = RtcTestSender::StampClockMs() & RtcTestSender::kStampMask;
    // Rounded down to an even row so the half-height chroma planes line up: height 480 gives luma
    // rows 464 to 479 and chroma rows 232 to 239.
    const int top = (GST_VIDEO_INFO_HEIGHT(&video) - block) & ~1;
    auto* luma = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int lumaStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int bit = 0; bit < RtcTestSender::kStampBits; ++bit) {
        // White and black in video range. A stamp of 5 (binary 101) makes squares 0 and 2 white
        // and the rest black.
        const std::uint8_t value = ((stamp >> bit) & 1u) != 0 ? 235 : 16;
        for (int y = top; y < top + block; ++y)
            std::memset(luma + static_cast<std::ptrdiff_t>(y) * lumaStride + bit * block, value,
                        block);
    }
    // No colour in the squares.
    for (int plane = 1; plane <= 2; ++plane) {
        auto* chroma = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int y = top / 2; y < (top + block) / 2; ++y)
            std::memset(chroma + static_cast<std::ptrdiff_t>(y) * stride, 128,
                        static_cast<std::size_t>(RtcTestSender::kStampBits * block / 2));
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

// The skip element sits after the payloader, which has already numbered the packets, and before
// webrtcbin, which therefore never holds the missing ones and can't resend them.
std::string EncoderDescription(RtcTestSender::Codec codec, const std::string& skip) {
    // About 2 Mbit/s either way; one key frame a second at 30 frames a second.
    if (codec == RtcTestSender::Codec::H264)
        return "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=2000"
               " ! video/x-h264,profile=constrained-baseline"
               " ! rtph264pay pt=96 config-interval=-1 aggregate-mode=zero-latency" +
               skip + " ! application/x-rtp,media=video,encoding-name=H264,payload=96";
    // vp8enc takes its bitrate in bits per second, x264enc in kilobits, hence 2000000 here and
    // 2000 above.
    return "vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30 target-bitrate=2000000"
           " ! rtpvp8pay pt=96" +
           skip + " ! application/x-rtp,media=video,encoding-name=VP8,payload=96";
}

bool Lost(RtcTestSender::Core& core) {
    std::unique_lock lock(core.randomMutex);
    // One draw per packet from 0 up to 1: at 0.25 a draw of 0.1 loses the packet and 0.25 keeps
    // it. With a probability of 0 nothing is lost.
    if (std::uniform_real_distribution<double>(0.0, 1.0)(core.random) >= core.dropProbability)
        return false;
    lock.unlock();
    ++core.packetsDropped;
    return true;
}

// Packets arrive singly or as a list, and each packet in a list gets its own draw. A list left
// empty is dropped whole.
GstPadProbeReturn OnOutgoingRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
    RtcTestSender::Core& core = **static_cast<CoreRef*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0)
        return Lost(core) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    GST_PAD_PROBE_INFO_DATA(info) = list;
    // Runs from the end so a removal doesn't shift the indices still to be visited.
    for (guint i = gst_buffer_list_length(list); i-- > 0;)
        if (Lost(core)) gst_buffer_list_remove(list, i, 1);
    return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The RTP session's way out to the transport.
void OnSessionPad(GstElement*, GstPad* pad, gpointer data) {
    // The session has other pads too, such as those for RTCP; only outgoing RTP gets the loss
    // probe. The name is a copy and must be freed.
    gchar* name = gst_pad_get_name(pad);
    const bool rtpOut = g_str_has_prefix(name, "send_rtp_src_");
    g_free(name);
    if (!rtpOut) return;
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        OnOutgoingRtp, new CoreRef(*static_cast<CoreRef*>(data)), FreeRefNotify);
}

void OnIncomingPad(GstElement* webrtc, GstPad* pad, gpointer) {
    // Nothing is received; RTCP and stray pads go to a sink so nothing blocks.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(webrtc));
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without this the sink would wait for a first buffer before finishing its state change.
    g_object_set(sink, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(bin), sink);
    // An element added to a running bin doesn't take over its state by itself.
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
    const std::string skip =
        options.skipProbability > 0
            ? fmt::format(" ! identity drop-probability={}", options.skipProbability)
            : std::string();
    // The names "raw" and "send" are looked up again below. The leaky queue holds two frames and
    // throws out the older ones when the encoder falls behind, so delay doesn't build up. Stamps
    // are drawn before it, so measured latency includes the wait in the queue.
    const std::string description = fmt::format(
        "videotestsrc is-live=true pattern=smpte100"
        " ! capsfilter name=raw caps=\"video/x-raw,format=I420,width={},height={},framerate={}/1\""
        " ! videoconvert ! queue leaky=downstream max-size-buffers=2 ! {} ! webrtcbin name=send "
        "bundle-policy=max-bundle",
        options.width, options.height, options.framerate, EncoderDescription(options.codec, skip));
    GError* error = nullptr;
    core_->pipeline = gst_parse_launch(description.c_str(), &error);
    // A parse error can come together with a partly built pipeline. The destructor doesn't run
    // when the constructor throws, so both are freed here.
    if (error != nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        if (core_->pipeline) gst_object_unref(core_->pipeline);
        throw std::runtime_error("test sender pipeline: " + message);
    }
    core_->webrtc = gst_bin_get_by_name(GST_BIN(core_->pipeline), "send");
    gst_object_unref(core_->webrtc);  // the pipeline keeps it
    if (options.stampTime) {
        GstElement* raw = gst_bin_get_by_name(GST_BIN(core_->pipeline), "raw");
        GstPad* pad = gst_element_get_static_pad(raw, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnRawFrame, nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(raw);
    }
    if (!options.stunUrl.empty())
        g_object_set(core_->webrtc, "stun-server", ToStackStunUrl(options.stunUrl).c_str(),
                     nullptr);
    GstRuntime::PrepareIceAgent(core_->webrtc, options.extraLocalAddresses);
    // As a browser's stack does: NACK and a retransmission stream in the offer.
    GArray* transceivers = nullptr;
    // Linking the payloader to webrtcbin has already made the transceiver, so NACK can be switched
    // on before the offer is created.
    g_signal_emit_by_name(core_->webrtc, "get-transceivers", &transceivers);
    if (transceivers != nullptr) {
        for (guint i = 0; i < transceivers->len; ++i)
            g_object_set(g_array_index(transceivers, GObject*, i), "do-nack", TRUE, nullptr);
        g_array_unref(transceivers);
    }
    core_->dropProbability = options.dropProbability;
    if (options.dropProbability > 0) {
        if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(core_->webrtc), "rtpbin")) {
            g_signal_connect_data(rtpbin, "pad-added", G_CALLBACK(OnSessionPad), new CoreRef(core_),
                                  FreeRef, GConnectFlags{});
            gst_object_unref(rtpbin);
        }
    }
    g_signal_connect_data(core_->webrtc, "on-negotiation-needed", G_CALLBACK(OnNegotiationNeeded),
                          new CoreRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect_data(core_->webrtc, "on-ice-candidate", G_CALLBACK(OnCandidate),
                          new CoreRef(core_), FreeRef, GConnectFlags{});
    g_signal_connect(core_->webrtc, "pad-added", G_CALLBACK(OnIncomingPad), nullptr);
}

std::uint32_t RtcTestSender::StampClockMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Added up in 64 bits, then cut to 32: 12 s and 345678901 ns give 12345. The 24 bits drawn
    // into a frame wrap after about 4.7 hours, which StampAge allows for.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

std::optional<std::uint32_t> RtcTestSender::ReadTimeStamp(std::span<const std::uint8_t> rgba,
                                                          int width, int height) {
    if (width < kStampBits * kStampBlock || height < kStampBlock ||
        rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::nullopt;
    // The middle row of the squares; rows are stored from the bottom up.
    const std::size_t row = static_cast<std::size_t>(kStampBlock / 2) * width * 4;
    std::uint32_t stamp = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // Samples the centre of each square, away from edges blurred by compression. For bit 2
        // that is pixel 40, byte 160 of the row.
        const std::size_t at =
            row + static_cast<std::size_t>(bit * kStampBlock + kStampBlock / 2) * 4;
        const int level = (rgba[at] + rgba[at + 1] + rgba[at + 2]) / 3;
        // Above 170 is white and below 85 is black; anything between makes the whole stamp
        // unreadable rather than risk a wrong bit.
        if (level > 170)
            stamp |= 1u << bit;
        else if (level >= 85)
            return std::nullopt;
    }
    return stamp;
}

RtcTestSender::~RtcTestSender() {
    // An element must be back in the NULL state before its last reference goes; this also stops
    // the streaming threads. Releasing the pipeline frees the handlers and their CoreRefs, so this
    // cleanup can't move into Core, which those references keep alive.
    gst_element_set_state(core_->pipeline, GST_STATE_NULL);
    gst_object_unref(core_->pipeline);
}

void RtcTestSender::Start() {
    // Copied before playing because GStreamer's threads read them without a lock; callbacks
    // assigned after Start have no effect.
    core_->onOffer = OnOffer;
    core_->onCandidate = OnIceCandidate;
    if (gst_element_set_state(core_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("test sender pipeline does not play");
}

std::uint64_t RtcTestSender::packetsDropped() const {
    return core_->packetsDropped.load();
}

// Searches nested bins too, since the retransmission elements sit inside webrtcbin, and adds up
// their counters.
std::uint64_t RtcTestSender::retransmissionsSent() const {
    std::uint64_t sent = 0;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(core_->pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr &&
            std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "rtprtxsend") ==
                0) {
            guint packets = 0;
            g_object_get(element, "num-rtx-packets", &packets, nullptr);
            sent += packets;
        }
        // Releases the element reference held by the value, so it can take the next one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return sent;
}

void RtcTestSender::SetRemoteAnswer(const std::string& sdp) {
    GstSDPMessage* message = ParseSdp(sdp);
    if (message == nullptr) return;
    // The description takes over the parsed message, so freeing it frees both. Text that doesn't
    // parse is ignored.
    GstWebRTCSessionDescription* answer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    g_signal_emit_by_name(core_->webrtc, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
}

void RtcTestSender::AddIceCandidate(int mline, const std::string& candidate) {
    // A negative index would turn into a huge one in the unsigned cast below.
    if (mline < 0 || candidate.empty()) return;
    g_signal_emit_by_name(core_->webrtc, "add-ice-candidate", static_cast<guint>(mline),
                          candidate.c_str());
}

}  // namespace engine::rtc
