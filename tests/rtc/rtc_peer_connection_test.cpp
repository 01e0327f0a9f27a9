#include "engine/rtc/rtc_peer_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/rtc/rtc_test_sender.hpp"
#include "tests/engine/net/private_network.hpp"

namespace engine::rtc {
namespace {

using namespace std::chrono_literals;
constexpr auto kNoHang = 20s;  // only to end a broken test

TEST(RtcTypes, StunUrlGetsTheStackForm) {
    EXPECT_EQ(ToStackStunUrl("stun:stun.example.org:19302"), "stun://stun.example.org:19302");
    EXPECT_EQ(ToStackStunUrl("stun://127.0.0.1:3478"), "stun://127.0.0.1:3478");
    EXPECT_EQ(ToStackStunUrl(""), "");
}

TEST(RtcIceCandidate, AttributesAreReadFromTheLine) {
    const RtcIceCandidate host("candidate:1 1 UDP 2015363327 127.0.0.1 45678 typ host", "video0",
                               0);
    EXPECT_TRUE(host.IsWellFormed());
    EXPECT_EQ(host.Foundation, "1");
    EXPECT_EQ(host.Component, RtcIceComponent::Rtp);
    EXPECT_EQ(host.Protocol, RtcIceProtocol::Udp);
    EXPECT_EQ(host.Priority, 2015363327u);
    EXPECT_EQ(host.Address, "127.0.0.1");
    EXPECT_EQ(host.Port, 45678);
    EXPECT_EQ(host.Type, RtcIceCandidateType::Host);
    EXPECT_FALSE(host.TcpType.has_value());
    EXPECT_FALSE(host.RelatedPort.has_value());

    const RtcIceCandidate tcp(
        "a=candidate:7 2 tcp 1010 10.0.0.2 9 typ srflx raddr 192.168.1.2 rport 5000 tcptype "
        "passive ufrag abcd",
        "0", 1);
    EXPECT_TRUE(tcp.IsWellFormed());
    EXPECT_EQ(tcp.Component, RtcIceComponent::Rtcp);
    EXPECT_EQ(tcp.Protocol, RtcIceProtocol::Tcp);
    EXPECT_EQ(tcp.Type, RtcIceCandidateType::Srflx);
    EXPECT_EQ(tcp.TcpType, RtcIceTcpCandidateType::Passive);
    EXPECT_EQ(tcp.RelatedAddress, "192.168.1.2");
    EXPECT_EQ(tcp.RelatedPort, 5000);
    EXPECT_EQ(tcp.UserNameFragment, "abcd");

    for (const char* bad : {"", "candidate:", "candidate:1 1 UDP x", "hello world",
                            "candidate:1 1 UDP 1 127.0.0.1 99999 typ host"}) {
        EXPECT_FALSE(RtcIceCandidate(bad, "", 0).IsWellFormed()) << bad;
    }
}

// Sender callbacks arrive on GStreamer's threads; the test's main loop takes them over.
class Inbox {
  public:
    void Push(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        actions_.push_back(std::move(action));
    }
    void Run() {
        std::deque<std::function<void()>> actions;
        {
            std::lock_guard lock(mutex_);
            actions.swap(actions_);
        }
        for (auto& a : actions) a();
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> actions_;
};

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const Texture2D& texture, int x, int y) {
    const auto data = texture.GetRawTextureData();
    const std::size_t at = (static_cast<std::size_t>(y) * texture.width() + x) * 4;
    return {data[at], data[at + 1], data[at + 2]};
}

void ExpectColourBars(const Texture2D& texture) {
    // 100 % bars, left to right: white, yellow, cyan, green, magenta, red, blue.
    const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    const int y = texture.height() * 3 / 4;  // rows from the bottom: the upper part
    for (int i = 0; i < 7; ++i) {
        const int x = texture.width() * (2 * i + 1) / 14;
        const Rgb seen = PixelAt(texture, x, y);
        EXPECT_NEAR(seen.r, bars[i].r, 48) << "bar " << i;
        EXPECT_NEAR(seen.g, bars[i].g, 48) << "bar " << i;
        EXPECT_NEAR(seen.b, bars[i].b, 48) << "bar " << i;
    }
}

TEST(RtcPeerConnection, ReceivesDecodedRgbaFramesFromAnOffer) {
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([] {
        Inbox inbox;
        RtcConfiguration configuration;
        configuration.stunUrls = {"stun:127.0.0.1:3478"};
        configuration.extraLocalAddresses = {"127.0.0.1"};
        RtcPeerConnection peer(configuration);

        RtcTestSender::Options options;
        options.width = 320;
        options.height = 240;
        options.extraLocalAddresses = {"127.0.0.1"};
        RtcTestSender sender(options);
        sender.OnOffer = [&](const std::string& sdp) {
            inbox.Push([&peer, &sender, sdp] {
                peer.SetRemoteDescription({RtcSdpType::Offer, sdp}, [&](const std::string& e) {
                    EXPECT_EQ(e, "");
                    peer.CreateAnswer([&](const std::string& e2, RtcSessionDescription answer) {
                        EXPECT_EQ(e2, "");
                        EXPECT_NE(answer.sdp.find("recvonly"), std::string::npos);
                        peer.SetLocalDescription(answer,
                                                 [](const std::string& e3) { EXPECT_EQ(e3, ""); });
                        sender.SetRemoteAnswer(answer.sdp);
                    });
                });
            });
        };
        sender.OnIceCandidate = [&](int mline, const std::string& candidate) {
            inbox.Push([&peer, mline, candidate] {
                peer.AddIceCandidate(RtcIceCandidate(candidate, "", mline));
            });
        };
        std::vector<RtcIceCandidate> local;
        std::vector<RtcIceConnectionState> states;
        peer.OnIceCandidate = [&](const RtcIceCandidate& c) {
            local.push_back(c);
            if (c.SdpMLineIndex) sender.AddIceCandidate(*c.SdpMLineIndex, c.Candidate);
        };
        peer.OnIceConnectionChange = [&](RtcIceConnectionState s) { states.push_back(s); };
        std::shared_ptr<RtcVideoTrack> track;
        std::shared_ptr<Texture2D> texture;
        peer.OnTrack = [&](const std::shared_ptr<RtcVideoTrack>& t) {
            track = t;
            t->AddVideoReceivedListener([&](std::shared_ptr<Texture2D> tex) { texture = tex; });
        };
        sender.Start();

        const auto deadline = std::chrono::steady_clock::now() + kNoHang;
        while ((!track || track->framesShown() < 10) &&
               std::chrono::steady_clock::now() < deadline) {
            inbox.Run();
            peer.DispatchEvents();
            peer.UpdateVideo();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(track) << "no track";
        ASSERT_GE(track->framesShown(), 10u);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width(), 320);
        EXPECT_EQ(texture->height(), 240);
        ExpectColourBars(*texture);
        ASSERT_FALSE(local.empty());
        EXPECT_EQ(local.front().Address, "127.0.0.1");
        EXPECT_FALSE(local.front().SdpMid.empty());
        EXPECT_FALSE(local.front().UserNameFragment.empty());
        std::string seen;
        for (auto s : states) seen += std::string(ToString(s)) + " ";
        EXPECT_TRUE(std::find(states.begin(), states.end(), RtcIceConnectionState::Connected) !=
                        states.end() ||
                    std::find(states.begin(), states.end(), RtcIceConnectionState::Completed) !=
                        states.end())
            << seen;

        bool statsDone = false;
        std::vector<InboundRtpStats> inbound;
        peer.GetStats([&](const std::string& e, std::vector<InboundRtpStats> s) {
            EXPECT_EQ(e, "");
            inbound = std::move(s);
            statsDone = true;
        });
        const auto statsDeadline = std::chrono::steady_clock::now() + kNoHang;
        while (!statsDone && std::chrono::steady_clock::now() < statsDeadline) {
            peer.DispatchEvents();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(statsDone);
        ASSERT_FALSE(inbound.empty());
        EXPECT_GT(inbound.front().packetsReceived, 0u);
    });
    ASSERT_EQ(failure, "");
}

TEST(RtcPeerConnection, BadDescriptionsAndCandidatesAreRefusedWithoutHarm) {
    RtcConfiguration configuration;
    configuration.extraLocalAddresses = {"127.0.0.1"};
    RtcPeerConnection peer(configuration);
    std::string error;
    bool done = false;
    peer.SetRemoteDescription({RtcSdpType::Offer, "not sdp"}, [&](const std::string& e) {
        error = e;
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        peer.DispatchEvents();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(done);
    EXPECT_NE(error, "");
    EXPECT_FALSE(peer.AddIceCandidate(RtcIceCandidate("", "0", 0)));
    EXPECT_FALSE(peer.AddIceCandidate(RtcIceCandidate("candidate:x", "0", std::nullopt)));
}

}  // namespace
}  // namespace engine::rtc
