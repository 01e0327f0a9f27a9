#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/rtc/rtc_test_sender.hpp"
#include "robot-sim/camera_signaling_server.hpp"

namespace robot_sim {

// The robot's camera side: announces its signaling endpoint by UDP, serves the signaling
// WebSocket, and on the hello offers a live test pattern over WebRTC (VP8 or H.264), taking the
// answer and the app's candidates.
class CameraRobot {
  public:
    struct Options {
        std::string address = "127.0.0.1";
        std::string path = "/signal";
        engine::rtc::RtcTestSender::Codec codec = engine::rtc::RtcTestSender::Codec::VP8;
        int width = 640;
        int height = 480;
        double dropProbability = 0.0;  // see RtcTestSender::Options
        double skipProbability = 0.0;
        bool stampTime = false;
        // Bytes of extra candidate lines in the offer (addresses no one can reach, at the
        // lowest priority), as a robot with many interfaces sends: 0 for none.
        std::size_t offerPaddingBytes = 0;
        std::vector<std::string> extraLocalAddresses{"127.0.0.1"};
    };

    explicit CameraRobot(Options options);
    ~CameraRobot();

    // One TarnelVrEvents datagram with ":" port + path and the camera size.
    void Announce(const std::string& toAddress = "127.0.0.1", std::uint16_t toPort = 10030);

    CameraSignalingServer& server() { return server_; }
    std::uint16_t signalingPort() const { return server_.port(); }
    int answersReceived() const { return answers_.load(); }
    int candidatesReceived() const { return candidates_.load(); }
    int offersSent() const { return offers_.load(); }
    // RtcTestSender::StampClockMs() when the offer went to the server; 0 before.
    std::uint32_t offerSentAtMs() const { return offerSentAtMs_.load(); }

  private:
    void OnHello();
    void OnMessage(const std::string& text);

    Options options_;
    CameraSignalingServer server_;
    std::mutex mutex_;
    std::unique_ptr<engine::rtc::RtcTestSender> sender_;
    std::string mid_ = "video0";
    std::atomic<int> answers_{0};
    std::atomic<int> candidates_{0};
    std::atomic<int> offers_{0};
    std::atomic<std::uint32_t> offerSentAtMs_{0};
};

}  // namespace robot_sim
