/*
 * Carries a robot's camera video to a quad in the scene. Update waits for a signaling address,
 * then starts one chain of routines: connect the WebSocket, build the peer connection, send the
 * hello text and handle incoming messages one by one. An offer leads to an answer on the same
 * socket, local candidates go out as the connection reports them, and received frames pass from
 * track to stream listener to the quad's material. Asynchronous calls finish through shared
 * Pending objects that Completion polls. OnDestroy stops the routines before it frees the objects
 * they use.
 */
#include "camera/web_rtc_camer_view.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "camera/shared_data_manager.hpp"
#include "engine/core/transform.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/rtc/gst_runtime.hpp"

namespace teleop {

using engine::Log;
using engine::WaitForSeconds;
using engine::WebSocketClient;
namespace rtc = engine::rtc;

namespace {

// Waits for a step that completes on the main thread. The stack's results arrive in Update and
// another routine's (the answer routine's) after Update, so looking after Update and again at
// the end of each frame takes either up in the frame it arrives, not one frame later.
template <class P>
engine::Routine Completion(std::shared_ptr<P> pending) {
    // A step that is already done skips the loop, as when SendWebSocketMessage finds no socket and
    // returns a finished result.
    while (!pending->done) {
        co_await engine::EndOfFrame();
        if (pending->done) break;
        co_await engine::NextFrame();
    }
}

// Compared as plain text with extraLocalAddresses in InitializePeerConnection, so another spelling
// of the same address would not be recognised as a duplicate.
constexpr const char* kLoopbackIceAddressV4 = "127.0.0.1";
constexpr const char* kLoopbackIceAddressV6 = "::1";

// 1280 by 720 gives about 1.78. A height of 0 gives 0, the same value Start sets, so Update sees
// no change while no size is known.
float Ratio(int width, int height) {
    return height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
}

}  // namespace

void WebRTCCamerView::Awake() {
    // The first DTLS element of the process makes a key; no frame should wait for it.
    rtc::GstRuntime::WarmUpDtlsInBackground();
}

// The quad stays hidden until Update sees a first non-zero ratio or OnVideoFrameReceived has a
// texture for it.
void WebRTCCamerView::Start() {
    if (auto* renderer = videoRenderer.get()) renderer->setEnabled(false);
    targetWidthToHeightRatio = 0.0f;
}

void WebRTCCamerView::Update() {
    if (auto* renderer = videoRenderer.get()) {
        engine::Transform& quad = renderer->transform();
        // The step is per call, not per second: at 60 updates a second a held stick moves the quad
        // 0.6 units in a second.
        quad.setLocalPosition(AdjustVector3ByJoyStick(quad.localPosition(), 0.01f));
    }
    SharedDataManager* holder = SharedDataManager::Instance();
    const std::string url = holder ? holder->WebRtcSignalingUrl() : std::string();
    if (!url.empty()) {
        // The flag is set as soon as the routine is started, whatever becomes of it, so a failed
        // connect is not tried again and a later change of the address has no effect.
        if (!isWebRTCInitialized) {
            InitWebRTC(url);
            isWebRTCInitialized = true;
        }
        // Exact float comparison works here because the same two integers always give the same
        // quotient. A change of size with the same ratio, such as 640 by 480 to 320 by 240, goes
        // unnoticed.
        const float ratio = Ratio(holder->camera_info_width(), holder->camera_info_height());
        if (ratio != targetWidthToHeightRatio) {
            targetWidthToHeightRatio = ratio;
            if (auto* renderer = videoRenderer.get()) renderer->setEnabled(true);
        }
    }
    // The stack's events reach the view here, on the main thread.
    if (peerConnection) peerConnection->DispatchEvents();
}

void WebRTCCamerView::OnDestroy() {
    // The routines use the socket and the peer connection again after each wait, so they have to
    // end before either is reset.
    StopAllRoutines();
    // The peer connection first: its threads stop before the socket closes with a close frame.
    peerConnection.reset();
    receiveStream.reset();
    websocket.reset();
}

// Returns the given vector moved by at most one step per axis. Update passes the quad's local
// position, not a rotation. With no controller input set, or with unreadable sticks, both sticks
// count as centred and the vector comes back unchanged.
glm::vec3 WebRTCCamerView::AdjustVector3ByJoyStick(glm::vec3 rotationAdjust, float adjustStep) {
    glm::vec2 left{0.0f, 0.0f};
    glm::vec2 right{0.0f, 0.0f};
    if (controllers != nullptr) {
        using engine::xr::ControllerHand;
        // A device handle can stop being valid while the app runs, so it is checked on each call
        // and looked up again when needed.
        if (!controllers->IsValid(leftController))
            leftController = controllers->GetDevice(ControllerHand::Left);
        if (!controllers->IsValid(rightController))
            rightController = controllers->GetDevice(ControllerHand::Right);
        engine::xr::ControllerState state;
        if (controllers->TryReadState(leftController, state) && state.thumbstickReadable)
            left = state.thumbstick;
        if (controllers->TryReadState(rightController, state) && state.thumbstickReadable)
            right = state.thumbstick;
    }
    // The stick acts as a switch with a dead zone: 0.5 gives 0, while 0.6 and 1.0 both give one
    // full step, and -0.7 gives one step back.
    const auto step = [adjustStep](float v) {
        if (std::fabs(v) <= 0.5f) return 0.0f;
        return v > 0 ? adjustStep : -adjustStep;
    };
    // The right stick moves the quad sideways and in depth, the left stick's y moves it up and
    // down; the left stick's x has no effect.
    rotationAdjust.x += step(right.x);
    rotationAdjust.z += step(right.y);
    rotationAdjust.y += step(left.y);
    return rotationAdjust;
}

void WebRTCCamerView::InitWebRTC(const std::string& webrtc_singal_server_url) {
    StartRoutine(SignalingRoutine(webrtc_singal_server_url));
}

// Wraps the whole signaling so that signalingEnded is set in one place, whichever co_return ended
// the inner routine. The address is taken by value because Update's local string is gone once the
// routine has suspended.
engine::Routine WebRTCCamerView::SignalingRoutine(std::string url) {
    co_await InitWebRTCRoutine(std::move(url));
    signalingEnded = true;
}

engine::Routine WebRTCCamerView::InitWebRTCRoutine(std::string url) {
    signalingUrl_ = url;
    websocket = std::make_unique<WebSocketClient>();
    // Set before the connect, so the bound already holds for the first message.
    websocket->SetMaxMessageBytes(kMaxSignalingMessageBytes);
    auto connected = std::make_shared<Pending<Nothing>>();
    // The callback shares ownership of the result object. If the routine is stopped first, a late
    // callback still writes to live memory and not into a destroyed coroutine frame.
    websocket->ConnectAsync(url, [connected](const std::string& error) {
        connected->error = error;
        connected->done = true;
    });
    co_await Completion(connected);
    if (!connected->error.empty()) {
        Log::Error("[WebRTC] Failed to connect to signaling server {0}: {1}",
                   engine::QuoteBounded(url), engine::QuoteBounded(connected->error));
        co_return;
    }
    Log::Info("[WebRTC] Connected to signaling server: {}", engine::QuoteBounded(url));
    try {
        // Has to come before the receive loop: the handler of an offer uses peerConnection, and no
        // message is read until this call has returned.
        InitializePeerConnection();
    } catch (const std::exception& error) {
        Log::Error("[WebRTC] Failed to create the peer connection: {}", error.what());
        co_return;
    }
    auto hello = SendWebSocketMessage(kHello);
    co_await Completion(hello);
    if (!hello->error.empty()) {
        Log::Error("[WebRTC] Failed to send the hello text: {}", hello->error);
        co_return;
    }
    // Both are routines of their own and loop without an end condition, so they go on after the
    // receive loop below finishes. StopAllRoutines in OnDestroy ends them.
    StartRoutine(UpdateStep());
    StartRoutine(MonitorStats());
    co_await ReceiveWebSocketMessages();
}

void WebRTCCamerView::InitializePeerConnection() {
    rtc::RtcConfiguration configuration;
    configuration.stunUrls = {stunServerUrl};
    // A copy, so the loopback addresses added below do not end up in the scene's own setting.
    configuration.extraLocalAddresses = extraLocalAddresses;
    // A robot on this machine offers loopback candidates only, which the agent cannot reach
    // unless it gathers on loopback too.
    auto& addresses = configuration.extraLocalAddresses;
    for (const std::string& loopback : LoopbackIceAddresses(signalingUrl_)) {
        if (std::find(addresses.begin(), addresses.end(), loopback) == addresses.end())
            addresses.push_back(loopback);
    }
    // Made before the peer connection so that onWebRTCEventTrack has a stream to put a track in.
    // Adding the track fires this listener, which in turn subscribes to the track's frames.
    receiveStream = std::make_unique<rtc::RtcMediaStream>();
    receiveStream->AddTrackAddedListener([this](const std::shared_ptr<rtc::RtcVideoTrack>& track) {
        track->AddVideoReceivedListener(
            [this](std::shared_ptr<engine::Texture2D> texture) { OnVideoFrameReceived(texture); });
    });
    peerConnection = std::make_unique<rtc::RtcPeerConnection>(configuration);
    // The callbacks hold a plain this, so the peer connection must not outlive the view. The
    // candidate's address is valid for the call only, which is enough because HandleIceCandidate
    // turns it into text at once.
    peerConnection->OnIceCandidate = [this](const rtc::RtcIceCandidate& candidate) {
        HandleIceCandidate(&candidate);
    };
    peerConnection->OnTrack = [this](const std::shared_ptr<rtc::RtcVideoTrack>& track) {
        onWebRTCEventTrack(track);
    };
    peerConnection->OnIceConnectionChange = [](rtc::RtcIceConnectionState state) {
        Log::Info("[WebRTC] Connection state: {0}", rtc::ToString(state));
    };
}

std::shared_ptr<WebRTCCamerView::Pending<WebRTCCamerView::Nothing>>
WebRTCCamerView::SendWebSocketMessage(const std::string& message) {
    auto sent = std::make_shared<Pending<Nothing>>();
    // A missing socket is reported like a failed send, so callers wait on the result and look at
    // its error in both cases.
    if (!websocket) {
        sent->error = "no WebSocket";
        sent->done = true;
        return sent;
    }
    websocket->SendAsync(message, WebSocketClient::MessageType::Text,
                         [sent](const std::string& error) {
                             sent->error = error;
                             sent->done = true;
                         });
    return sent;
}

engine::Routine WebRTCCamerView::ReceiveWebSocketMessages() {
    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    std::string message;  // the pieces of the message so far
    // Tested again after each message, because the handling takes time during which the socket may
    // close.
    while (websocket && websocket->state() == WebSocketClient::State::Open) {
        auto received = std::make_shared<Pending<WebSocketClient::ReceiveResult>>();
        // One receive at a time, with a fresh result object for each. The copy into buffer below
        // relies on a piece being no longer than the size asked for here.
        websocket->ReceiveAsync(buffer.size(), [received](const std::string& error,
                                                          WebSocketClient::ReceiveResult result) {
            received->error = error;
            received->value = std::move(result);
            received->done = true;
        });
        co_await Completion(received);
        // Past the client's bound, which is the view's, the receive fails too.
        if (!received->error.empty()) {
            Log::Error("[WebRTC] WebSocket receive failed: {}", received->error);
            co_return;
        }
        const auto& result = received->value;
        if (result.messageType != WebSocketClient::MessageType::Text) continue;
        std::copy(result.data.begin(), result.data.end(), buffer.begin());
        message.append(reinterpret_cast<const char*>(buffer.data()), result.data.size());
        // A text of 20000 bytes may come as 8192, 8192 and 3616 bytes; the first two passes end
        // here and the third handles the whole text.
        if (!result.endOfMessage) continue;
        // Decoded whole: a piece may end inside a character.
        const std::string text = engine::json::ReplaceInvalidUtf8(message);
        message.clear();
        // Asks for the memory back as well, since the text can be up to 1 MiB and the handling
        // below waits at least a second.
        message.shrink_to_fit();
        bool failed = false;
        std::string failure;
        try {
            // Messages are handled strictly in turn, as the next receive starts only after this
            // one is finished. An exception thrown by the handling ends the signaling, not just
            // this message.
            co_await HandleSignalingMessage(text);
        } catch (const std::exception& error) {
            failed = true;
            failure = error.what();
        }
        if (failed) {
            // A parser's description can quote a whole piece of the message.
            Log::Error("[WebRTC] Error handling signaling message: {}",
                       engine::QuoteBounded(failure));
            co_return;
        }
    }
    Log::Info("[WebRTC] WebSocket connection closed");
}

engine::Routine WebRTCCamerView::HandleSignalingMessage(std::string messageJson) {
    const SignalingMessage message = SignalingMessage::FromJson(messageJson);
    // Delays each message, not just the first: five candidates in a row take at least five seconds
    // to be applied.
    co_await WaitForSeconds(1.0);
    // A message with both fields set counts as a description and its candidate is ignored. One
    // with neither is dropped without an error.
    if (!message.sdp.empty()) {
        auto tcs = HandleSingleMessageByCOroutine(message);
        co_await Completion(tcs);
        auto sent = SendWebSocketMessage(tcs->value);
        co_await Completion(sent);
        if (!sent->error.empty())
            throw std::runtime_error("send of the answer failed: " + sent->error);
    } else if (!message.candidate.empty()) {
        const rtc::RtcIceCandidate candidate(message.candidate, message.sdpMid,
                                             message.sdpMLineIndex);
        if (!candidate.IsWellFormed())
            throw std::runtime_error("the remote candidate cannot be built: " + message.candidate);
        if (peerConnection) peerConnection->AddIceCandidate(candidate);  // refusal ignored
    }
}

std::shared_ptr<WebRTCCamerView::Pending<std::string>>
WebRTCCamerView::HandleSingleMessageByCOroutine(const SignalingMessage& signalingMessage) {
    auto tcs = std::make_shared<Pending<std::string>>();
    // The steps run as a routine of their own and report through tcs. The message is passed by
    // value because that routine lives on after this call returns.
    StartRoutine(SDPMesasgeHandleCoroutine(signalingMessage, tcs));
    return tcs;
}

engine::Routine WebRTCCamerView::SDPMesasgeHandleCoroutine(
    SignalingMessage signalingMessage, std::shared_ptr<Pending<std::string>> tcs) {
    // An answer goes out whatever fails, as the robot waits for one: empty when none was
    // made. A failed step ends the steps, as each needs the one before it.
    const auto answerWith = [&tcs](const std::string& sdp) {
        engine::json::OrderedJson json;
        // The type goes out as the enum's number, although the incoming type is compared as the
        // word "offer".
        json["type"] = static_cast<int>(rtc::RtcSdpType::Answer);
        json["sdp"] = sdp;
        tcs->value = engine::json::Dump(json);
        tcs->done = true;
    };
    // Any type other than exactly "offer" is taken as an answer.
    const rtc::RtcSessionDescription remote{
        signalingMessage.type == "offer" ? rtc::RtcSdpType::Offer : rtc::RtcSdpType::Answer,
        signalingMessage.sdp};
    auto setRemote = std::make_shared<Pending<Nothing>>();
    peerConnection->SetRemoteDescription(remote, [setRemote](const std::string& error) {
        setRemote->error = error;
        setRemote->done = true;
    });
    co_await Completion(setRemote);
    if (!setRemote->error.empty()) {
        Log::Error("[WebRTC] Failed to set the remote description: {}",
                   engine::QuoteBounded(setRemote->error));
        answerWith({});
        co_return;
    }
    auto answer = std::make_shared<Pending<rtc::RtcSessionDescription>>();
    peerConnection->CreateAnswer(
        [answer](const std::string& error, rtc::RtcSessionDescription created) {
            answer->error = error;
            answer->value = std::move(created);
            answer->done = true;
        });
    co_await Completion(answer);
    if (!answer->error.empty()) {
        Log::Error("[WebRTC] Failed to create the answer: {}", engine::QuoteBounded(answer->error));
        answerWith({});
        co_return;
    }
    auto setLocal = std::make_shared<Pending<Nothing>>();
    peerConnection->SetLocalDescription(answer->value, [setLocal](const std::string& error) {
        setLocal->error = error;
        setLocal->done = true;
    });
    co_await Completion(setLocal);
    // Unlike the two failures above, this one is only logged: a description exists by now, and it
    // is sent all the same.
    if (!setLocal->error.empty()) {
        Log::Error("[WebRTC] Failed to set the local description: {}",
                   engine::QuoteBounded(setLocal->error));
    }
    answerWith(answer->value.sdp);
}

void WebRTCCamerView::HandleIceCandidate(const rtc::RtcIceCandidate* candidate) {
    // WebRTC marks the end of gathering with an empty candidate; none is passed on to the robot.
    if (candidate == nullptr || candidate->Candidate.empty()) return;
    const std::string json = ConvertIceCandidateToData(*candidate).ToJson();
    if (!websocket) return;
    // Nobody waits for this send. The callback captures nothing of the view, so it may run at any
    // later time.
    websocket->SendAsync(json, WebSocketClient::MessageType::Text, [](const std::string& error) {
        if (!error.empty()) Log::Error("[WebRTC] Failed to send a local candidate: {}", error);
    });
}

RTCIceCandidateData WebRTCCamerView::ConvertIceCandidateToData(
    const rtc::RtcIceCandidate& iceCandidate) {
    RTCIceCandidateData data;
    data.candidate = iceCandidate.Candidate;
    data.sdpMid = iceCandidate.SdpMid;
    data.sdpMLineIndex = iceCandidate.SdpMLineIndex;
    data.foundation = iceCandidate.Foundation;
    // An unset optional becomes empty text here and in the protocol and type fields below.
    data.component = iceCandidate.Component ? rtc::ToString(*iceCandidate.Component) : "";
    data.priority = iceCandidate.Priority;
    data.address = iceCandidate.Address;
    data.protocol = iceCandidate.Protocol ? rtc::ToString(*iceCandidate.Protocol) : "";
    data.port = iceCandidate.Port;
    data.type = iceCandidate.Type ? rtc::ToString(*iceCandidate.Type) : "";
    data.tcpType = iceCandidate.TcpType ? rtc::ToString(*iceCandidate.TcpType) : "";
    data.relatedAddress = iceCandidate.RelatedAddress;
    data.relatedPort = iceCandidate.RelatedPort;
    data.userNameFragment = iceCandidate.UserNameFragment;
    return data;
}

std::vector<std::string> WebRTCCamerView::LoopbackIceAddresses(std::string_view url) {
    const std::string host = WebSocketClient::UrlHost(std::string(url));
    if (host.empty()) return {};
    // Only a bracketed host (right after "ws://") is an IPv6 address.
    if (url[std::string_view("ws://").size()] == '[') {
        in6_addr address{};
        // Parsing accepts other spellings too: 0:0:0:0:0:0:0:1 passes the test and yields ::1.
        if (::inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address))
            return {kLoopbackIceAddressV6};
        return {};
    }
    // Host names ignore case, so "LocalHost" has to match as well.
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The name stands for both loopbacks, and the robot's candidates may be on either.
    if (lower == "localhost") return {kLoopbackIceAddressV4, kLoopbackIceAddressV6};
    const auto address = engine::ParseIPv4(host);
    if (address && (ntohl(address->s_addr) >> 24) == 127) return {kLoopbackIceAddressV4};
    return {};
}

void WebRTCCamerView::onWebRTCEventTrack(const std::shared_ptr<rtc::RtcVideoTrack>& track) {
    if (track && track->Kind() == "video" && receiveStream) receiveStream->AddTrack(track);
}

void WebRTCCamerView::OnVideoFrameReceived(const std::shared_ptr<engine::Texture2D>& texture) {
    try {
        engine::Renderer* renderer = videoRenderer.get();
        if (renderer == nullptr) return;
        const auto material = renderer->material();
        // Lands in the catch below, so a missing material is logged and does not reach the code
        // that delivered the frame.
        if (!material) throw std::runtime_error("the video quad has no material");
        material->setMainTexture(texture);
        // Repeated for each frame, so the quad appears even when video arrives before the camera's
        // size is known.
        renderer->setEnabled(true);
    } catch (const std::exception& error) {
        Log::Error("[WebRTC] OnVideoFrameReceived error: {}", error.what());
    }
}

engine::Routine WebRTCCamerView::MonitorStats() {
    for (;;) {
        if (!peerConnection) {
            co_await WaitForSeconds(1.0);
            continue;
        }
        auto report = std::make_shared<Pending<std::vector<rtc::InboundRtpStats>>>();
        peerConnection->GetStats(
            [report](const std::string& error, std::vector<rtc::InboundRtpStats> stats) {
                report->error = error;
                report->value = std::move(stats);
                report->done = true;
            });
        co_await Completion(report);
        if (!report->error.empty()) {
            Log::Error("[WebRTC] Failed to get stats: {}", report->error);
            co_return;
        }
        // Kept whole, before the loop picks out the entries with loss, so readers also see streams
        // that lost nothing. A failed reading leaves the earlier one in place.
        lastInboundStats_ = report->value;
        for (const auto& stats : report->value) {
            if (stats.packetsLost <= 0) continue;
            // Limits the 64-bit count before narrowing it: 3000000000 is logged as 2147483647 and
            // does not wrap to a negative number.
            const auto lost = static_cast<std::int32_t>(std::min<std::int64_t>(
                stats.packetsLost, std::numeric_limits<std::int32_t>::max()));
            Log::Warning("[WebRTC] Packets Lost: {0}, Jitter: {1}", lost, stats.jitter);
        }
        // Counted from the end of a reading, so the interval is five seconds plus the time the
        // reading took.
        co_await WaitForSeconds(5.0);
    }
}

engine::Routine WebRTCCamerView::UpdateStep() {
    for (;;) {
        co_await engine::EndOfFrame();
        // Looked up anew in each frame, after the wait, because the pointer may have been reset in
        // between.
        if (peerConnection) peerConnection->UpdateVideo();
    }
}

}  // namespace teleop
