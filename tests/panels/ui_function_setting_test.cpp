// The function panel against the robot peer over loopback: the mode switch
// with its resend, time-out and reports, the diagnosis commands with their
// classification, the subscriptions, and the scene button.
#include "panels/ui_function_setting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>

#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "panel_test_support.hpp"
#include "wire/enum_names.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using robot_sim::ControlModeReport;
using robot_sim::DiagnosisReport;

// The presence tests come before any read because an unset protobuf submessage reads as its
// defaults. The function can be passed straight to Sent() as the filter.
bool IsModeCommand(const VRData& m) {
    return m.has_vr_command() && m.vr_command().has_control_mode();
}
// `run` tells a start (true) from a stop (false). Without the presence test, a message with no
// diagnosis command would read run() as false and be counted as a stop.
bool IsDiagnosisCommand(const VRData& m, bool run) {
    return m.has_delayed_diagnosis_command() && m.delayed_diagnosis_command().run() == run;
}

// Adds the function panel to the world that PanelFixture built, as a second Build on top of the
// connection panel and loading overlay. With `withOverlays` false, the panel gets neither overlay:
// the loading overlay still exists in the world, but the panel has no reference to it, and the
// diagnosis pointers stay null. The address index differs from test to test, so a new test needs a
// number not used here yet.
struct FunctionPanelFixture : PanelFixture {
    explicit FunctionPanelFixture(int addressIndex, bool withOverlays = true)
        : PanelFixture(addressIndex) {
        world->Build([&] {
            engine::SceneObject& panelObject = world->CreateObject("FunctionPanel");
            panel = &panelObject.AddComponent<UIFunctionSetting>();
            sceneButton =
                &world->CreateObject("SwitchScene", &panelObject).AddComponent<engine::Button>();
            engine::SceneObject& modeObject = world->CreateObject("SwitchMode", &panelObject);
            modeButton = &modeObject.AddComponent<engine::Button>();
            caption = &world->CreateObject("Caption", &modeObject).AddComponent<engine::Label>();
            diagnoseButton =
                &world->CreateObject("Diagnose", &panelObject).AddComponent<engine::Button>();
            panel->SwitchScene = sceneButton;
            panel->SwitchMode = modeButton;
            panel->Diagnose = diagnoseButton;
            if (withOverlays) {
                engine::SceneObject& diagnosisObject = world->CreateObject("Diagnosis");
                diagnosis = &diagnosisObject.AddComponent<DiagnosisManager>();
                stopButton =
                    &world->CreateObject("Stop", &diagnosisObject).AddComponent<engine::Button>();
                diagnosis->stopButton = stopButton;
                successPanel = &world->CreateObject("Success", &diagnosisObject);
                diagnosis->successPanel = successPanel;
                failedPanel = &world->CreateObject("Failed", &diagnosisObject);
                failedConfirm =
                    &world->CreateObject("Confirm", failedPanel).AddComponent<engine::Button>();
                diagnosis->failedPanel = failedPanel;
                diagnosis->failedConfirmButton = failedConfirm;
                hiddenByDiagnosis = &world->CreateObject("HiddenByDiagnosis");
                diagnosis->componentsToHide = {hiddenByDiagnosis};
                // These two assignments are the panel's whole link to the overlays. Leaving them
                // out is what `withOverlays` = false tests.
                panel->diagnosisManager = diagnosis;
                panel->loadingAnimation = overlay;
            }
        });
        world.Frame(kExactDt);  // Start: the panel finds the connection panel
    }

    // Lets the robot answer from its receive thread.
    void OnEachDatagram(std::function<void(const VRData&)> answer) {
        // The callback runs on the robot's receive thread while the test thread steps frames, so
        // whatever an answer counts must be atomic, as in the tests below. Datagrams without a
        // message are passed over.
        robot.SetOnReceived([answer = std::move(answer)](const robot_sim::ReceivedDatagram& d) {
            if (d.message) answer(*d.message);
        });
    }

    // Plain pointers into the world, which do not notice when their object is destroyed. A test
    // that destroys the panel must not use `panel` afterwards; the scene test takes an engine::Ref
    // for that reason.
    UIFunctionSetting* panel = nullptr;
    engine::Button* sceneButton = nullptr;
    engine::Button* modeButton = nullptr;
    engine::Label* caption = nullptr;
    engine::Button* diagnoseButton = nullptr;
    // From here down the pointers are null in a fixture built without overlays.
    DiagnosisManager* diagnosis = nullptr;
    engine::Button* stopButton = nullptr;
    engine::SceneObject* successPanel = nullptr;
    engine::SceneObject* failedPanel = nullptr;
    engine::Button* failedConfirm = nullptr;
    engine::SceneObject* hiddenByDiagnosis = nullptr;
};

// Counts the start commands recorded since the robot was created or last cleared. Datagrams still
// in flight are missed, so callers run SettledCount() first.
std::size_t StartCommands(const FunctionPanelFixture& f) {
    return f.Sent([](const VRData& m) { return IsDiagnosisCommand(m, true); }).size();
}

TEST(UIFunctionSettingModeSwitch, RobotReportingAfterThreeResendsEndsTheSwitch) {
    FunctionPanelFixture f(1);
    f.Connect();
    // The panel begins in follow mode, and the caption offers the mode to switch to, here
    // incremental control.
    EXPECT_EQ(f.caption->text(), "切换增量控制");
    std::atomic<int> commands{0};
    f.OnEachDatagram([&](const VRData& m) {
        // The counter passes 3 once, so one report is sent even if further commands arrive. The
        // spaces and the capital letter in the text check that the panel trims and lower-cases a
        // report before it compares it with the requested mode.
        if (IsModeCommand(m) && ++commands == 3) f.Reply(ControlModeReport(" Incremental "));
    });

    f.modeButton->Click();
    EXPECT_EQ(f.panel->targetControlMode(), "incremental");
    EXPECT_FALSE(f.modeButton->interactable());
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_FALSE(f.hiddenByOverlay->activeSelf());

    // The report comes through real sockets, so the test steps frames until it has been handled
    // rather than for a fixed number. The lines below then find the whole pending state undone:
    // target, button lock, overlay and resend.
    ASSERT_TRUE(f.FramesUntil([&] { return f.panel->currentControlMode() == "incremental"; }));
    EXPECT_EQ(f.caption->text(), "切换关节控制");
    EXPECT_TRUE(f.panel->targetControlMode().empty());
    EXPECT_TRUE(f.modeButton->interactable());
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_TRUE(f.hiddenByOverlay->activeSelf());
    EXPECT_FALSE(f.panel->IsModeRetryRunning());

    const std::size_t sent = f.SettledCount();
    // Two simulated seconds hold nine resend intervals of 26 frames, so a resend still alive would
    // raise the count.
    f.world.RunFor(2.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent) << "the resend ends with the report";
    const auto modeCommands = f.Sent(IsModeCommand);
    // At least three, not exactly three: simulated time goes on while the report is in flight, and
    // a further resend may leave before it lands.
    ASSERT_GE(modeCommands.size(), 3u);
    for (const auto& m : modeCommands) {
        EXPECT_EQ(m->vr_command().control_mode().control_mode(), "incremental");
    }
}

TEST(UIFunctionSettingModeSwitch, UnansweredSwitchTimesOutAfterFiftyDatagrams) {
    FunctionPanelFixture f(2);
    f.Connect();
    LogCapture log;

    f.modeButton->Click();
    // Just short of the 10 s limit the switch must still be pending. The next 0.3 s carries the
    // clock over it.
    f.world.RunFor(9.9, kExactDt);
    EXPECT_TRUE(f.panel->IsModeRetryRunning());
    EXPECT_FALSE(f.modeButton->interactable());
    f.world.RunFor(0.3, kExactDt);

    // 26 frames of 1/128 s are 0.203125 s. The 49th resend falls at 49 x 0.203125 = 9.953 s and
    // still goes out; the next would fall at 10.156 s, past the limit. With the first command that
    // makes 50.
    EXPECT_EQ(f.SettledCount(), 50u) << "at 0 s, then every 26 frames while less than 10 s passed";
    EXPECT_FALSE(f.panel->IsModeRetryRunning());
    EXPECT_TRUE(f.panel->targetControlMode().empty());
    EXPECT_TRUE(f.modeButton->interactable());
    // On a time-out the overlay stays up to show its message, unlike after a report, where it
    // closes at once. The button is already free while the message shows.
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_EQ(f.overlayLabel->text(), "数据请求超时");
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Reset targetControlMode due to timeout"));
    // The current mode changes on a report from the robot, not on a request, so an unanswered
    // switch leaves it as it was.
    EXPECT_EQ(f.panel->currentControlMode(), "follow");

    f.world.RunFor(3.0, kExactDt);
    EXPECT_FALSE(f.overlay->IsVisible()) << "the message hides itself";
    EXPECT_TRUE(f.hiddenByOverlay->activeSelf());
}

// A press during the time-out message covers the view again: when the last message
// has hidden itself, the covered objects are back.
TEST(UIFunctionSettingModeSwitch, PressDuringTheTimeOutMessageStillBringsTheViewBack) {
    FunctionPanelFixture f(17);
    f.Connect();
    f.modeButton->Click();
    // 128 x 21 / 2 is 1344 frames, a whole number, so integer division loses nothing. At 10.5 s
    // the switch has timed out and its message is still on screen.
    f.world.RunFrames(kExactFramesPerSecond * 21 / 2, kExactDt);  // 10.5 s
    ASSERT_EQ(f.overlayLabel->text(), "数据请求超时");
    LogCapture log;
    f.modeButton->Click();
    EXPECT_TRUE(f.panel->IsModeRetryRunning());
    EXPECT_FALSE(f.hiddenByOverlay->activeSelf());
    // 15 s is long enough for the second switch to time out, a little after 10 s, and for its
    // message to hide itself.
    f.world.RunFrames(kExactFramesPerSecond * 15, kExactDt);
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_TRUE(f.hiddenByOverlay->activeSelf());
    // The second press finds the object already hidden. If the overlay took that for its original
    // state, it would later "restore" it to hidden and the view would never come back; this log
    // line would show it.
    EXPECT_FALSE(log.Contains("HiddenByOverlay to original state: False"));
}

TEST(UIFunctionSettingModeSwitch, WithoutOverlayTheTimeOutStillFreesTheButton) {
    FunctionPanelFixture f(3, /*withOverlays=*/false);
    f.Connect();
    f.modeButton->Click();
    // 10.3 s lies past the wake-up at 10.156 s, the first one at which the limit has passed.
    f.world.RunFor(10.3, kExactDt);
    EXPECT_TRUE(f.panel->targetControlMode().empty());
    EXPECT_TRUE(f.modeButton->interactable());
    // The base fixture's overlay is not wired to the panel here, so it must stay hidden
    // throughout.
    EXPECT_FALSE(f.overlay->IsVisible());
}

TEST(UIFunctionSettingModeSwitch, SameModeKeepsPendingAndAnyOtherModeSettlesIt) {
    FunctionPanelFixture f(4);
    f.Connect();
    LogCapture log;
    f.modeButton->Click();

    // Invoking the event directly handles the report on the spot, with no frame in between, so
    // neither a resend nor the time-out can mix into the checks. A report of the mode already in
    // force does not answer the request, and the switch stays pending.
    f.link()->OnControlModeChanged.Invoke("follow");  // a report equal to the current mode
    EXPECT_TRUE(
        log.Has(LogLevel::Info,
                "[UIFunctionSetting] Received same control mode: follow, no change needed"));
    EXPECT_EQ(f.panel->targetControlMode(), "incremental");
    EXPECT_TRUE(f.panel->IsModeRetryRunning());

    // "Hybrid" is neither the current mode nor the requested one. It still settles the switch,
    // because the robot has shown that it left the old mode.
    f.Reply(ControlModeReport("Hybrid"));
    ASSERT_TRUE(f.FramesUntil([&] { return f.panel->currentControlMode() == "hybrid"; }));
    EXPECT_TRUE(f.panel->targetControlMode().empty()) << "a differing report is a success";
    EXPECT_FALSE(f.panel->IsModeRetryRunning());
    EXPECT_EQ(f.caption->text(), "切换增量控制");
    EXPECT_TRUE(
        log.Has(LogLevel::Info,
                "[UIFunctionSetting] Control mode successfully changed from follow to hybrid"));

    f.SettledCount();  // the earlier commands still in flight land first
    // With the record emptied, at(0) below is the first command of the new press and not a
    // leftover from the earlier switch.
    f.robot.Clear();
    f.modeButton->Click();
    ASSERT_TRUE(f.robot.WaitForCount(1));
    EXPECT_EQ(f.panel->targetControlMode(), "follow") << "an unknown mode asks for follow";
    EXPECT_EQ(f.Sent(IsModeCommand).at(0)->vr_command().control_mode().control_mode(), "follow");
}

TEST(UIFunctionSettingModeSwitch, PressesWithoutLinkOrWhilePendingAreIgnored) {
    FunctionPanelFixture f(5);
    LogCapture log;
    // No Connect() yet, so there is no link. The press must leave no target and no overlay behind,
    // as nothing would be pending that could clear them.
    f.panel->OnSwitchMode();
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] OnSwitchMode skipped - udpClient is null"));
    EXPECT_TRUE(f.panel->targetControlMode().empty());
    EXPECT_FALSE(f.overlay->IsVisible());

    f.Connect();
    f.modeButton->Click();
    f.panel->OnSwitchMode();  // the button is locked; a direct call is refused too
    EXPECT_TRUE(
        log.Has(LogLevel::Info,
                "[UIFunctionSetting] Retry coroutine is still active, ignoring button click"));
    // The next resend is 26 frames away, so a count of one after a single frame shows that the
    // refused second press sent nothing of its own.
    f.world.Frame(kExactDt);
    EXPECT_EQ(f.SettledCount(), 1u);

    // A manual reset ends the resend; the next press starts afresh.
    f.panel->ResetButtonState();
    EXPECT_FALSE(f.panel->IsModeRetryRunning());
    EXPECT_TRUE(f.modeButton->interactable());
    EXPECT_FALSE(f.overlay->IsVisible());
    // One second is 128 frames, room for four resends at frames 26, 52, 78 and 104 if the reset
    // had left the resend running.
    f.world.RunFor(1.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), 1u);
}

TEST(UIFunctionSettingModeSwitch, DisconnectDuringResendLogsEachFailedSendUntilTimeOut) {
    FunctionPanelFixture f(6);
    f.Connect();
    f.modeButton->Click();
    LogCapture log;
    // The link goes away in the middle of the resend. The panel drops its pointer at once, but the
    // pending switch is not cancelled: the resend keeps trying and logs an error per attempt.
    f.Disconnect();
    EXPECT_EQ(f.panel->udpClient(), nullptr);
    f.world.RunFor(10.3, kExactDt);
    // At most 50 sends fit into the 10 s and the first may precede the disconnect. Asking for more
    // than 40 leaves room for that without pinning the exact number.
    EXPECT_GT(log.Count(LogLevel::Error, "[UIFunctionSetting] Error in retry action: "), 40u);
    // Failed sends do not cut the wait short, so the operator sees the same time-out message as
    // with a silent robot.
    EXPECT_EQ(f.overlayLabel->text(), "数据请求超时");
}

// The robot's mode reaches the panel as it came, since the panel compares and shows it,
// but the panel's lines quote it bounded; a robot alternating modes (each report raises a
// change) gets a few whole reports a second into the log, and the rest are counted.
TEST(UIFunctionSettingModeReports, ModeTextsAreLoggedQuotedAndAFewReportsASecond) {
    FunctionPanelFixture f(15);
    f.Connect();
    LogCapture log;
    // Text that would split or restyle a log line if written raw: a newline, a terminal colour
    // sequence, a NUL, the two UTF-8 bytes of control character U+009B, and a literal backslash
    // with an n. The explicit length 5 is needed because the NUL would otherwise end the string at
    // its first byte. It is all lower case because the panel lower-cases modes, and the text is
    // compared unchanged below.
    const std::string forged =
        "\n[uifunctionsetting] forged line\x1b[31m" + std::string("\0\xc2\x9b\\n", 5);
    // Two texts that differ, so that sending them in turn makes each report a real mode change.
    // The 300 leading characters make them long enough to test the bound on quoted text.
    const std::string modes[2] = {std::string(300, 'a') + forged, std::string(300, 'b') + forged};
    constexpr std::size_t kReports = 60;  // within the link's queue, so none is dropped
    for (std::size_t i = 0; i < kReports; ++i) f.Reply(ControlModeReport(modes[i % 2]));
    // All are handled in one frame: at one instant of the world's clock.
    const auto& core = f.link()->core();
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Waits in real time without stepping a frame, because a frame would start handling the queue
    // and spread the reports over several instants of the world's clock.
    while (core->QueuedRobotDataCount() < kReports && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(core->QueuedRobotDataCount(), kReports);
    f.world.Frame(kExactDt);

    // The last report has index 59, which is odd, so the second text is the one that stays. It is
    // kept unshortened: the limits apply to the log and not to the panel's state.
    EXPECT_EQ(f.panel->currentControlMode(), modes[1]);
    const auto limit = static_cast<std::size_t>(UIFunctionSetting::kLoggedReportsPerSecond);
    // A logged report writes all three of these lines and a suppressed one writes none of them, so
    // the three counts are equal.
    EXPECT_EQ(log.Count("[UIFunctionSetting] OnControlModeReceived: "), limit);
    EXPECT_EQ(log.Count("[UIFunctionSetting] Control mode successfully changed from "), limit);
    EXPECT_EQ(log.Count("[UIFunctionSetting] Button re-enabled"), limit);
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Control mode successfully changed from " +
                                    engine::QuoteBounded(modes[0]) + " to " +
                                    engine::QuoteBounded(modes[1])));

    // One step of a full second opens a new allowance. The summary of what was held back is
    // checked once the next report has been handled.
    f.world.Frame(1.0);
    f.Reply(ControlModeReport("Incremental"));
    ASSERT_TRUE(f.FramesUntil([&] { return f.panel->currentControlMode() == "incremental"; }));
    // 60 reports less the 20 that were logged gives 40. The number counts reports, not lines: with
    // three lines to a report it would otherwise be 120.
    EXPECT_TRUE(log.Has(LogLevel::Warning, "[UIFunctionSetting] control mode reports (" +
                                               f.robot.address() +
                                               "): … 40 similar lines suppressed"));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Control mode successfully changed from " +
                                    engine::QuoteBounded(modes[1]) + " to incremental"));

    // Checks the whole capture, including lines of other components that handle the same reports.
    // The length 3 keeps the NUL among the characters searched for.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find_first_of(std::string("\n\x1b\0", 3)), std::string::npos)
            << line.text;
        EXPECT_EQ(line.text.find("\xc2\x9b"), std::string::npos) << line.text;
        EXPECT_LT(line.text.size(), 1200u);
    }
}

TEST(UIFunctionSettingSubscriptions, RemovedOnLinkChangeAndOnDestroy) {
    FunctionPanelFixture f(7);
    f.Connect();  // announced through OnUDPClientChanged
    BodyTrackingUDPClient* link = f.link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(f.panel->udpClient(), link);
    // The function panel is the one listener on each of the link's two events, which makes the
    // counts below exact.
    EXPECT_EQ(link->OnControlModeChanged.ListenerCount(), 1u);
    EXPECT_EQ(link->OnDelayedDiagnosisResultReceived.ListenerCount(), 1u);

    f.panel->OnUDPClientChanged(nullptr);
    EXPECT_EQ(link->OnControlModeChanged.ListenerCount(), 0u);
    EXPECT_EQ(link->OnDelayedDiagnosisResultReceived.ListenerCount(), 0u);
    // Hands the link back so that the panel is subscribed again; the count of 2 further down
    // depends on it.
    f.panel->OnUDPClientChanged(link);

    // A panel that starts after the link exists takes it from the connection panel.
    UIFunctionSetting* late = nullptr;
    f.world->Build(
        [&] { late = &f.world->CreateObject("LatePanel").AddComponent<UIFunctionSetting>(); });
    // Start runs in this frame. The link was announced long before, so the late panel cannot have
    // it from the event and must ask the connection panel.
    f.world.Frame(kExactDt);
    EXPECT_EQ(late->udpClient(), link);
    EXPECT_EQ(link->OnControlModeChanged.ListenerCount(), 2u);

    // Taken as a baseline because the late panel listens to the server as well. The checks after
    // the destruction look for one listener less, not for zero.
    const std::size_t serverListeners = f.server->OnUDPClientChanged.ListenerCount();
    const std::size_t stopListeners = f.diagnosis->OnDiagnosisStopRequested.ListenerCount();
    // Starts a resend on purpose, so that the panel is destroyed with a command still pending.
    f.diagnoseButton->Click();
    f.world->DestroyImmediate(f.panel->gameObject());
    // The listener that remains is the late panel, which must not lose its subscription when the
    // other one goes.
    EXPECT_EQ(link->OnControlModeChanged.ListenerCount(), 1u);
    EXPECT_EQ(link->OnDelayedDiagnosisResultReceived.ListenerCount(), 1u);
    EXPECT_EQ(f.server->OnUDPClientChanged.ListenerCount(), serverListeners - 1);
    EXPECT_EQ(f.diagnosis->OnDiagnosisStopRequested.ListenerCount(), stopListeners - 1);

    const std::size_t sent = f.SettledCount();
    // Diagnosis commands go out once a second, so three seconds would show up to three more.
    f.world.RunFor(3.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent) << "the diagnosis resend ended with the panel";
    // The overlay outlives the panel and can still ask for a stop. The late panel was never given
    // this overlay, so the request reaches nobody.
    f.diagnosis->StopDiagnosis();  // nobody listens any more: nothing is sent
    f.world.Frame(kExactDt);
    EXPECT_EQ(f.SettledCount(), sent);
}

TEST(UIFunctionSettingScene, SceneButtonLoadsSetupAndEndsThePanel) {
    FunctionPanelFixture f(8);
    f.world->RegisterScene("Setup", [](engine::World& w) { w.CreateObject("SetupMarker"); });
    f.Connect();
    // Leaves a mode switch pending, so that the scene change has a resend to end.
    f.modeButton->Click();
    // A Ref turns false when its object is destroyed, which the plain pointer in the fixture
    // cannot show.
    engine::Ref<UIFunctionSetting> panel(f.panel);
    f.sceneButton->Click();
    f.world.Frame(kExactDt);
    EXPECT_FALSE(panel);
    EXPECT_EQ(f.world->activeScene()->name(), "Setup");
    const std::size_t sent = f.SettledCount();
    f.world.RunFor(1.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent);
}

TEST(UIFunctionSettingDiagnosis, StartResendsEachSecondUntilInProgressThenRunsUntilFinal) {
    FunctionPanelFixture f(9);
    f.Connect();
    std::atomic<int> starts{0};
    f.OnEachDatagram([&](const VRData& m) {
        // Two starts go unanswered and the third gets a progress report, so both the repetition
        // and its end are covered.
        if (IsDiagnosisCommand(m, true) && ++starts == 3) {
            f.Reply(DiagnosisReport(IN_PROGRESS, 40));
        }
    });
    LogCapture log;

    f.diagnoseButton->Click();
    EXPECT_TRUE(f.diagnosis->IsDiagnosing());
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] SendDelayedDiagnosisCommandWithRetry: True"));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Sent delayed diagnosis command: True"));
    // IN_PROGRESS ends the resend but not the diagnosis: the robot has confirmed the start and the
    // run goes on until a final status. The two flags checked next differ for that reason.
    ASSERT_TRUE(f.FramesUntil([&] { return f.panel->shouldStopSendingCommands(); }));
    EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning());
    EXPECT_TRUE(f.panel->isDiagnosisRunning());
    EXPECT_TRUE(f.diagnosis->isReceivingExternalProgress()) << "every result reaches the overlay";
    // Exactly three can be asked for here. The fourth start is 128 frames away, and FramesUntil
    // sleeps at least 1 ms a frame, which gives the reply 128 ms or more to arrive.
    EXPECT_EQ(f.Sent([](const VRData& m) { return IsDiagnosisCommand(m, true); }).size(), 3u);
    const std::size_t sent = f.SettledCount();

    f.diagnoseButton->Click();
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[UIFunctionSetting] Diagnosis already running, ignoring start request"));
    f.world.RunFor(2.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent);

    // A final status after the confirmed start ends the run itself and so unlocks Diagnose, which
    // was refused just above.
    f.Reply(DiagnosisReport(FAILED, 0, "broken"));
    ASSERT_TRUE(f.FramesUntil([&] { return !f.panel->isDiagnosisRunning(); }));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Start command finished with status: Failed"));
    f.diagnoseButton->Click();
    EXPECT_TRUE(f.panel->IsDiagnosisRetryRunning()) << "a new diagnosis can start";
}

TEST(UIFunctionSettingDiagnosis, UnconfirmedStopIsSentElevenTimesOverTenSeconds) {
    FunctionPanelFixture f(10);
    f.Connect();
    LogCapture log;
    f.diagnoseButton->Click();
    f.world.RunFor(0.5, kExactDt);
    // Lets the start commands land before they are cleared, so that the counts below hold stop
    // commands alone.
    f.SettledCount();
    f.robot.Clear();
    f.stopButton->Click();  // the overlay asks the panel to stop
    // The panel treats the diagnosis as over as soon as the stop is requested, without waiting for
    // the robot. What remains is the resend of the stop.
    EXPECT_FALSE(f.panel->isDiagnosisRunning());
    EXPECT_FALSE(f.panel->isCurrentCommandStart());

    f.world.RunFor(12.0, kExactDt);
    // The stops leave at 0, 1, 2 and so on up to 10 s, which is 11. The last falls exactly on the
    // limit and still counts, unlike in the mode switch, where the time must be below 10 s. Frames
    // of 1/128 s add up to 10 s without rounding, so this edge is stable.
    EXPECT_EQ(f.SettledCount(), 11u) << "at 0 s and each second while no more than 10 s passed";
    // Equal to the total above, so no start command slipped in after the stop.
    EXPECT_EQ(f.Sent([](const VRData& m) { return IsDiagnosisCommand(m, false); }).size(), 11u);
    EXPECT_TRUE(log.Has(LogLevel::Info, "[UIFunctionSetting] Stop command retry timeout reached"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[UIFunctionSetting] DelayedDiagnosisRetryRoutine ended - run: False, "
                        "isDiagnosisRunning: False, shouldStopSendingCommands: True"));
    EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning());
    // The overlay gives up on the answer a second later: the time-out result, whose
    // confirm brings the covered objects back.
    EXPECT_FALSE(f.diagnosis->IsDiagnosing());
    EXPECT_TRUE(f.failedPanel->activeSelf());
    EXPECT_FALSE(f.hiddenByDiagnosis->activeSelf());
    f.failedConfirm->Click();
    EXPECT_TRUE(f.hiddenByDiagnosis->activeSelf());
}

// Diagnose pressed while an unanswered stop waits: the overlay keeps the stop's display,
// and when it gives up on the answer the start resend ends with it, so Diagnose works.
TEST(UIFunctionSettingDiagnosis, DiagnoseDuringAnUnansweredStopEndsWithTheStopsWait) {
    FunctionPanelFixture f(21);
    f.Connect();
    f.diagnoseButton->Click();
    f.world.RunFor(0.5, kExactDt);
    f.stopButton->Click();
    f.world.RunFor(2.0, kExactDt);
    f.diagnoseButton->Click();
    EXPECT_TRUE(f.panel->IsDiagnosisRetryRunning());
    // The stop was pressed at 0.5 s and Diagnose at 2.5 s. The overlay waits 11 s from the stop,
    // until 11.5 s, and this run ends at 12.5 s.
    f.world.RunFor(10.0, kExactDt);
    EXPECT_FALSE(f.diagnosis->IsDiagnosing());
    EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning()) << "no start resend without end";
    f.SettledCount();
    f.robot.Clear();
    f.world.RunFor(3.0, kExactDt);
    EXPECT_EQ(f.Sent([](const VRData& m) { return IsDiagnosisCommand(m, true); }).size(), 0u);
    // Confirming the time-out result first returns the overlay to rest, then the new press must
    // behave like a first one.
    f.failedConfirm->Click();
    f.diagnoseButton->Click();
    EXPECT_TRUE(f.diagnosis->IsDiagnosing()) << "a new diagnosis starts";
    EXPECT_TRUE(f.panel->IsDiagnosisRetryRunning());
}

TEST(UIFunctionSettingDiagnosis, ConfirmedStopEndsTheStopResend) {
    FunctionPanelFixture f(11);
    f.Connect();
    f.diagnoseButton->Click();
    // The stop follows the start without a frame in between, so the killed status that comes next
    // is judged as the answer to a stop.
    f.stopButton->Click();
    f.Reply(DiagnosisReport(FORCE_KILLED, 0));
    ASSERT_TRUE(f.FramesUntil([&] { return !f.panel->IsDiagnosisRetryRunning(); }));
    EXPECT_FALSE(f.diagnosis->IsDiagnosing()) << "a normal stop closes the overlay";
    const std::size_t sent = f.SettledCount();
    f.world.RunFor(3.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent);
}

// Each status after a start and after a stop: does the resend end, is the
// diagnosis over, and does the overlay still get the result.
TEST(UIFunctionSettingDiagnosis, ClassifiesEachStatusByThePhaseOfTheLastCommand) {
    // One row of the table: the last command sent, the status that answers it, and what must
    // follow. FAILED and FORCE_KILLED are final in both phases. SUCCESS and IN_PROGRESS end the
    // resend after a start but not after a stop, where the stop is still unconfirmed. NOT_STARTED
    // and 7 change nothing in either phase.
    struct Case {
        bool start;
        int status;
        bool resendEnds;
        bool final;
        const char* line;  // nullptr: no classification line
    };
    const Case cases[] = {
        {true, NOT_STARTED, false, false, nullptr},
        {true, IN_PROGRESS, true, false,
         "[UIFunctionSetting] Diagnosis started successfully, stopping start command sending"},
        {true, SUCCESS, true, true,
         "[UIFunctionSetting] Start command finished with status: Success"},
        {true, FAILED, true, true,
         "[UIFunctionSetting] Start command finished with status: Failed"},
        {true, FORCE_KILLED, true, true,
         "[UIFunctionSetting] Start command finished with status: ForceKilled"},
        {true, 7, false, false, nullptr},
        {false, NOT_STARTED, false, false, nullptr},
        {false, IN_PROGRESS, false, false, nullptr},
        {false, SUCCESS, false, false, nullptr},
        {false, FAILED, true, true,
         "[UIFunctionSetting] Stop command finished with status: Failed"},
        {false, FORCE_KILLED, true, true,
         "[UIFunctionSetting] Stop command finished with status: ForceKilled"},
        {false, 7, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.start ? "start" : "stop") << " phase, status " << c.status);
        // A new fixture for each row, so no state carries over. Reusing the address works because
        // the previous fixture is destroyed at the end of its pass.
        FunctionPanelFixture f(12);
        f.Connect();
        f.diagnoseButton->Click();
        // A stop row also begins with a start, since the overlay's stop button belongs to a
        // running diagnosis.
        if (!c.start) f.stopButton->Click();
        f.world.Frame(kExactDt);
        LogCapture log;

        RobotData report = DiagnosisReport(static_cast<Status>(c.status), 10, "why");
        // Calling mutable_result() is enough to mark the submessage as present, even with no field
        // set.
        if (c.status == SUCCESS) report.mutable_delayed_diagnosis_result()->mutable_result();
        f.Reply(report);
        // Waits for the log line and not for a state, because several rows expect no state to
        // change.
        ASSERT_TRUE(f.FramesUntil([&] {
            return log.Contains("[UIFunctionSetting] Received delayed diagnosis result: ");
        }));

        EXPECT_TRUE(log.Has(LogLevel::Info,
                            fmt::format("[UIFunctionSetting] Received delayed diagnosis result: "
                                        "Status={}, Progress=10",
                                        wire::EnumName<Status>(c.status))));
        EXPECT_EQ(!f.panel->IsDiagnosisRetryRunning(), c.resendEnds);
        // After a stop this is false whatever the status, since the stop request has already
        // cleared it. After a start it stays true until a final status: IN_PROGRESS gives true,
        // SUCCESS gives false.
        EXPECT_EQ(f.panel->isDiagnosisRunning(), c.start && !c.final);
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(LogLevel::Info, c.line));
            EXPECT_TRUE(log.Has(LogLevel::Info,
                                "[UIFunctionSetting] Stopped sending diagnosis commands - received "
                                "diagnosis result"));
        } else {
            EXPECT_FALSE(log.Contains("Stopped sending diagnosis commands"));
        }
        // Holds for the rows that change nothing as well: the panel's classification does not
        // filter what the overlay is told.
        EXPECT_TRUE(log.Contains("[DiagnosisManager] UpdateDiagnosisProgress: Status="))
            << "the overlay gets every result";
    }
}

// The robot kills the run it was asked to start: the start resend ends, and once the
// operator has closed what the overlay shows, Diagnose starts a new diagnosis.
TEST(UIFunctionSettingDiagnosis, KillDuringTheStartEndsTheResendAndDiagnoseWorksAgain) {
    // Both ways the overlay can end after a kill: with a failure panel that the operator has to
    // confirm, or closing by itself.
    const struct {
        const char* message;
        bool failurePanel;
    } cases[] = {{"killed", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        FunctionPanelFixture f(18);
        f.Connect();
        f.diagnoseButton->Click();
        EXPECT_FALSE(f.hiddenByDiagnosis->activeSelf());
        f.Reply(DiagnosisReport(FORCE_KILLED, 0, c.message));
        ASSERT_TRUE(f.FramesUntil([&] { return !f.diagnosis->IsDiagnosing(); }));
        EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning());
        EXPECT_FALSE(f.panel->isDiagnosisRunning());
        EXPECT_EQ(f.failedPanel->activeSelf(), c.failurePanel);
        // Starts sent before the kill may still be in flight. Counting before they land would make
        // them look like commands sent after it.
        f.SettledCount();
        const std::size_t starts = StartCommands(f);
        f.world.RunFrames(kExactFramesPerSecond * 3, kExactDt);
        f.SettledCount();
        EXPECT_EQ(StartCommands(f), starts) << "no start command after the kill";

        // With a failure panel the covered objects come back on the confirm; without one they must
        // be back already.
        if (c.failurePanel) f.failedConfirm->Click();
        EXPECT_TRUE(f.hiddenByDiagnosis->activeSelf());
        LogCapture log;
        f.diagnoseButton->Click();
        EXPECT_FALSE(log.Contains("Diagnosis already running"));
        EXPECT_TRUE(f.diagnosis->IsDiagnosing());
        EXPECT_TRUE(f.panel->IsDiagnosisRetryRunning());
        f.SettledCount();
        // Taken without stepping a frame, so the command must have left with the press itself and
        // not a second later.
        EXPECT_EQ(StartCommands(f), starts + 1) << "the new start leaves at once";
    }
}

// Diagnose again before confirming a failure panel: the second diagnosis covers the
// view anew, and its confirm brings back what the first one covered.
TEST(UIFunctionSettingDiagnosis, DiagnoseBeforeConfirmingAFailureStillBringsTheViewBack) {
    FunctionPanelFixture f(19);
    f.Connect();
    f.diagnoseButton->Click();
    f.Reply(DiagnosisReport(FAILED, 0, "broken"));
    ASSERT_TRUE(f.FramesUntil([&] { return !f.panel->isDiagnosisRunning(); }));
    ASSERT_TRUE(f.failedPanel->activeSelf());
    // The first failure panel is still open, so the covered object is already hidden when the
    // second diagnosis covers it.
    f.diagnoseButton->Click();
    ASSERT_TRUE(f.diagnosis->IsDiagnosing());
    EXPECT_FALSE(f.hiddenByDiagnosis->activeSelf());
    f.Reply(DiagnosisReport(FAILED, 0, "again"));
    ASSERT_TRUE(f.FramesUntil([&] { return !f.panel->isDiagnosisRunning(); }));
    // One confirm has to undo both covers. That works as long as the second diagnosis does not
    // take the hidden state for the original one.
    f.failedConfirm->Click();
    EXPECT_FALSE(f.failedPanel->activeSelf());
    EXPECT_TRUE(f.hiddenByDiagnosis->activeSelf());
}

// A silent robot that reports success 10.5 s after the start, inside the overlay's
// completion delay: only the success panel is shown.
TEST(UIFunctionSettingDiagnosis, SuccessInsideTheCompletionDelayShowsOnlyTheSuccess) {
    FunctionPanelFixture f(20);
    f.Connect();
    f.diagnoseButton->Click();
    // The overlay gives up 10 s + 1 s after the start, so 10.5 s lies between the end of its wait
    // and the time-out result.
    f.world.RunFrames(kExactFramesPerSecond * 21 / 2, kExactDt);  // 10.5 s
    RobotData report = DiagnosisReport(SUCCESS, 100);
    report.mutable_delayed_diagnosis_result()->mutable_result()->set_bandwidth(3);
    f.Reply(report);
    // The clock stands still until the report is in: it lands inside the delay.
    ASSERT_TRUE(f.FramesUntil([&] { return !f.panel->isDiagnosisRunning(); }, 0.0));
    EXPECT_TRUE(f.successPanel->activeSelf());
    // Carries the clock past 11 s, where the time-out result would have appeared if the success
    // had not called it off.
    f.world.RunFrames(kExactFramesPerSecond * 3, kExactDt);
    EXPECT_TRUE(f.successPanel->activeSelf());
    EXPECT_FALSE(f.failedPanel->activeSelf()) << "no time-out panel on top of the success";
    EXPECT_FALSE(f.diagnosis->IsDiagnosing());
    EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning());
}

// Every result the robot sends reaches the panel's lines: a flood gets a few whole
// results a second into the log, and the rest are counted.
TEST(UIFunctionSettingDiagnosis, ResultFloodIsLoggedAFewResultsASecond) {
    FunctionPanelFixture f(16);
    f.Connect();
    f.diagnoseButton->Click();
    f.world.Frame(kExactDt);
    LogCapture log;
    // Calls the handler directly, without network or frames, so the 60 results fall on one instant
    // of the world's clock and share one second's allowance.
    for (int i = 0; i < 60; ++i) {
        f.panel->OnDelayedDiagnosisResultReceived(
            DiagnosisReport(IN_PROGRESS, i).delayed_diagnosis_result());
    }
    const auto limit = static_cast<std::size_t>(UIFunctionSetting::kLoggedReportsPerSecond);
    EXPECT_EQ(log.Count("[UIFunctionSetting] Received delayed diagnosis result: "), limit);
    // The first result has already ended the resend, yet the line is written again for the
    // following ones. The limit, not the state, is what holds the number down.
    EXPECT_EQ(log.Count("[UIFunctionSetting] Diagnosis started successfully"), limit);
    EXPECT_EQ(log.Count("[UIFunctionSetting] Stopped sending diagnosis commands"), limit);

    // Moves on by a whole second so that the next result is logged again. The summary then reports
    // 60 - 20 = 40.
    f.world.Frame(1.0);
    f.panel->OnDelayedDiagnosisResultReceived(
        DiagnosisReport(SUCCESS, 100).delayed_diagnosis_result());
    EXPECT_TRUE(log.Has(LogLevel::Warning, "[UIFunctionSetting] diagnosis results (" +
                                               f.robot.address() +
                                               "): … 40 similar lines suppressed"));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] Start command finished with status: Success"));
    // The limit is on the log lines alone: the final result still ends the run after the flood.
    EXPECT_FALSE(f.panel->isDiagnosisRunning());
}

// The robot's progress is unchecked: the panel's line writes NaN and the infinities
// with the same fixed texts as the overlay's line for the same result.
TEST(UIFunctionSettingDiagnosis, NonFiniteProgressIsLoggedAsTheOverlayLogsIt) {
    FunctionPanelFixture f(14);
    f.Connect();
    f.diagnoseButton->Click();
    f.world.Frame(kExactDt);
    const struct {
        double progress;
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // NOT_STARTED leaves the diagnosis as it is, so the three values can be sent one after
        // another within the same run.
        f.Reply(DiagnosisReport(NOT_STARTED, c.progress));
        ASSERT_TRUE(f.FramesUntil([&] {
            return log.Contains("[UIFunctionSetting] Received delayed diagnosis result: ");
        }));
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            fmt::format("[UIFunctionSetting] Received delayed diagnosis result: "
                                        "Status=NotStarted, Progress={}",
                                        c.text)));
        // No further frame is needed: FramesUntil tests its condition after a complete frame, in
        // which both the panel and the overlay handled the result.
        EXPECT_TRUE(
            log.Has(LogLevel::Info, fmt::format("[DiagnosisManager] UpdateDiagnosisProgress: "
                                                "Status=NotStarted, Progress={}",
                                                c.text)));
    }
}

TEST(UIFunctionSettingDiagnosis, WithoutLinkNothingStartsAndOverlayTimeOutFreesDiagnose) {
    FunctionPanelFixture f(13);
    LogCapture log;
    // Refused before anything changes: had the overlay opened without a link, it would be waiting
    // for a robot that was never asked.
    f.diagnoseButton->Click();
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[UIFunctionSetting] OnDiagnose skipped - udpClient is null"));
    EXPECT_FALSE(f.panel->isDiagnosisRunning());
    EXPECT_FALSE(f.diagnosis->IsDiagnosing());

    // The robot never reports progress: the overlay gives up after 10 s + 1 s,
    // and with it the start resend.
    f.Connect();
    f.diagnoseButton->Click();
    // 11.5 s is half a second past the overlay's own limit. A start command has no time-out in the
    // panel, so it is the overlay giving up that ends this resend.
    f.world.RunFor(11.5, kExactDt);
    EXPECT_FALSE(f.diagnosis->IsDiagnosing());
    EXPECT_FALSE(f.panel->isDiagnosisRunning());
    EXPECT_FALSE(f.panel->IsDiagnosisRetryRunning());
    // Starts at 0 to 10 s make 11. Another is due at 11 s, the moment the overlay gives up, and
    // may or may not go out first, hence the range of 11 to 12.
    const std::size_t starts = f.SettledCount();
    EXPECT_GE(starts, 11u);
    EXPECT_LE(starts, 12u) << "one start command a second until the overlay's time-out";
    f.diagnoseButton->Click();
    EXPECT_TRUE(f.panel->isDiagnosisRunning());
}

}  // namespace
}  // namespace teleop::test
