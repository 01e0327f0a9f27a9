/*
 * Ties a signaling server to a WebRTC test sender. A hello from the client makes a new sender,
 * whose offer and candidates go out as JSON texts; later texts bring back the client's answer and
 * candidates, which are counted and passed to that sender. The handlers run on the server's
 * thread, and the mutex guards the sender pointer they share with the destructor.
 */
#include "robot-sim/camera_robot.hpp"

#include <string>

#include "engine/io/json.hpp"
#include "engine/net/udp_socket.hpp"
#include "engine/rtc/rtc_test_sender.hpp"
#include "protos/tarnel_vr_events.pb.h"

namespace robot_sim {

namespace {

// Candidate lines on the documentation networks appended to the offer's (last, only) media
// section until it has grown by at least `bytes`.
std::string PadOffer(std::string sdp, std::size_t bytes) {
    // Only whole lines are added, so the result can overshoot by less than one line. With bytes =
    // 100, the first line is 93 bytes and the second 96, so the offer grows by 189.
    const std::size_t target = sdp.size() + bytes;
    for (int n = 0; sdp.size() < target; ++n) {
        sdp += "a=candidate:" + std::to_string(1000 + n) + " 1 udp 1 " +
               (n % 2 == 0 ? "192.0.2." : "198.51.100.") + std::to_string(1 + n % 250) + " " +
               std::to_string(40000 + n) + " typ host generation 0 network-id " +
               std::to_string(2 + n) + " network-cost 50\r\n";
    }
    return sdp;
}

}  // namespace

CameraRobot::CameraRobot(Options options)
    : options_(std::move(options)), server_(options_.address, 0) {
    // The server is already listening here on a port the system chose, so both handlers must be in
    // place before a client learns that port.
    server_.onHello = [this] { OnHello(); };
    server_.onMessage = [this](const std::string& text) { OnMessage(text); };
}

CameraRobot::~CameraRobot() {
    std::unique_ptr<engine::rtc::RtcTestSender> sender;
    {
        std::lock_guard lock(mutex_);
        sender = std::move(sender_);
    }
}

void CameraRobot::Announce(const std::string& toAddress, std::uint16_t toPort) {
    TarnelVrEvents events;
    // Port 45123 with the default path gives ":45123/signal".
    events.set_webrtc_signaling_url(":" + std::to_string(server_.port()) + options_.path);
    events.mutable_camera_info()->set_width(options_.width);
    events.mutable_camera_info()->set_height(options_.height);
    const std::string bytes = events.SerializeAsString();
    engine::UdpSocket socket;
    socket.Bind(options_.address, 0);
    socket.SendTo(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  toAddress, toPort);
}

void CameraRobot::OnHello() {
    engine::rtc::RtcTestSender::Options options;
    options.codec = options_.codec;
    options.stampTime = options_.stampTime;
    options.width = options_.width;
    options.height = options_.height;
    options.dropProbability = options_.dropProbability;
    options.skipProbability = options_.skipProbability;
    options.extraLocalAddresses = options_.extraLocalAddresses;
    auto sender = std::make_unique<engine::rtc::RtcTestSender>(options);
    // The callbacks are set before Start, so nothing the sender produces while starting is lost.
    sender->OnOffer = [this](const std::string& made) {
        const std::string sdp =
            options_.offerPaddingBytes == 0 ? made : PadOffer(made, options_.offerPaddingBytes);
        // The six characters of "a=mid:" are skipped and the value ends at the line break:
        // "a=mid:0" yields "0". Candidates sent later carry this value.
        if (const auto at = sdp.find("a=mid:"); at != std::string::npos)
            mid_ = sdp.substr(at + 6, sdp.find_first_of("\r\n", at) - at - 6);
        engine::json::OrderedJson offer;
        offer["type"] = "offer";
        offer["sdp"] = sdp;
        // Counted and stamped before the send, so whoever has received the offer already finds
        // both values updated.
        ++offers_;
        offerSentAtMs_ = engine::rtc::RtcTestSender::StampClockMs();
        server_.SendText(engine::json::Dump(offer));
    };
    sender->OnIceCandidate = [this](int mline, const std::string& candidate) {
        engine::json::OrderedJson json;
        json["candidate"] = candidate;
        json["sdpMid"] = mid_;
        json["sdpMLineIndex"] = mline;
        server_.SendText(engine::json::Dump(json));
    };
    sender->Start();
    std::lock_guard lock(mutex_);
    // A hello on a later connection replaces the previous sender.
    sender_ = std::move(sender);
}

void CameraRobot::OnMessage(const std::string& text) {
    engine::json::Json json;
    try {
        json = engine::json::Parse(text);
    } catch (const std::exception&) {
        // Text that is not JSON is ignored and the connection stays up.
        return;
    }
    std::lock_guard lock(mutex_);
    if (!sender_) return;
    // These starting values match neither branch below, so a message with none of the members does
    // nothing.
    int type = -1;
    std::string sdp;
    std::string candidate;
    int mline = -1;
    engine::json::ReadMember(json, "type", type);
    engine::json::ReadMember(json, "sdp", sdp);
    engine::json::ReadMember(json, "candidate", candidate);
    engine::json::ReadMember(json, "sdpMLineIndex", mline);
    if (type == 2 && !sdp.empty()) {
        ++answers_;
        sender_->SetRemoteAnswer(sdp);
    } else if (!candidate.empty()) {
        ++candidates_;
        sender_->AddIceCandidate(mline, candidate);
    }
}

}  // namespace robot_sim
