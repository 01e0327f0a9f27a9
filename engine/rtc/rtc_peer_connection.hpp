#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/rtc/rtc_ice_candidate.hpp"
#include "engine/rtc/rtc_types.hpp"
#include "engine/rtc/rtc_video_track.hpp"

namespace engine::rtc {

// A WebRTC peer connection that only receives, over GStreamer webrtcbin and libnice. Video
// is decoded in the pipeline into RGBA frames. GStreamer's threads only queue what happens;
// every completion and event is raised on the main thread from DispatchEvents().
class RtcPeerConnection {
  public:
    using Done = std::function<void(const std::string& error)>;  // empty: success

    explicit RtcPeerConnection(const RtcConfiguration& configuration);
    ~RtcPeerConnection();
    RtcPeerConnection(const RtcPeerConnection&) = delete;
    RtcPeerConnection& operator=(const RtcPeerConnection&) = delete;

    // Events, raised from DispatchEvents.
    std::function<void(const RtcIceCandidate&)> OnIceCandidate;
    std::function<void(const std::shared_ptr<RtcVideoTrack>&)> OnTrack;
    std::function<void(RtcIceConnectionState)> OnIceConnectionChange;

    void SetRemoteDescription(const RtcSessionDescription& description, Done done);
    void CreateAnswer(std::function<void(const std::string& error, RtcSessionDescription)> done);
    void SetLocalDescription(const RtcSessionDescription& description, Done done);
    // False when the candidate cannot be handed to the stack (no line, no m-line index).
    bool AddIceCandidate(const RtcIceCandidate& candidate);
    void GetStats(std::function<void(const std::string& error, std::vector<InboundRtpStats>)> done);

    // Stops the stack's threads, as destruction does; the connection is closed for good and
    // later calls fail with the stack's error.
    void Close();

    // Main thread, each frame: raises what GStreamer's threads queued.
    void DispatchEvents();
    // Main thread, each frame once started: the newest decoded frame of each track into its
    // texture.
    void UpdateVideo();

    const std::vector<std::shared_ptr<RtcVideoTrack>>& tracks() const { return tracks_; }
    // Any thread: when the connection reached each step of its start.
    RtcStartTimeline startTimeline() const;

    struct Core;

  private:
    // Parses the text and hands it to webrtcbin's set-remote/local-description signal.
    void SetDescription(const char* signal, const RtcSessionDescription& description, Done done);

    std::shared_ptr<Core> core_;
    std::vector<std::shared_ptr<RtcVideoTrack>> tracks_;
    std::string remoteOffer_;  // the text of the last remote offer set
};

}  // namespace engine::rtc
