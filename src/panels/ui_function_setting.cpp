/*
 * Turns presses on the panel's buttons into a scene change or into commands that coroutines resend
 * until a robot report, a time-out or a stop ends them. A mode switch is pending while the target
 * mode is non-empty; OnSwitchMode sets it, and a changed report or the time-out clears it. A
 * diagnosis has a start phase and a stop phase, which share one routine handle and are told apart
 * by a flag that decides how robot statuses are read. Start picks up the current link, and each
 * link change moves the subscriptions to the new one.
 */
#include "panels/ui_function_setting.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/core/scene_object.hpp"
#include "engine/core/time.hpp"
#include "engine/core/world.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/number_text.hpp"
#include "panels/link_access.hpp"
#include "wire/enum_names.hpp"

namespace teleop {

namespace {

using engine::BoolText;
using engine::FailureText;
using engine::Log;
using engine::QuoteBounded;

// The cast matters for robot text: a byte above 127 may be a negative char, and tolower is
// undefined for negative values other than EOF.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

}  // namespace

UIFunctionSetting::~UIFunctionSetting() = default;

void UIFunctionSetting::Awake() {
    // The listeners hold a weak reference instead of a bare this, so a press that comes after the
    // panel is gone does nothing.
    if (SwitchScene)
        SwitchScene->onClick.AddListener([self = engine::Ref(this)] {
            if (self) self->OnSwitchScene();
        });
    if (SwitchMode)
        SwitchMode->onClick.AddListener([self = engine::Ref(this)] {
            if (self) self->OnSwitchMode();
        });
    if (Diagnose)
        Diagnose->onClick.AddListener([self = engine::Ref(this)] {
            if (self) self->OnDiagnose();
        });
    // Must come before UpdateButtonText, which returns without a caption and would leave the
    // button's text as the scene had it.
    if (SwitchMode) switchModeButtonText_ = SwitchMode->GetComponentInChildren<engine::Label>(true);
    SetupDiagnosisEvents();
    UpdateButtonText();
}

void UIFunctionSetting::SetupDiagnosisEvents() {
    DiagnosisManager* overlay = diagnosisManager.get();
    if (overlay == nullptr) return;
    // Kept apart from the public diagnosisManager, which can be reassigned: OnDestroy has to
    // remove the listeners from the overlay that holds them, not from whichever is set by then.
    subscribedDiagnosisManager_ = overlay;
    stopRequestedListener_ =
        overlay->OnDiagnosisStopRequested.AddListener([self = engine::Ref(this)] {
            if (self) self->OnDiagnosisStopRequested();
        });
    // The overlay gives up on a diagnosis that never reports progress; without
    // this the start command would go on for good and Diagnose stay ignored.
    completedListener_ = overlay->OnDiagnosisCompleted.AddListener([self = engine::Ref(this)] {
        if (self) self->OnDiagnosisCompleted();
    });
}

void UIFunctionSetting::Start() {
    // An overlay set in the scene wins; the search is only the fallback, and its result may still
    // be none, so each use checks for it.
    if (!loadingAnimation) loadingAnimation = world().FindObjectOfType<CubeLoading>();
    UIRobotServer* server = panels::FollowRobotServer(*this, robotServerListener_);
    if (server == nullptr) return;
    uiRobotServer_ = server;
    // The listener hears only later changes, so a link the server already has must be fetched here
    // or its reports would never reach the panel.
    udpClient_ = panels::AsLinkRef(server->GetUDPClient());
    SubscribeToUDPClientEvents();
}

void UIFunctionSetting::OnDestroy() {
    UnsubscribeFromUDPClientEvents();
    // Both loops read this panel's members whenever they wake, so they must not outlive it.
    StopModeRetry();
    StopDiagnosisRetry();
    if (DiagnosisManager* overlay = subscribedDiagnosisManager_.get()) {
        overlay->OnDiagnosisStopRequested.RemoveListener(stopRequestedListener_);
        overlay->OnDiagnosisCompleted.RemoveListener(completedListener_);
    }
    subscribedDiagnosisManager_.reset();
    if (UIRobotServer* server = uiRobotServer_.get()) {
        server->OnUDPClientChanged.RemoveListener(robotServerListener_);
    }
    uiRobotServer_.reset();
}

void UIFunctionSetting::SubscribeToUDPClientEvents() {
    BodyTrackingUDPClient* link = udpClient_.get();
    if (link == nullptr) return;
    // Remembered together with the two listener ids below: the ids mean something only to the
    // events of this core, so all three are replaced as a set.
    subscribedCore_ = link->core();
    controlModeListener_ =
        link->OnControlModeChanged.AddListener([self = engine::Ref(this)](const std::string& mode) {
            if (self) self->OnControlModeReceived(mode);
        });
    diagnosisResultListener_ = link->OnDelayedDiagnosisResultReceived.AddListener(
        [self = engine::Ref(this)](const DelayedDiagnosisResult& result) {
            if (self) self->OnDelayedDiagnosisResultReceived(result);
        });
}

void UIFunctionSetting::UnsubscribeFromUDPClientEvents() {
    // If the core is already gone, its events went with it and there is nothing left to remove.
    if (auto core = subscribedCore_.lock()) {
        core->OnControlModeChanged.RemoveListener(controlModeListener_);
        core->OnDelayedDiagnosisResultReceived.RemoveListener(diagnosisResultListener_);
    }
    subscribedCore_.reset();
}

void UIFunctionSetting::OnUDPClientChanged(engine::Ref<BodyTrackingUDPClient> newUdpClient) {
    // Unsubscribing comes first because subscribing overwrites the stored core and ids; the old
    // listeners could then no longer be removed, and reports from the former link would still
    // arrive. Running retry loops are not touched here: they look up the link on each attempt, so
    // the next resend goes out over the new one.
    UnsubscribeFromUDPClientEvents();
    udpClient_ = std::move(newUdpClient);
    SubscribeToUDPClientEvents();
}

void UIFunctionSetting::OnSwitchScene() {
    world().LoadScene(SCENE_NAME_SETUP);
}

void UIFunctionSetting::UpdateButtonText() {
    engine::Label* caption = switchModeButtonText_.get();
    if (caption == nullptr) return;
    // The caption offers the other mode, not the current one: after a report of "Incremental",
    // folded to lower case, the button shows the follow text.
    const std::string mode = Lower(currentControlMode_);
    caption->setText(mode == CONTROL_MODE_INCREMENTAL ? BUTTON_TEXT_SWITCH_TO_FOLLOW
                                                      : BUTTON_TEXT_SWITCH_TO_INCREMENTAL);
}

void UIFunctionSetting::OnSwitchMode() {
    // The current mode is the robot's text as it reported it.
    Log::Info(
        "[UIFunctionSetting] OnSwitchMode started - currentControlMode: {}, targetControlMode: {}",
        QuoteBounded(currentControlMode_), targetControlMode_);
    if (!udpClient_) {
        Log::Info("[UIFunctionSetting] OnSwitchMode skipped - udpClient is null");
        return;
    }
    // A non-empty target means an earlier switch has not been settled. While its loop runs the
    // press is dropped, so two loops never compete over the mode.
    if (!targetControlMode_.empty()) {
        Log::Info(
            "[UIFunctionSetting] Button is in pending state, targetControlMode: {}. Checking if we "
            "should reset...",
            targetControlMode_);
        if (modeRetryRoutine_.IsRunning()) {
            Log::Info("[UIFunctionSetting] Retry coroutine is still active, ignoring button click");
            return;
        }
        Log::Info(
            "[UIFunctionSetting] No active retry coroutine found, resetting targetControlMode and "
            "allowing new attempt");
        // This empties the target, so the nested call passes the pending check and the recursion
        // stays one level deep.
        ResetControlModeState();
        OnSwitchMode();
        return;
    }

    targetControlMode_ = Lower(currentControlMode_) == CONTROL_MODE_FOLLOW
                             ? CONTROL_MODE_INCREMENTAL
                             : CONTROL_MODE_FOLLOW;
    // Stays locked until ResetControlModeState or the retry loop's time-out unlocks it, so every
    // way a switch can end has to pass through one of the two.
    if (SwitchMode) SwitchMode->setInteractable(false);
    Log::Info("[UIFunctionSetting] Target mode calculated - current: {} -> target: {}",
              QuoteBounded(currentControlMode_), targetControlMode_);
    if (CubeLoading* overlay = loadingAnimation.get()) overlay->Show();
    Log::Info("[UIFunctionSetting] About to send control mode command: {}", targetControlMode_);
    SendControlModeCommandWithRetry(targetControlMode_, DEFAULT_TIMEOUT_SECONDS,
                                    DEFAULT_INTERVAL_SECONDS);
}

void UIFunctionSetting::SendControlModeCommandWithRetry(const std::string& controlMode,
                                                        double timeoutSeconds,
                                                        double intervalSeconds) {
    Log::Info("[UIFunctionSetting] SendControlModeCommandWithRetry: {}", controlMode);
    // The link is looked up on every attempt rather than captured, so a replaced link is picked
    // up. The throw does not leave the loop: SafeExecuteWithErrorHandling logs it, and a link that
    // appears before the time-out still gets the command.
    auto send = [self = engine::Ref(this), controlMode] {
        BodyTrackingUDPClient* link = self ? self->udpClient_.get() : nullptr;
        if (link == nullptr) throw std::runtime_error("no robot link");
        link->SendControlModeCommand(controlMode);
    };
    // currentControlMode_ changes only in OnControlModeReceived, so the condition rests on what
    // the robot reported and not on a send having succeeded.
    auto isDone = [self = engine::Ref(this), target = Lower(controlMode)] {
        return self && Lower(self->currentControlMode_) == target;
    };
    SendWithRetry(std::move(send), std::move(isDone), timeoutSeconds, intervalSeconds);
}

void UIFunctionSetting::SendWithRetry(std::function<void()> send, std::function<bool()> isDone,
                                      double timeoutSeconds, double intervalSeconds) {
    if (!gameObject().activeInHierarchy()) return;
    // The handle is about to be overwritten; an earlier loop still running would go on sending
    // with nothing left to stop it by.
    StopModeRetry();
    modeRetryRoutine_ = StartRoutine(
        GenericRetryRoutine(std::move(send), std::move(isDone), timeoutSeconds, intervalSeconds));
}

// The callables are taken by value so that they live in the coroutine's frame; references to the
// caller's objects would dangle after the first wait.
engine::Routine UIFunctionSetting::GenericRetryRoutine(std::function<void()> send,
                                                       std::function<bool()> isDone,
                                                       double timeoutSeconds,
                                                       double intervalSeconds) {
    const double start = engine::Time::time();
    // The first send goes out without a wait. With the defaults of 10 s and 0.2 s that makes about
    // 50 sends at most; a time-out of 0 sends nothing and goes straight to the check below.
    while (engine::Time::time() - start < timeoutSeconds && !isDone()) {
        SafeExecuteWithErrorHandling(send, "retry action");
        co_await engine::WaitForSeconds(intervalSeconds);
    }
    // The loop can end for either reason, so the condition is asked once more: an effect that
    // showed during the last wait is not reported as a time-out.
    if (!isDone()) {
        // Reset even without an overlay: the button would otherwise stay locked
        // until the robot happens to report another mode.
        if (CubeLoading* overlay = loadingAnimation.get()) overlay->ShowTimeout("数据请求超时");
        // ResetControlModeState is not used here because it hides a visible overlay, and the
        // time-out text would go with it.
        targetControlMode_.clear();
        if (SwitchMode) SwitchMode->setInteractable(true);
        Log::Info("[UIFunctionSetting] Reset targetControlMode due to timeout");
    }
    modeRetryRoutine_.Reset();
}

void UIFunctionSetting::OnControlModeReceived(const std::string& newControlMode) {
    // The modes compared are the robot's texts as they came; only what is logged is
    // quoted. A robot alternating modes raises this per datagram: its lines are counted
    // per report, so the log shows whole reports or none.
    const bool log = modeReportLines_.Allow(RobotKey());
    if (log) {
        Log::Info("[UIFunctionSetting] OnControlModeReceived: {} (current: {}, target: {})",
                  QuoteBounded(newControlMode), QuoteBounded(currentControlMode_),
                  targetControlMode_);
    }
    // A repeat of the known mode leaves a pending switch alone: while the robot still reports
    // "follow", the resends for "incremental" go on and the button stays locked.
    if (newControlMode == currentControlMode_) {
        if (log) {
            Log::Info("[UIFunctionSetting] Received same control mode: {}, no change needed",
                      QuoteBounded(newControlMode));
        }
        return;
    }
    const std::string old = std::exchange(currentControlMode_, newControlMode);
    UpdateButtonText();
    if (log) {
        Log::Info("[UIFunctionSetting] Control mode successfully changed from {} to {}",
                  QuoteBounded(old), QuoteBounded(newControlMode));
    }
    if (CubeLoading* overlay = loadingAnimation.get(); overlay != nullptr && overlay->IsVisible()) {
        overlay->Hide();
    }
    // Ends the resends now instead of leaving it to the loop's own check at its next wake-up.
    StopModeRetry();
    if (log) Log::Info("[UIFunctionSetting] Stopped retry coroutine due to successful mode change");
    ResetControlModeState();
    if (log) Log::Info("[UIFunctionSetting] Button re-enabled and targetControlMode reset");
}

// The view does not own its text, so use it at once and do not store it. Without a link the key is
// empty.
std::string_view UIFunctionSetting::RobotKey() const {
    const BodyTrackingUDPClient* link = udpClient_.get();
    return link != nullptr ? std::string_view(link->serverIP()) : std::string_view();
}

// Does not stop the retry loop. Callers stop it first or have checked that none runs, because the
// loop sends its own copy of the mode and would not notice the cleared target.
void UIFunctionSetting::ResetControlModeState() {
    targetControlMode_.clear();
    if (SwitchMode) SwitchMode->setInteractable(true);
    if (CubeLoading* overlay = loadingAnimation.get(); overlay != nullptr && overlay->IsVisible()) {
        overlay->Hide();
    }
}

// Abandons a pending switch from outside. The last reported mode is kept, so the caption stays
// right and the next press computes its target from it.
void UIFunctionSetting::ResetButtonState() {
    Log::Info("[UIFunctionSetting] Manually resetting button state");
    StopModeRetry();
    ResetControlModeState();
    Log::Info("[UIFunctionSetting] Button state reset completed");
}

void UIFunctionSetting::ShowDiagnosisResult(const Result& result) {
    if (DiagnosisManager* overlay = diagnosisManager.get()) overlay->ShowDiagnosisResult(result);
}

void UIFunctionSetting::SafeExecuteWithErrorHandling(const std::function<void()>& action,
                                                     const std::string& operationName) {
    // An exception leaving the action would also end the coroutine that called it. Caught here, a
    // failed send costs one attempt and the loop tries again after its interval.
    try {
        action();
    } catch (...) {
        Log::Error("[UIFunctionSetting] Error in {}: {}", operationName,
                   FailureText(std::current_exception()));
    }
}

void UIFunctionSetting::OnDiagnose() {
    Log::Info("[UIFunctionSetting] OnDiagnose");
    // The flag holds from StartDiagnosis until a final status, a stop request or the overlay's own
    // completion clears it.
    if (isDiagnosisRunning_) {
        Log::Info("[UIFunctionSetting] Diagnosis already running, ignoring start request");
        return;
    }
    // Without a link nothing could ever answer: starting would show the overlay
    // and leave Diagnose ignored until a final status came over a later link.
    if (!udpClient_) {
        Log::Info("[UIFunctionSetting] OnDiagnose skipped - udpClient is null");
        return;
    }
    StartDiagnosis();
}

void UIFunctionSetting::StartDiagnosis() {
    Log::Info("[UIFunctionSetting] Starting diagnosis");
    // The flags must be set before the loop starts, since it tests them ahead of its first send: a
    // shouldStopSendingCommands_ left true by the last run would end it without sending anything.
    isDiagnosisRunning_ = true;
    shouldStopSendingCommands_ = false;
    isCurrentCommandStart_ = true;
    if (DiagnosisManager* overlay = diagnosisManager.get()) overlay->StartDiagnosis();
    SendDelayedDiagnosisCommandWithRetry(true);
}

void UIFunctionSetting::SendDelayedDiagnosisCommandWithRetry(bool run) {
    if (!udpClient_) return;
    Log::Info("[UIFunctionSetting] SendDelayedDiagnosisCommandWithRetry: {}", BoolText(run));
    // Start and stop commands share one handle, so a new phase replaces the loop of the previous
    // one; otherwise the robot would get both commands in turn.
    StopDiagnosisRetry();
    diagnosisRetryRoutine_ = StartRoutine(DelayedDiagnosisRetryRoutine(run));
}

engine::Routine UIFunctionSetting::DelayedDiagnosisRetryRoutine(bool run) {
    const double stopStart = engine::Time::time();
    // The two phases end differently. The start loop has no time limit and relies on the flags,
    // which a report, the overlay or a stop request changes. The stop loop ignores the flags and
    // gives up after its time-out, sending about once a second for 10 s unless a final status
    // stops it earlier.
    while (true) {
        if (run) {
            if (!isDiagnosisRunning_ || shouldStopSendingCommands_) break;
        } else if (engine::Time::time() - stopStart > DIAGNOSIS_STOP_TIMEOUT_SECONDS) {
            Log::Info("[UIFunctionSetting] Stop command retry timeout reached");
            break;
        }
        // A bare this is enough here: the action runs to its end before the next wait and is not
        // kept.
        SafeExecuteWithErrorHandling([this, run] { SendDelayedDiagnosisCommand(run); },
                                     "sending diagnosis command");
        co_await engine::WaitForSeconds(DIAGNOSIS_INTERVAL_SECONDS);
    }
    Log::Info(
        "[UIFunctionSetting] DelayedDiagnosisRetryRoutine ended - run: {}, isDiagnosisRunning: {}, "
        "shouldStopSendingCommands: {}",
        BoolText(run), BoolText(isDiagnosisRunning_), BoolText(shouldStopSendingCommands_));
    diagnosisRetryRoutine_.Reset();
}

void UIFunctionSetting::SendDelayedDiagnosisCommand(bool run) {
    BodyTrackingUDPClient* link = udpClient_.get();
    if (link == nullptr) return;
    // This method can also be called outside the loop, so it handles failures itself. The log line
    // follows the send and appears only when that did not throw.
    SafeExecuteWithErrorHandling(
        [link, run] {
            link->SendDelayedDiagnosisCommand(run);
            Log::Info("[UIFunctionSetting] Sent delayed diagnosis command: {}", BoolText(run));
        },
        "sending delayed diagnosis command");
}

void UIFunctionSetting::OnDiagnosisStopRequested() {
    Log::Info("[UIFunctionSetting] Diagnosis stop requested - sending stop command with retry");
    // Clearing this at once lets Diagnose be pressed again during the stop phase; the new start
    // loop then replaces the stop loop.
    isDiagnosisRunning_ = false;
    shouldStopSendingCommands_ = true;
    // From here on robot statuses are read as answers to the stop command. This has to be set
    // before the stop command goes out.
    isCurrentCommandStart_ = false;
    StopDiagnosisRetry();
    SendDelayedDiagnosisCommandWithRetry(false);
}

void UIFunctionSetting::OnDiagnosisCompleted() {
    // Only the overlay's own time-out matters here: what a robot status ends
    // follows the classification, and a stop phase goes on.
    if (forwardingResult_ || !isDiagnosisRunning_ || !isCurrentCommandStart_) return;
    Log::Info(
        "[UIFunctionSetting] Diagnosis ended by the overlay - stopping start command sending");
    // The start loop has no time limit, so the overlay giving up has to end it here. No stop
    // command is sent.
    shouldStopSendingCommands_ = true;
    StopDiagnosisRetry();
    isDiagnosisRunning_ = false;
}

void UIFunctionSetting::OnDelayedDiagnosisResultReceived(const DelayedDiagnosisResult& result) {
    const int status = static_cast<int>(result.status());
    const bool log = diagnosisResultLines_.Allow(RobotKey());
    if (log) {
        Log::Info("[UIFunctionSetting] Received delayed diagnosis result: Status={}, Progress={}",
                  wire::EnumName<Status>(status), GeneralText(result.progress()));
    }

    // Two separate outcomes: stopResending ends the command loop, final also ends the run.
    // IN_PROGRESS in the start phase sets only the first, so the run stays open and Diagnose
    // ignored. A status that matches no branch changes neither and is only passed to the overlay.
    bool stopResending = false;
    bool final = false;
    if (isCurrentCommandStart_) {
        // A kill ends the robot's run as surely as a result: resending the start
        // would go on for good and keep Diagnose ignored.
        if (status == SUCCESS || status == FAILED || status == FORCE_KILLED) {
            if (log) {
                Log::Info("[UIFunctionSetting] Start command finished with status: {}",
                          wire::EnumName<Status>(status));
            }
            stopResending = true;
            final = true;
        } else if (status == IN_PROGRESS) {
            if (log) {
                Log::Info(
                    "[UIFunctionSetting] Diagnosis started successfully, stopping start command "
                    "sending");
            }
            stopResending = true;
        }
    } else if (status == FAILED || status == FORCE_KILLED) {
        // In the stop phase SUCCESS and IN_PROGRESS do not reach this branch, so the stop command
        // is still resent after them until one of these two statuses or the time-out.
        if (log) {
            Log::Info("[UIFunctionSetting] Stop command finished with status: {}",
                      wire::EnumName<Status>(status));
        }
        stopResending = true;
        final = true;
    }

    if (stopResending) {
        shouldStopSendingCommands_ = true;
        StopDiagnosisRetry();
        if (log) {
            Log::Info(
                "[UIFunctionSetting] Stopped sending diagnosis commands - received diagnosis "
                "result");
        }
    }
    if (DiagnosisManager* overlay = diagnosisManager.get()) {
        // If the overlay raises its completion event inside this call, OnDiagnosisCompleted sees
        // the flag and returns, leaving the outcome to the classification above.
        forwardingResult_ = true;
        overlay->UpdateDiagnosisProgress(result);
        forwardingResult_ = false;
    }
    // Cleared after the overlay has taken the result, so a start request made during that call
    // still counts as a repeat and is ignored.
    if (final) isDiagnosisRunning_ = false;
}

// Callers do not check whether a loop is running: this is also reached before the first start and
// at teardown.
void UIFunctionSetting::StopModeRetry() {
    StopRoutine(modeRetryRoutine_);
    modeRetryRoutine_.Reset();
}

void UIFunctionSetting::StopDiagnosisRetry() {
    StopRoutine(diagnosisRetryRoutine_);
    diagnosisRetryRoutine_.Reset();
}

}  // namespace teleop
