#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine::rtc {

// The sending side for tests and the robot simulator: a live test pattern (100 % colour bars)
// encoded as VP8 and offered over webrtcbin. Its callbacks run on GStreamer's threads.
class RtcTestSender {
  public:
    struct Options {
        int width = 640;
        int height = 480;
        int framerate = 30;
        double dropProbability = 0.0;  // RTP packets dropped after the payloader
        std::string stunUrl;           // "stun:host:port"; empty: none
        std::vector<std::string> extraLocalAddresses;
    };

    explicit RtcTestSender(Options options);
    ~RtcTestSender();
    RtcTestSender(const RtcTestSender&) = delete;
    RtcTestSender& operator=(const RtcTestSender&) = delete;

    // Set before Start. Called on GStreamer's threads.
    std::function<void(const std::string& sdp)> OnOffer;
    std::function<void(int mline, const std::string& candidate)> OnIceCandidate;

    // Plays the pipeline; the offer follows.
    void Start();
    void SetRemoteAnswer(const std::string& sdp);
    void AddIceCandidate(int mline, const std::string& candidate);

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace engine::rtc
