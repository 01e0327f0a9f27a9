/*
 * Drives an RtcPeerConnection through offer and answer, ICE candidates, decoded video, statistics
 * and refused input. For the video tests a RtcTestSender plays the other end: its callbacks only
 * post to an inbox, and the test's thread takes turns at running the inbox, dispatching the peer's
 * events and updating the video. Callbacks that are waited for come out of such a loop, so a test
 * has to keep it turning, and kNoHang bounds the wait. The last tests need no sender: they give a
 * hand-written offer to a fresh peer and compare the format parameters in its answer.
 */
#include "engine/rtc/rtc_peer_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "engine/core/action_queue.hpp"
#include "engine/rtc/rtc_test_sender.hpp"
#include "tests/engine/net/private_network.hpp"

namespace engine::rtc {
namespace {

using namespace std::chrono_literals;
constexpr auto kNoHang = 20s;  // only to end a broken test

TEST(RtcTypes, StunUrlGetsTheStackForm) {
    // Only the missing slashes are put in: a URL that already has them and an empty string come
    // back unchanged.
    EXPECT_EQ(ToStackStunUrl("stun:stun.example.org:19302"), "stun://stun.example.org:19302");
    EXPECT_EQ(ToStackStunUrl("stun://127.0.0.1:3478"), "stun://127.0.0.1:3478");
    EXPECT_EQ(ToStackStunUrl(""), "");
}

TEST(RtcIceCandidate, AttributesAreReadFromTheLine) {
    // The fields go by position: foundation, component, protocol, priority, address and port, then
    // the type after \"typ\". Component 1 is RTP and 2 is RTCP.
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
    // What the line does not mention stays empty and does not become zero or a default type.
    EXPECT_FALSE(host.TcpType.has_value());
    EXPECT_FALSE(host.RelatedPort.has_value());

    // Also covers the \"a=\" prefix of an SDP line, a protocol in lower case, and the named pairs
    // after the type.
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

    // The last line has every field in its place and fails only because port 99999 is above 65535.
    for (const char* bad : {"", "candidate:", "candidate:1 1 UDP x", "hello world",
                            "candidate:1 1 UDP 1 127.0.0.1 99999 typ host"}) {
        EXPECT_FALSE(RtcIceCandidate(bad, "", 0).IsWellFormed()) << bad;
    }
}

// Sender callbacks arrive on GStreamer's threads; the test's main loop takes them over.
using Inbox = engine::ActionQueue;

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const Texture2D& texture, int x, int y) {
    const auto data = texture.GetRawTextureData();
    // Four bytes a pixel, row after row, with the alpha byte left out of the result. In a texture
    // 320 wide, pixel (2, 1) starts at byte (320 + 2) * 4 = 1288. There is no range check, so x
    // and y must lie inside the texture.
    const std::size_t at = (static_cast<std::size_t>(y) * texture.width() + x) * 4;
    return {data[at], data[at + 1], data[at + 2]};
}

void ExpectColourBars(const Texture2D& texture) {
    // 100 % bars, left to right: white, yellow, cyan, green, magenta, red, blue.
    const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    const int y = texture.height() * 3 / 4;  // rows from the bottom: the upper part
    for (int i = 0; i < 7; ++i) {
        // The middle of bar i, counted in fourteenths of the width: for 320 pixels the first bar
        // is read at x = 22 and the last at 297. Keeping away from the edges matters because lossy
        // video blurs the colours there.
        const int x = texture.width() * (2 * i + 1) / 14;
        const Rgb seen = PixelAt(texture, x, y);
        // The wide margin allows for lossy coding and colour conversion, while a wrong bar is off
        // by 255 in at least one channel.
        EXPECT_NEAR(seen.r, bars[i].r, 48) << "bar " << i;
        EXPECT_NEAR(seen.g, bars[i].g, 48) << "bar " << i;
        EXPECT_NEAR(seen.b, bars[i].b, 48) << "bar " << i;
    }
}

// A sender and a receiving peer wired back to back on loopback, negotiated as the robot and
// the app do: the sender offers, the peer answers, candidates cross over the inbox.
struct LoopbackCall {
    // The callbacks capture this, so a LoopbackCall must stay where it was built.
    explicit LoopbackCall(RtcTestSender::Options options)
        : peer(Configuration()), sender(WithLoopback(std::move(options))) {
        sender.OnOffer = [this](const std::string& sdp) {
            // The text is captured by value because the lambda runs later, when the string behind
            // the callback's reference may be gone.
            inbox.Post([this, sdp] {
                offer = sdp;
                // Each step starts in the callback of the one before: the answer can be made only
                // once the offer is set. The answer must say recvonly, as this end sends no video.
                peer.SetRemoteDescription({RtcSdpType::Offer, sdp}, [this](const std::string& e) {
                    EXPECT_EQ(e, "");
                    peer.CreateAnswer([this](const std::string& e2, RtcSessionDescription answer) {
                        EXPECT_EQ(e2, "");
                        EXPECT_NE(answer.sdp.find("recvonly"), std::string::npos);
                        // Setting the local description is asked for first, but the sender gets
                        // the answer without waiting for that to be confirmed.
                        peer.SetLocalDescription(answer,
                                                 [](const std::string& e3) { EXPECT_EQ(e3, ""); });
                        sender.SetRemoteAnswer(answer.sdp);
                    });
                });
            });
        };
        sender.OnIceCandidate = [this](int mline, const std::string& candidate) {
            inbox.Post([this, mline, candidate] {
                // The sender names the media section by its index alone, so the mid is left empty.
                peer.AddIceCandidate(RtcIceCandidate(candidate, "", mline));
            });
        };
        peer.OnIceCandidate = [this](const RtcIceCandidate& c) {
            local.push_back(c);
            // The sender needs an index, so a candidate without one is only recorded. Peer
            // callbacks go straight to the sender, without the inbox.
            if (c.SdpMLineIndex) sender.AddIceCandidate(*c.SdpMLineIndex, c.Candidate);
        };
        peer.OnIceConnectionChange = [this](RtcIceConnectionState s) { states.push_back(s); };
        peer.OnTrack = [this](const std::shared_ptr<RtcVideoTrack>& t) {
            track = t;
            t->AddVideoReceivedListener([this](std::shared_ptr<Texture2D> tex) { texture = tex; });
        };
    }

    static RtcConfiguration Configuration() {
        RtcConfiguration configuration;
        configuration.stunUrls = {"stun:127.0.0.1:3478"};
        configuration.extraLocalAddresses = {"127.0.0.1"};
        return configuration;
    }
    static RtcTestSender::Options WithLoopback(RtcTestSender::Options options) {
        // Replaces just the address list; size, codec and loss stay as the test chose them.
        options.extraLocalAddresses = {"127.0.0.1"};
        return options;
    }

    // Runs the main thread's side until `frames` frames were shown (bounded by kNoHang).
    bool RunUntilShown(std::uint64_t frames) {
        const auto deadline = std::chrono::steady_clock::now() + kNoHang;
        while ((!track || track->framesShown() < frames) &&
               std::chrono::steady_clock::now() < deadline) {
            // The inbox goes first, so that an offer or candidate that has just come in reaches
            // the peer before its events are dispatched and its video updated in the same pass.
            inbox.RunAll();
            peer.DispatchEvents();
            peer.UpdateVideo();
            std::this_thread::sleep_for(5ms);
        }
        // Asked again instead of assumed, so that a frame shown in the last pass before the
        // deadline still counts. Without a track the result is false.
        return track && track->framesShown() >= frames;
    }

    // Declared first and so destroyed last: the sender posts here from its own threads and must be
    // gone before the inbox is.
    Inbox inbox;
    RtcPeerConnection peer;
    RtcTestSender sender;
    std::string offer;
    std::vector<RtcIceCandidate> local;
    std::vector<RtcIceConnectionState> states;
    std::shared_ptr<RtcVideoTrack> track;
    std::shared_ptr<Texture2D> texture;
};

TEST(RtcPeerConnection, ReceivesDecodedRgbaFramesFromAnOffer) {
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([] {
        RtcTestSender::Options options;
        options.width = 320;
        options.height = 240;
        LoopbackCall call(options);
        call.sender.Start();
        ASSERT_TRUE(call.RunUntilShown(10)) << "no video";
        ASSERT_TRUE(call.texture);
        EXPECT_EQ(call.texture->width(), 320);
        EXPECT_EQ(call.texture->height(), 240);
        ExpectColourBars(*call.texture);
        ASSERT_FALSE(call.local.empty());
        EXPECT_EQ(call.local.front().Address, "127.0.0.1");
        EXPECT_FALSE(call.local.front().SdpMid.empty());
        EXPECT_FALSE(call.local.front().UserNameFragment.empty());
        const auto& states = call.states;
        std::string seen;
        for (auto s : states) seen += std::string(ToString(s)) + " ";
        // Either state will do, since ICE may move on from connected to completed. The list of
        // states seen is printed on failure.
        EXPECT_TRUE(std::find(states.begin(), states.end(), RtcIceConnectionState::Connected) !=
                        states.end() ||
                    std::find(states.begin(), states.end(), RtcIceConnectionState::Completed) !=
                        states.end())
            << seen;

        bool statsDone = false;
        std::vector<InboundRtpStats> inbound;
        // The result comes through the callback while events are dispatched, so the loop below has
        // to keep dispatching until it is there.
        call.peer.GetStats([&](const std::string& e, std::vector<InboundRtpStats> s) {
            EXPECT_EQ(e, "");
            inbound = std::move(s);
            statsDone = true;
        });
        const auto statsDeadline = std::chrono::steady_clock::now() + kNoHang;
        while (!statsDone && std::chrono::steady_clock::now() < statsDeadline) {
            call.peer.DispatchEvents();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(statsDone);
        // Must be an ASSERT: front() on an empty vector is undefined.
        ASSERT_FALSE(inbound.empty());
        EXPECT_GT(inbound.front().packetsReceived, 0u);
    });
    // An ASSERT inside the lambda leaves only the lambda. The outcome of the run is the returned
    // text, which is empty on success, so it has to be checked here.
    ASSERT_EQ(failure, "");
}

// A lossy link: lost packets are asked for (NACK) and sent again, and the start's steps are
// recorded in their order.
TEST(RtcPeerConnection, LostPacketsAreAskedForAgainAndTheStartIsTimed) {
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([] {
        RtcTestSender::Options options;
        options.width = 320;
        options.height = 240;
        // About one packet in five is lost, so the 60 frames awaited below cannot come through
        // without losses, in practice, and the counters have something to show.
        options.dropProbability = 0.2;
        LoopbackCall call(options);
        call.sender.Start();
        ASSERT_TRUE(call.RunUntilShown(60)) << "no video";
        EXPECT_NE(call.offer.find(" rtx/90000"), std::string::npos) << "retransmission offered";
        EXPECT_GT(call.sender.packetsDropped(), 0u);
        EXPECT_GT(call.sender.retransmissionsSent(), 0u) << "no NACK reached the sender";

        const RtcStartTimeline t = call.peer.startTimeline();
        const RtcStartTimeline::TimePoint steps[] = {t.remoteDescriptionSet, t.answerCreated,
                                                     t.iceConnected,         t.dtlsConnected,
                                                     t.firstRtpPacket,       t.firstDecodedFrame};
        // A default time point means that the step was never recorded. Equal times are allowed,
        // since two steps may fall on the same clock reading.
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            EXPECT_NE(steps[i], RtcStartTimeline::TimePoint{}) << "step " << i;
            if (i > 0) {
                EXPECT_LE(steps[i - 1], steps[i]) << "step " << i;
            }
        }
    });
    ASSERT_EQ(failure, "");
}

TEST(RtcPeerConnection, EachCodecAndSizeArrivesAsColourBarsOfThatSize) {
    using Codec = RtcTestSender::Codec;
    struct Case {
        Codec codec;
        int width, height;
    };
    const Case cases[] = {{Codec::VP8, 640, 480},
                          {Codec::VP8, 1280, 720},
                          {Codec::H264, 640, 480},
                          {Codec::H264, 1280, 720}};
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << RtcTestSender::ToString(c.codec) << " " << c.width << "x" << c.height);
            RtcTestSender::Options options;
            options.codec = c.codec;
            options.width = c.width;
            options.height = c.height;
            options.stampTime = true;
            LoopbackCall call(options);
            // Read before Start(), so that no frame can carry an earlier stamp.
            const std::uint32_t before = RtcTestSender::StampClockMs();
            call.sender.Start();
            // The encoder's first frames at the start of its rate control can be coarse on a
            // loaded machine; the colours are checked once the stream has settled.
            if (!call.RunUntilShown(15)) {
                // Recorded without leaving the lambda, so that the remaining codecs and sizes are
                // still tried.
                ADD_FAILURE() << "no video";
                continue;
            }
            EXPECT_NE(call.offer.find(c.codec == Codec::VP8 ? "VP8/90000" : "H264/90000"),
                      std::string::npos);
            ASSERT_TRUE(call.texture);
            EXPECT_EQ(call.texture->width(), c.width);
            EXPECT_EQ(call.texture->height(), c.height);
            ExpectColourBars(*call.texture);
            // The stamp drawn at capture reads back as a time between the start and now.
            const auto stamp =
                RtcTestSender::ReadTimeStamp(call.texture->GetRawTextureData(), c.width, c.height);
            ASSERT_TRUE(stamp.has_value());
            const std::uint32_t now = RtcTestSender::StampClockMs();
            // Ages are compared instead of clock values, because a 32-bit count of milliseconds
            // wraps after about 49.7 days. With before at 1000, the stamp at 1200 and now at 1500,
            // the ages are 300 and 500.
            EXPECT_LE(RtcTestSender::StampAge(*stamp, now), RtcTestSender::StampAge(before, now));
        }
    });
    ASSERT_EQ(failure, "");
}

TEST(RtcPeerConnection, BadDescriptionsAndCandidatesAreRefusedWithoutHarm) {
    RtcConfiguration configuration;
    configuration.extraLocalAddresses = {"127.0.0.1"};
    RtcPeerConnection peer(configuration);
    std::string error;
    // Kept apart from the error text, so that a callback with an empty error is told from no
    // callback at all.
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
    // Refusal is the return value here, so no events need dispatching. One candidate is empty; the
    // other is malformed and has no index either.
    EXPECT_FALSE(peer.AddIceCandidate(RtcIceCandidate("", "0", 0)));
    EXPECT_FALSE(peer.AddIceCandidate(RtcIceCandidate("candidate:x", "0", std::nullopt)));
}

}  // namespace
}  // namespace engine::rtc

namespace engine::rtc {
namespace {

// A video offer of the given payload types: "<pt> <codec> [<fmtp>]".
std::string VideoOffer(const std::vector<std::tuple<int, std::string, std::string>>& formats) {
    std::string pts;
    std::string lines;
    for (const auto& [pt, codec, fmtp] : formats) {
        // The leading space lets the list follow directly on the protocol name in the m= line. VP8
        // as 96 and rtx as 97 give \" 96 97\", in the order offered.
        pts += " " + std::to_string(pt);
        lines += "a=rtpmap:" + std::to_string(pt) + " " + codec + "/90000\r\n";
        // A format without parameters gets no fmtp line at all, as for VP8 below.
        if (!fmtp.empty()) lines += "a=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n";
    }
    return "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "a=group:BUNDLE video0\r\nm=video 9 UDP/TLS/RTP/SAVPF" +
           pts +
           "\r\nc=IN IP4 0.0.0.0\r\na=mid:video0\r\na=sendonly\r\na=rtcp-mux\r\n"
           "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
           "a=fingerprint:sha-256 "
           "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
           "CC:DD:EE:FF\r\na=setup:actpass\r\n" +
           lines;
}

std::string AnswerTo(const std::string& offer) {
    RtcConfiguration configuration;
    configuration.extraLocalAddresses = {"127.0.0.1"};
    RtcPeerConnection peer(configuration);
    std::optional<std::string> answer;
    peer.SetRemoteDescription({RtcSdpType::Offer, offer}, [&](const std::string& e) {
        EXPECT_EQ(e, "");
        // Only the text of the created answer is wanted, so it is never set as the local
        // description.
        peer.CreateAnswer([&](const std::string& e2, RtcSessionDescription created) {
            EXPECT_EQ(e2, "");
            answer = created.sdp;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + kNoHang;
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        peer.DispatchEvents();
        std::this_thread::sleep_for(1ms);
    }
    // Empty if no answer came in time; the test checks for that before it compares lines.
    return answer.value_or("");
}

// The answer's fmtp lines, in order.
std::vector<std::string> FmtpLines(const std::string& sdp) {
    std::vector<std::string> lines;
    // The search resumes one character past the last hit so as not to find it again. Each entry
    // ends before its line break, or at the end of the text if there is none.
    for (std::size_t at = sdp.find("a=fmtp:"); at != std::string::npos;
         at = sdp.find("a=fmtp:", at + 1))
        lines.push_back(sdp.substr(at, sdp.find("\r\n", at) - at));
    return lines;
}

// The H.264 format answered names the profile and level of the offer's entry; other formats
// are answered as the stack makes them.
TEST(RtcPeerConnection, AnsweredH264FormatNamesTheOfferedProfileLevel) {
    using Formats = std::vector<std::tuple<int, std::string, std::string>>;
    // Ends at the equals sign, so that a case only appends its six hex digits.
    const std::string browser = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=";
    struct Case {
        const char* name;
        Formats offer;
        std::vector<std::string> fmtp;  // of the answer
    };
    // With two H.264 entries only the first, 125, is answered, with its own profile and not that
    // of 102. When the offer names no profile, none is made up. The parameters come back in
    // another order than offered, so the expected text follows the answer's order.
    const Case cases[] = {
        {"baseline 3.1",
         {{102, "H264", browser + "42e01f"}, {103, "rtx", "apt=102"}},
         {"a=fmtp:102 packetization-mode=1;level-asymmetry-allowed=1;profile-level-id=42e01f",
          "a=fmtp:103 apt=102"}},
        {"high 1.2",
         {{127, "H264", browser + "640c1f"}},
         {"a=fmtp:127 packetization-mode=1;level-asymmetry-allowed=1;profile-level-id=640c1f"}},
        {"two entries: the one answered",
         {{125, "H264", browser + "640c1f"}, {102, "H264", browser + "42e01f"}},
         {"a=fmtp:125 packetization-mode=1;level-asymmetry-allowed=1;profile-level-id=640c1f"}},
        {"no profile-level-id offered",
         {{102, "H264", "packetization-mode=1"}},
         {"a=fmtp:102 packetization-mode=1"}},
        {"VP8", {{96, "VP8", ""}, {97, "rtx", "apt=96"}}, {"a=fmtp:97 apt=96"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = AnswerTo(VideoOffer(c.offer));
        ASSERT_NE(answer, "");
        // Whole lists are compared, so an extra, missing or reordered fmtp line fails as well.
        EXPECT_EQ(FmtpLines(answer), c.fmtp) << answer;
    }
}

}  // namespace
}  // namespace engine::rtc
