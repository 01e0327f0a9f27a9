#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::rtc {

// The sending side for tests and the robot simulator: a live test pattern (100 % colour bars)
// encoded as VP8 or H.264 and offered over webrtcbin. Its callbacks run on GStreamer's threads.
class RtcTestSender {
  public:
    enum class Codec { VP8, H264 };

    struct Options {
        Codec codec = Codec::VP8;
        int width = 640;
        int height = 480;
        int framerate = 30;
        // Share of RTP packets lost on the way to the network (retransmissions too), after
        // the sender has kept them for retransmission, as a lossy link loses them.
        double dropProbability = 0.0;
        // Share of RTP packets the payloader makes that are never sent at all: gaps no
        // retransmission can fill.
        double skipProbability = 0.0;
        // Draws the capture time into each frame (see ReadTimeStamp) for latency figures.
        bool stampTime = false;
        std::string stunUrl;  // "stun:host:port"; empty: none
        std::vector<std::string> extraLocalAddresses;
    };

    // The time stamp: the low kStampBits bits of StampClockMs(), one bit per black or white
    // square of kStampBlock pixels along the bottom edge, the lowest bit leftmost. The squares
    // sit on the encoders' block grid so compression keeps them readable.
    static constexpr int kStampBits = 24;
    static constexpr int kStampBlock = 16;
    static constexpr std::uint32_t kStampMask = (1u << kStampBits) - 1;
    // CLOCK_MONOTONIC in ms: the same clock in every process of the machine.
    static std::uint32_t StampClockMs();
    // Reads the stamp from RGBA rows stored from the bottom up (as Texture2D holds them);
    // none when the frame is too small or a square is neither black nor white.
    static std::optional<std::uint32_t> ReadTimeStamp(std::span<const std::uint8_t> rgba, int width,
                                                      int height);
    // Milliseconds from `stamp` to `nowMs`, across the stamp's wrap.
    static std::uint32_t StampAge(std::uint32_t stamp, std::uint32_t nowMs) {
        return (nowMs - stamp) & kStampMask;
    }
    static const char* ToString(Codec codec) { return codec == Codec::VP8 ? "VP8" : "H264"; }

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
    // Any thread: RTP packets the loss option dropped; retransmissions sent on NACKs.
    std::uint64_t packetsDropped() const;
    std::uint64_t retransmissionsSent() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace engine::rtc
