#include "camera/web_rtc_camer_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "camera/multi_port_udp_listener.hpp"
#include "camera/shared_data_manager.hpp"
#include "camera_test_support.hpp"
#include "engine/core/test_world.hpp"
#include "engine/core/world.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "robot-sim/camera_robot.hpp"
#include "robot-sim/camera_signaling_server.hpp"
#include "tests/engine/net/private_network.hpp"

namespace teleop {
namespace {

using engine::LogLevel;
using engine::xr::ControllerHand;
using robot_sim::CameraSignalingServer;
using namespace std::chrono_literals;

struct Scene {
    engine::Renderer* quad = nullptr;
    WebRTCCamerView* view = nullptr;
};

Scene BuildView(engine::World& world, engine::xr::ControllerInput* controllers,
                bool loopbackByHand = true) {
    Scene scene;
    auto& quadObject = world.CreateObject("VideoQuad");
    scene.quad = &quadObject.AddComponent<engine::Renderer>();
    scene.quad->setMaterial(std::make_shared<engine::Material>(nullptr));
    auto& viewObject = world.CreateObject("CameraView");
    scene.view = &viewObject.AddComponent<WebRTCCamerView>();
    scene.view->videoRenderer = engine::Ref<engine::Renderer>(scene.quad);
    scene.view->controllers = controllers;
    scene.view->stunServerUrl = "stun:127.0.0.1:3478";
    if (loopbackByHand) scene.view->extraLocalAddresses = {"127.0.0.1"};
    return scene;
}

TEST(WebRTCCamerView, SticksNudgeTheQuadPastHalfWayOnly) {
    struct Case {
        glm::vec2 left, right;
        glm::vec3 moved;  // per frame
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.5f, -0.5f}, {0, 0, 0}},      {{0.0f, 0.0f}, {0.51f, 0.0f}, {0.01f, 0, 0}},
        {{0.0f, 0.0f}, {0.0f, -0.9f}, {0, 0, -0.01f}}, {{0.0f, 0.6f}, {0.0f, 0.0f}, {0, 0.01f, 0}},
        {{1.0f, 0.0f}, {0.0f, 0.0f}, {0, 0, 0}},  // left x is not read
    };
    for (const auto& c : cases) {
        engine::TestWorld world;
        engine::xr::sim::SimControllers controllers(engine::xr::sim::SimControllers::Motion::Still);
        controllers.SetThumbstick(ControllerHand::Left, c.left);
        controllers.SetThumbstick(ControllerHand::Right, c.right);
        Scene scene = BuildView(world.world(), &controllers);
        world.RunFrames(3);
        const glm::vec3 p = scene.quad->transform().localPosition();
        EXPECT_NEAR(p.x, 3 * c.moved.x, 1e-5f);
        EXPECT_NEAR(p.y, 3 * c.moved.y, 1e-5f);
        EXPECT_NEAR(p.z, 3 * c.moved.z, 1e-5f);
        EXPECT_FALSE(scene.quad->enabled()) << "switched off at start, no address";
    }
    // Unreadable sticks and no controllers count as (0, 0).
    engine::TestWorld world;
    engine::xr::sim::SimControllers controllers(engine::xr::sim::SimControllers::Motion::Still);
    controllers.SetThumbstick(ControllerHand::Right, {1.0f, 1.0f});
    controllers.SetThumbstickReadable(ControllerHand::Right, false);
    Scene scene = BuildView(world.world(), &controllers);
    world.RunFrames(2);
    EXPECT_EQ(scene.quad->transform().localPosition(), glm::vec3(0.0f));
}

TEST(WebRTCCamerView, StartsOnceAndCameraRatioSwitchesTheQuadOn) {
    engine::TestWorld world;
    engine::LogCapture log;
    LaunchSharedDataManager();
    Scene scene = BuildView(world.world(), nullptr);
    SharedDataManager& holder = *SharedDataManager::Instance();
    world.Frame();
    // Nothing listens on port 1: the connect fails, and is never tried again.
    holder.SetWebRtcSignalingUrl("ws://127.0.0.1:1/x");
    world.Frame();
    EXPECT_TRUE(scene.view->isWebRTCInitialized);
    EXPECT_FALSE(scene.quad->enabled()) << "size 0 x 0 gives the ratio 0";
    ASSERT_TRUE(testing::WaitFor([&] {
        world.Frame();
        return log.Count(LogLevel::Error, "[WebRTC] Failed to connect to signaling server") > 0;
    }));
    holder.SetWebRtcSignalingUrl("ws://127.0.0.2:1/other");
    world.RunFrames(5);
    EXPECT_EQ(log.Count("[WebRTC] Failed to connect to signaling server"), 1u);
    EXPECT_FALSE(log.Contains("127.0.0.2"));
    EXPECT_FALSE(scene.view->peerConnection) << "no connect, no peer connection";

    holder.set_camera_info_width(1280);
    holder.set_camera_info_height(720);
    world.Frame();
    EXPECT_TRUE(scene.quad->enabled());
    EXPECT_FLOAT_EQ(scene.view->targetWidthToHeightRatio, 1280.0f / 720.0f);
    scene.quad->setEnabled(false);
    world.RunFrames(2);
    EXPECT_FALSE(scene.quad->enabled()) << "the same size again does nothing";
}

TEST(WebRTCCamerView, AddressThatIsNotAUrlEndsTheStartWithItsErrorLine) {
    CameraSignalingServer server;
    // A path far over the server's header limit: the handshake is refused.
    const std::string huge =
        "ws://127.0.0.1:" + std::to_string(server.port()) + "/" + std::string(60000, 'a');
    for (const std::string& bad :
         {std::string("not a url"), std::string("ws://"), std::string("http://127.0.0.1/x"),
          std::string("ws://127.0.0.1:99999/x"), std::string("ws://127.0.0.1:0"),
          std::string("ws://[::1"), huge}) {
        SCOPED_TRACE(bad.substr(0, 40));
        engine::TestWorld world;
        engine::LogCapture log;
        LaunchSharedDataManager();
        Scene scene = BuildView(world.world(), nullptr);
        SharedDataManager::Instance()->SetWebRtcSignalingUrl(bad);
        ASSERT_TRUE(testing::WaitFor([&] {
            world.Frame();
            return log.Count(LogLevel::Error, "[WebRTC] Failed to connect to signaling server") > 0;
        }));
        world.RunFrames(3);
        EXPECT_EQ(log.Count(LogLevel::Error, ""), 1u);
        EXPECT_LE(log.Texts(LogLevel::Error).front().size(), 800u);
        EXPECT_TRUE(scene.view->isWebRTCInitialized);
        EXPECT_FALSE(scene.view->peerConnection);
        EXPECT_FALSE(log.Contains("[WebRTC] Connected to signaling server"));
    }
}

TEST(WebRTCCamerView, CandidateRecordHasFourteenMembersInOrder) {
    const engine::rtc::RtcIceCandidate candidate(
        "candidate:3 1 UDP 2015363327 127.0.0.1 45678 typ host", "video0", 0);
    const std::string json = WebRTCCamerView::ConvertIceCandidateToData(candidate).ToJson();
    EXPECT_EQ(json, R"({"candidate":"candidate:3 1 UDP 2015363327 127.0.0.1 45678 typ host",)"
                    R"("sdpMid":"video0","sdpMLineIndex":0,"foundation":"3","component":"Rtp",)"
                    R"("priority":2015363327,"address":"127.0.0.1","protocol":"Udp","port":45678,)"
                    R"("type":"Host","tcpType":"","relatedAddress":"","relatedPort":null,)"
                    R"("userNameFragment":""})");
}

// The loopback addresses the ICE agent gathers on, by the signaling host.
TEST(WebRTCCamerView, GathersOnTheLoopbackOfASignalingAddressOnThisMachine) {
    using Addresses = std::vector<std::string>;
    const Addresses v4{"127.0.0.1"}, v6{"::1"}, both{"127.0.0.1", "::1"}, none{};
    struct Case {
        const char* url;
        Addresses addresses;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:8080/signal", v4},
        {"ws://127.0.0.2", v4},
        {"WS://127.255.0.9:1/x?y", v4},
        {"ws://localhost:9000/", both},
        {"ws://LocalHost", both},
        {"ws://[::1]:9000/x", v6},
        {"ws://[::1]", v6},
        {"ws://[0:0:0:0:0:0:0:1]:9000", v6},
        // A LAN robot, or anything that only looks like loopback.
        {"ws://192.168.1.20:8080/signal", none},
        {"ws://10.0.0.127:80", none},
        {"ws://128.0.0.1", none},
        {"ws://127.0.0.1.example.com/x", none},
        {"ws://localhost.example.com", none},
        {"ws://evil@127.0.0.1/", none},
        {"ws://[::2]:1", none},
        {"ws://[::1", none},
        {"ws://::1", none},
        {"ws://", none},
        {"http://127.0.0.1/", none},
        {"", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebRTCCamerView::LoopbackIceAddresses(c.url), c.addresses) << c.url;
}

constexpr const char* kOfferHead =
    "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

// A valid offer of one audio stream (m-line 0).
std::string AudioOffer() {
    return std::string(kOfferHead) +
           "a=group:BUNDLE audio0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n"
           "a=mid:audio0\r\na=sendonly\r\na=rtcp-mux\r\na=ice-ufrag:abcd\r\n"
           "a=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
           "a=fingerprint:sha-256 "
           "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:"
           "DD:EE:FF\r\na=setup:actpass\r\na=rtpmap:111 OPUS/48000/2\r\n";
}

// The view on the manual clock against a signaling server of the test's own. Network work
// goes on in real time while the clock stands; the view's waits pass only as the test moves
// the clock.
struct ManualClockView {
    engine::TestWorld world;
    engine::LogCapture log;
    CameraSignalingServer server;
    Scene scene;

    explicit ManualClockView(bool withMaterial = true) {
        LaunchSharedDataManager();
        scene = BuildView(world.world(), nullptr);
        if (!withMaterial) scene.quad->setMaterial(nullptr);
    }
    ~ManualClockView() { SharedDataManager::Instance()->ResetData(); }
    void Start() {
        SharedDataManager::Instance()->SetWebRtcSignalingUrl(
            "ws://127.0.0.1:" + std::to_string(server.port()) + "/signal");
        Settle([&] { return server.helloReceived(); });
    }
    // Frames with the clock standing until `done` (or a real-time limit).
    bool Settle(const std::function<bool()>& done) {
        return testing::WaitFor([&] {
            world.Frame(0.0);
            return done();
        });
    }
    // Frames with the clock standing for a short real time: what the network has on its way
    // arrives.
    void Settle() {
        const auto end = std::chrono::steady_clock::now() + 20ms;
        while (std::chrono::steady_clock::now() < end) {
            world.Frame(0.0);
            std::this_thread::sleep_for(1ms);
        }
    }
    static constexpr double kStep = 0.05;
    // Moves the clock in steps to `until`, letting the network settle after each; `seen` is
    // called after each step with the steps taken so far and may end the run early. The steps
    // are counted whole: a sum of 0.05 s steps misses 4.0 by rounding.
    void RunClockTo(double until, const std::function<bool(int)>& seen = {}, double step = kStep) {
        const long steps = std::lround((until - world.clock().Now()) / step);
        for (int taken = 1; taken <= steps; ++taken) {
            world.Frame(step);
            Settle();
            if (seen && seen(taken)) return;
        }
    }
    bool AnswerSent() const {
        for (const auto& m : server.Messages())
            if (m.data.rfind(R"({"type":2,)", 0) == 0) return true;
        return false;
    }
};

TEST(WebRTCCamerView, EachSignalingMessageWaitsOneSecondAndTheyAreHandledOneAtATime) {
    const std::string candidate =
        R"({"candidate":"candidate:1 1 UDP 2015363327 127.0.0.1 9 typ host","sdpMid":"audio0",)"
        R"("sdpMLineIndex":0})";
    engine::json::OrderedJson offer;
    offer["type"] = "offer";
    offer["sdp"] = AudioOffer();
    struct Case {
        const char* name;
        std::vector<std::string> texts;  // "" stands for a binary frame
        int errorNoSoonerThan;           // clock steps of 0.05 s after the texts were sent
        int errorBefore;                 // upper bound on the clock: only the waits count
        bool answer;
    };
    const Case cases[] = {
        // Four waits (the offer's, three candidates'), one after the other; the malformed
        // text fails as it is read, before its own wait.
        {"offer, three candidates, a malformed text",
         {engine::json::Dump(offer), candidate, candidate, candidate, "not json"},
         80,
         std::numeric_limits<int>::max(),
         true},
        // The binary frame adds no wait: only the empty object's.
        {"binary frame, empty object, malformed text", {"", "{}", "not json"}, 20, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClockView f;
        f.Start();
        ASSERT_TRUE(f.server.helloReceived());
        const double sentAt = f.world.clock().Now();
        for (const auto& text : c.texts) {
            if (text.empty())
                f.server.SendBinary("\x01\x02");
            else
                f.server.SendText(text);
        }
        f.Settle();
        EXPECT_FALSE(f.AnswerSent()) << "no wait before the answer";
        int answerAt = -1;  // clock steps after the texts were sent
        int errorAt = -1;
        // A loaded machine delays the handling in clock time, never hastens it: run until
        // the error shows, with room to spare.
        f.RunClockTo(sentAt + c.errorNoSoonerThan * ManualClockView::kStep + 30.0, [&](int taken) {
            if (answerAt < 0 && f.AnswerSent()) answerAt = taken;
            if (errorAt < 0 && f.log.Contains("[WebRTC] Error handling signaling message"))
                errorAt = taken;
            return errorAt >= 0;
        });
        ASSERT_GE(errorAt, 0) << "the malformed text was never handled";
        EXPECT_GE(errorAt, c.errorNoSoonerThan);
        EXPECT_LT(errorAt, c.errorBefore);
        if (c.answer) {
            ASSERT_GE(answerAt, 0) << "no answer";
            EXPECT_GE(answerAt, 20);
            EXPECT_LT(answerAt, errorAt) << "handled in order";
        }
        EXPECT_EQ(f.log.Count(LogLevel::Error, ""), 1u);
    }
}

// After the wait, the answer routine's three steps each complete on the stack's threads and reach
// the view in a later frame; the answer then leaves in the frame the last of them arrives, not
// a frame after it.
TEST(WebRTCCamerView, AnswerLeavesInTheFrameItsLastStepArrives) {
    engine::json::OrderedJson offer;
    offer["type"] = "offer";
    offer["sdp"] = AudioOffer();
    {
        // The process's first description set makes its DTLS key: not part of the count.
        engine::rtc::RtcPeerConnection first(engine::rtc::RtcConfiguration{});
        bool set = false;
        first.SetRemoteDescription({engine::rtc::RtcSdpType::Offer, AudioOffer()},
                                   [&](const std::string&) { set = true; });
        ASSERT_TRUE(testing::WaitFor([&] {
            first.DispatchEvents();
            return set;
        }));
    }
    ManualClockView f;
    f.Start();
    ASSERT_TRUE(f.server.helloReceived());
    f.server.SendText(engine::json::Dump(offer));
    for (int i = 0; i < 10; ++i) f.Settle();  // the offer is read and its wait starts
    ASSERT_FALSE(f.AnswerSent());
    f.world.Frame(1.0);  // the wait ends in this frame and the remote description is set
    int frames = 0;
    // Real time between frames lets every step complete before the next frame looks.
    for (;;) {
        std::this_thread::sleep_for(150ms);
        if (f.AnswerSent() || frames == 6) break;
        f.world.Frame(0.0);
        ++frames;
    }
    ASSERT_TRUE(f.AnswerSent());
    EXPECT_EQ(frames, 3) << "set remote, create answer, set local: one frame each";
}

TEST(WebRTCCamerView, FailuresOfTheStartTheVideoAndTheStatistics) {
    {
        SCOPED_TRACE("hello send fails: the start ends, the peer connection stays");
        ManualClockView f;
        f.server.ResetAfterHandshake(true);
        SharedDataManager::Instance()->SetWebRtcSignalingUrl(
            "ws://127.0.0.1:" + std::to_string(f.server.port()) + "/signal");
        f.world.Frame(0.0);
        // The reset is in before the view's continuation runs and sends.
        ASSERT_TRUE(testing::WaitFor([&] { return f.server.connections() > 0; }));
        std::this_thread::sleep_for(50ms);  // for the reset to land, not for the view
        ASSERT_TRUE(f.Settle([&] { return f.log.Contains("[WebRTC] Failed to send the hello"); }));
        EXPECT_TRUE(f.scene.view->peerConnection);
        // No receive loop, no statistics routine: nothing more is logged.
        f.RunClockTo(12.0, {}, 0.5);
        EXPECT_EQ(f.log.Count(LogLevel::Error, ""), 1u);
        EXPECT_FALSE(f.log.Contains("[WebRTC] WebSocket"));
        EXPECT_FALSE(f.log.Contains("stats"));
    }
    {
        SCOPED_TRACE("a quad without material: the error line, and the next texture event works");
        ManualClockView f(false);
        f.Start();
        ASSERT_TRUE(f.scene.view->receiveStream);
        auto track = std::make_shared<engine::rtc::RtcVideoTrack>("video9");
        f.scene.view->receiveStream->AddTrack(track);
        const auto deliver = [&](int width, int height) {
            {
                std::lock_guard lock(track->slot()->mutex);
                track->slot()->width = width;
                track->slot()->height = height;
                track->slot()->rgba.assign(static_cast<std::size_t>(width * height * 4), 200);
                ++track->slot()->sequence;
            }
            track->UpdateTexture();  // a new size raises the texture event
        };
        deliver(16, 8);
        EXPECT_EQ(f.log.Count(LogLevel::Error, "[WebRTC] OnVideoFrameReceived error: "), 1u);
        EXPECT_FALSE(f.scene.quad->enabled());
        f.scene.quad->setMaterial(std::make_shared<engine::Material>(nullptr));
        deliver(32, 16);
        EXPECT_EQ(f.log.Count(LogLevel::Error, ""), 1u);
        ASSERT_TRUE(f.scene.quad->material()->mainTexture());
        EXPECT_EQ(f.scene.quad->material()->mainTexture()->width(), 32);
        EXPECT_TRUE(f.scene.quad->enabled());
    }
    {
        SCOPED_TRACE("a failed statistics query ends the routine, the rest goes on");
        ManualClockView f;
        f.Start();
        f.RunClockTo(1.0);  // the first query has been answered
        ASSERT_TRUE(f.scene.view->peerConnection);
        f.scene.view->peerConnection->Close();
        f.RunClockTo(7.0, {}, 0.25);
        EXPECT_EQ(f.log.Count(LogLevel::Error, "[WebRTC] Failed to get stats: "), 1u);
        f.RunClockTo(30.0, {}, 0.5);
        EXPECT_EQ(f.log.Count(LogLevel::Error, ""), 1u) << "no second query";
        // The signaling goes on: an offer is still answered.
        engine::json::OrderedJson offer;
        offer["type"] = "offer";
        offer["sdp"] = AudioOffer();
        f.server.SendText(engine::json::Dump(offer));
        f.RunClockTo(32.0, {}, 0.25);
        EXPECT_TRUE(f.AnswerSent());
    }
}

// A real-time world: the view's 1 s waits pass on the steady clock.
struct LiveWorld {
    engine::World world;
    void RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            world.Step();
            std::this_thread::sleep_for(4ms);
        }
    }
};

// A view in a real-time world, connected to a signaling server that has its hello.
struct LiveSignaling {
    LiveWorld live;
    engine::LogCapture log;
    CameraSignalingServer server;
    Scene scene;

    LiveSignaling() {
        LaunchSharedDataManager();
        scene = BuildView(live.world, nullptr);
        SharedDataManager::Instance()->SetWebRtcSignalingUrl("ws://127.0.0.1:" +
                                                             std::to_string(server.port()));
        live.RunUntil([&] { return server.helloReceived(); });
    }
    ~LiveSignaling() {
        live.world.DestroyImmediate(scene.view->gameObject());
        SharedDataManager::Instance()->ResetData();
    }
};

// A message comes in pieces of the receive buffer's size; they are joined up to the bound, and
// a longer message ends the signaling with one line and a closed connection.
TEST(WebRTCCamerView, SignalingMessagesAreJoinedUpToTheBound) {
    constexpr std::size_t bound = WebRTCCamerView::kMaxSignalingMessageBytes;
    // An offer with an unknown member that pads its text to `size` bytes.
    const auto offerOfSize = [](std::size_t size) {
        engine::json::OrderedJson offer;
        offer["type"] = "offer";
        offer["sdp"] = AudioOffer();
        offer["pad"] = "";
        const std::size_t bare = engine::json::Dump(offer).size();
        offer["pad"] = std::string(size - bare, 'p');
        std::string text = engine::json::Dump(offer);
        EXPECT_EQ(text.size(), size);
        return text;
    };
    struct Case {
        const char* name;
        std::size_t size;
        bool answered;
    };
    const Case cases[] = {
        {"two pieces", 12 * 1024, true},
        {"exactly the bound", bound, true},
        {"one byte past the bound", bound + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSignaling call;
        auto& [live, log, server, scene] = call;
        ASSERT_TRUE(server.helloReceived());
        server.SendText(offerOfSize(c.size));
        const auto answered = [&] {
            for (const auto& m : server.Messages())
                if (m.data.rfind(R"({"type":2,"sdp":"v=0)", 0) == 0) return true;
            return false;
        };
        if (c.answered) {
            live.RunUntil(answered);
            EXPECT_TRUE(answered());
            EXPECT_EQ(log.Count(LogLevel::Error, ""), 0u);
            EXPECT_FALSE(scene.view->signalingEnded);
            // The loop goes on.
            server.Close();
            live.RunUntil([&] { return log.Contains("[WebRTC] WebSocket connection closed"); });
            EXPECT_TRUE(log.Has(LogLevel::Info, "[WebRTC] WebSocket connection closed"));
        } else {
            live.RunUntil(
                [&] { return log.Count(LogLevel::Error, "") > 0 && !server.connected(); });
            EXPECT_EQ(log.Texts(LogLevel::Error),
                      std::vector<std::string>{
                          "[WebRTC] WebSocket receive failed: receive: the message is longer "
                          "than 1048576 bytes"});
            EXPECT_FALSE(server.connected()) << "the view closes the connection";
            live.RunUntil([] { return false; }, 2s);
            EXPECT_FALSE(answered());
            EXPECT_EQ(log.Count(LogLevel::Error, ""), 1u);
            EXPECT_FALSE(log.Contains("[WebRTC] WebSocket connection closed"));
            EXPECT_TRUE(scene.view->signalingEnded) << "the console must not say connecting";
        }
    }
}

TEST(WebRTCCamerView, MalformedTextEndsTheLoopAndTheViewKeepsRunning) {
    const std::string nested = std::string(4000, '[') + std::string(4000, ']');
    const std::string longCandidate =
        R"({"candidate":"candidate:)" + std::string(8000, '1') + R"(","sdpMLineIndex":0})";
    struct Case {
        std::string text;
        const char* error = "[WebRTC] Error handling signaling message";
    };
    const Case cases[] = {
        {"not json"},
        {"[1,2]"},
        {R"({"sdp":)"},
        {R"({"candidate":"garbage","sdpMLineIndex":0})"},
        // A forged second log line stays on the first.
        {R"({"candidate":"garbage\n2027-01-01 info [WebRTC] Connected","sdpMLineIndex":0})"},
        {nested},
        {longCandidate},
        {std::string(8192, 'x')},
        // The WebSocket stack refuses a text frame that is not UTF-8: a failed receive.
        {"\xff\xfe{", "[WebRTC] WebSocket receive failed"},
    };
    for (const auto& [bad, error] : cases) {
        SCOPED_TRACE(bad.substr(0, 40));
        LiveSignaling call;
        auto& [live, log, server, scene] = call;
        server.SendText(bad);
        live.RunUntil([&] { return log.Contains(error); });
        EXPECT_EQ(log.Count(LogLevel::Error, error), 1u);
        EXPECT_EQ(log.Count(LogLevel::Error, ""), 1u);
        for (const auto& text : log.Texts(LogLevel::Error)) {
            EXPECT_LE(text.size(), 400u) << "the line quotes a bounded piece";
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
            if (bad == longCandidate) {
                EXPECT_NE(text.find("…(8048 bytes)"), std::string::npos) << "a cut quote says so";
            }
        }
        live.world.Step();
    }
}

// Offers that bring no video, or that the stack refuses: an answer still goes out (empty
// when none was made), a refusal is logged with the stack's reason, and nothing plays.
TEST(WebRTCCamerView, OfferWithoutVideoIsAnsweredAndShowsNothing) {
    const std::string head = kOfferHead;
    const std::string audio = AudioOffer();
    std::string unfingerprinted = audio;
    unfingerprinted.erase(
        unfingerprinted.find("a=fingerprint:"),
        unfingerprinted.find("a=setup:") - unfingerprinted.find("a=fingerprint:"));
    // The stack's reason quotes the robot's text.
    std::string foreignSetup = audio;
    foreignSetup.replace(foreignSetup.find("a=setup:actpass"), 15,
                         "a=setup:\x1b[2J" + std::string(300, 's'));
    constexpr const char* empty = R"({"type":2,"sdp":""})";
    struct Case {
        const char* name;
        std::string sdp;
        const char* answerStart;  // the answer's text begins so
        const char* type = "offer";
        std::string refusal = "";  // the stack's reason, when it refuses the offer
    };
    const Case cases[] = {
        {"audio only", audio, R"({"type":2,"sdp":"v=0)"},
        {"no media at all", head, empty, "offer", "the session description does not parse"},
        // Taken as a remote answer, which the stack refuses.
        {"an answer instead of an offer", audio, empty, "answer",
         "Not in the correct state (stable) for setting remote answer description"},
        {"no fingerprint", unfingerprinted, empty, "offer",
         "No fingerprint lines in sdp for media 0"},
        {"a setup role of the robot's own", foreignSetup, empty, "offer",
         "media 0 contains unknown 'setup' attribute, '\x1b[2J" + std::string(300, 's') + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSignaling call;
        auto& [live, log, server, scene] = call;
        engine::json::OrderedJson offer;
        offer["type"] = c.type;
        offer["sdp"] = c.sdp;
        server.SendText(engine::json::Dump(offer));
        // Local candidates may come first.
        const auto answer = [&]() -> std::string {
            for (const auto& m : server.Messages())
                if (m.data.rfind(R"({"type":)", 0) == 0) return m.data;
            return {};
        };
        live.RunUntil([&] { return !answer().empty(); });
        EXPECT_EQ(answer().rfind(c.answerStart, 0), 0u) << answer().substr(0, 80);
        EXPECT_EQ(answer().find("m=video"), std::string::npos);
        if (c.refusal.empty()) {
            EXPECT_EQ(log.Count(LogLevel::Error, ""), 0u);
        } else {
            EXPECT_EQ(log.Texts(LogLevel::Error),
                      std::vector<std::string>{"[WebRTC] Failed to set the remote description: " +
                                               engine::QuoteBounded(c.refusal)});
            for (const auto& text : log.Texts(LogLevel::Error)) {
                EXPECT_LE(text.size(), 400u);
                EXPECT_EQ(text.find('\x1b'), std::string::npos);
            }
        }
        // The loop goes on: the close is seen and logged as such.
        server.Close();
        live.RunUntil([&] { return log.Contains("[WebRTC] WebSocket connection closed"); });
        EXPECT_TRUE(log.Has(LogLevel::Info, "[WebRTC] WebSocket connection closed"));
        EXPECT_FALSE(log.Contains("[WebRTC] Error handling signaling message"));
        ASSERT_TRUE(scene.view->peerConnection);
        EXPECT_TRUE(scene.view->peerConnection->tracks().empty());
        EXPECT_FALSE(scene.quad->enabled());
    }
}

// A robot with many interfaces: its offer carries far more than one receive buffer of
// candidates.
TEST(WebRTCCamerView, ShowsTheCameraOfARobotWithALongOffer) {
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([] {
        LiveWorld live;
        engine::LogCapture log;
        LaunchSharedDataManager();
        Scene scene = BuildView(live.world, nullptr);
        robot_sim::CameraRobot::Options options;
        options.width = 320;
        options.height = 240;
        options.offerPaddingBytes = 12 * 1024;
        robot_sim::CameraRobot robot(options);
        SharedDataManager::Instance()->SetWebRtcSignalingUrl(
            "ws://127.0.0.1:" + std::to_string(robot.signalingPort()) + "/signal");
        const auto texture = [&] { return scene.quad->material()->mainTexture(); };
        live.RunUntil([&] { return texture() != nullptr; });
        ASSERT_NE(texture(), nullptr) << "no video reached the quad";
        EXPECT_EQ(texture()->width(), 320);
        EXPECT_EQ(robot.offersSent(), 1);
        EXPECT_EQ(robot.answersReceived(), 1);
        EXPECT_EQ(log.Count(LogLevel::Error, ""), 0u);
        live.world.DestroyImmediate(scene.view->gameObject());
    });
    ASSERT_EQ(failure, "");
}

TEST(WebRTCCamerView, ShowsTheRobotCameraEndToEnd) {
    engine::testing::PrivateNetwork network;
    const std::string failure = network.Run([] {
        LiveWorld live;
        engine::LogCapture log;
        LaunchSharedDataManager();
        live.world.CreateObject("Listener").AddComponent<MultiPortUdpListener>();
        // No loopback address by hand: the announced address is on this machine.
        Scene scene = BuildView(live.world, nullptr, false);

        robot_sim::CameraRobot::Options options;
        options.width = 320;
        options.height = 240;
        // Gaps that no retransmission fills.
        options.skipProbability = 0.05;
        robot_sim::CameraRobot robot(options);
        robot.Announce("127.0.0.1", 10036);

        auto texture = [&]() -> std::shared_ptr<engine::Texture> {
            return scene.quad->material()->mainTexture();
        };
        live.RunUntil([&] { return texture() != nullptr; });
        ASSERT_NE(texture(), nullptr) << "no video reached the quad";
        EXPECT_TRUE(scene.quad->enabled());
        EXPECT_EQ(texture()->width(), 320);
        EXPECT_EQ(texture()->height(), 240);

        // The order on the wire: hello, then the answer as {"type":2,"sdp":...}.
        const auto messages = robot.server().Messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[0].data, "unity-client");
        bool answerSeen = false;
        for (const auto& m : messages) {
            if (m.data.rfind(R"({"type":2,"sdp":"v=0)", 0) == 0) answerSeen = true;
        }
        EXPECT_TRUE(answerSeen);
        EXPECT_EQ(robot.answersReceived(), 1);
        EXPECT_GT(robot.candidatesReceived(), 0);
        EXPECT_TRUE(log.Contains("[WebRTC] Connection state: "));

        // Colour bars on the quad: the leftmost is white, the rightmost blue.
        auto* shown = dynamic_cast<engine::Texture2D*>(texture().get());
        ASSERT_NE(shown, nullptr);
        const engine::Color white = shown->GetPixel(320 / 14, 180);
        const engine::Color blue = shown->GetPixel(320 * 13 / 14, 180);
        EXPECT_GT(white.r, 0.8f);
        EXPECT_GT(white.b, 0.8f);
        EXPECT_LT(blue.r, 0.2f);
        EXPECT_GT(blue.b, 0.8f);

        // Loss shows in the statistics line of a later period.
        live.RunUntil([&] { return log.Contains("[WebRTC] Packets Lost: "); }, 15s);
        EXPECT_GT(log.Count(LogLevel::Warning, "[WebRTC] Packets Lost: "), 0u);

        // A candidate the stack refuses (no such m-line) is ignored; the loop goes on to see
        // the robot close the connection, and the video goes on after that.
        robot.server().SendText(
            R"({"candidate":"candidate:9 1 UDP 2015363327 127.0.0.1 9 typ host",)"
            R"("sdpMid":"x","sdpMLineIndex":9})");
        const auto framesBefore = scene.view->peerConnection->tracks().front()->framesShown();
        robot.server().Close();
        live.RunUntil([&] { return log.Contains("[WebRTC] WebSocket connection closed"); });
        EXPECT_TRUE(log.Has(LogLevel::Info, "[WebRTC] WebSocket connection closed"));
        EXPECT_FALSE(log.Contains("[WebRTC] Error handling signaling message"));
        live.RunUntil([&] {
            return scene.view->peerConnection->tracks().front()->framesShown() > framesBefore + 10;
        });
        EXPECT_GT(scene.view->peerConnection->tracks().front()->framesShown(), framesBefore + 10);
        live.world.DestroyImmediate(scene.view->gameObject());
    });
    ASSERT_EQ(failure, "");
}

}  // namespace
}  // namespace teleop
