#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camera/rtc_ice_candidate_data.hpp"
#include "camera/signaling_message.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/net/websocket_client.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/rtc/rtc_media_stream.hpp"
#include "engine/rtc/rtc_peer_connection.hpp"
#include "engine/xr/controller_input.hpp"

namespace teleop {

// Shows the robot's camera on the video quad: signaling over a WebSocket to the announced
// address (once per view), a receive-only peer connection answering the robot's offer,
// candidates both ways, and the quad nudged by the thumbsticks.
class WebRTCCamerView : public engine::Behaviour {
  public:
    static constexpr std::size_t kReceiveBufferBytes = 8192;
    // A message arrives in pieces of the buffer's size, joined up to this size: far above any
    // offer (many interfaces' candidates, audio and video) and a bound on what a peer can make
    // the view hold.
    static constexpr std::size_t kMaxSignalingMessageBytes = 1 << 20;
    static constexpr const char* kHello = "unity-client";

    // Scene references and settings.
    engine::Ref<engine::Renderer> videoRenderer;
    engine::xr::ControllerInput* controllers = nullptr;
    // The one STUN server ("stun:" host ":" port). The default points at this machine, so
    // nothing leaves it unless a scene sets a real server.
    std::string stunServerUrl = "stun:127.0.0.1:3478";
    // Addresses the ICE agent gathers on besides the interfaces. 127.0.0.1 is added by
    // itself when the signaling address is on this machine (the agent skips loopback).
    std::vector<std::string> extraLocalAddresses;

    std::unique_ptr<engine::WebSocketClient> websocket;
    std::unique_ptr<engine::rtc::RtcPeerConnection> peerConnection;
    std::unique_ptr<engine::rtc::RtcMediaStream> receiveStream;
    bool isWebRTCInitialized = false;
    // The signaling has ended (a failure or the robot's close): no answer, and so no video,
    // will follow until the view is made anew.
    bool signalingEnded = false;
    float targetWidthToHeightRatio = 0.0f;
    engine::xr::ControllerDevice leftController;
    engine::xr::ControllerDevice rightController;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    glm::vec3 AdjustVector3ByJoyStick(glm::vec3 rotationAdjust, float adjustStep);
    static RTCIceCandidateData ConvertIceCandidateToData(
        const engine::rtc::RtcIceCandidate& iceCandidate);
    // The loopback addresses the ICE agent must gather on to reach a robot on this
    // machine: 127.0.0.1 for a 127.0.0.0/8 host, ::1 for [::1], both for localhost;
    // none for any other host.
    static std::vector<std::string> LoopbackIceAddresses(std::string_view url);

    // A step that completes later on the main thread.
    template <class T>
    struct Pending {
        bool done = false;
        std::string error;  // empty: success
        T value{};
    };
    struct Nothing {};

    // The inbound RTP statistics of the latest reading (one every 5 s); none before it.
    const std::vector<engine::rtc::InboundRtpStats>& lastInboundStats() const {
        return lastInboundStats_;
    }

  private:
    void InitWebRTC(const std::string& webrtc_singal_server_url);
    // The signaling from the connect to its end (a failure or the robot's close).
    engine::Routine SignalingRoutine(std::string url);
    engine::Routine InitWebRTCRoutine(std::string url);
    void InitializePeerConnection();
    std::string signalingUrl_;  // the address signaling started with
    std::shared_ptr<Pending<Nothing>> SendWebSocketMessage(const std::string& message);
    engine::Routine ReceiveWebSocketMessages();
    engine::Routine HandleSignalingMessage(std::string messageJson);
    std::shared_ptr<Pending<std::string>> HandleSingleMessageByCOroutine(
        const SignalingMessage& signalingMessage);
    engine::Routine SDPMesasgeHandleCoroutine(SignalingMessage signalingMessage,
                                              std::shared_ptr<Pending<std::string>> tcs);
    void HandleIceCandidate(const engine::rtc::RtcIceCandidate* candidate);
    void onWebRTCEventTrack(const std::shared_ptr<engine::rtc::RtcVideoTrack>& track);
    void OnVideoFrameReceived(const std::shared_ptr<engine::Texture2D>& texture);
    engine::Routine MonitorStats();
    engine::Routine UpdateStep();

    std::vector<engine::rtc::InboundRtpStats> lastInboundStats_;
};

}  // namespace teleop
