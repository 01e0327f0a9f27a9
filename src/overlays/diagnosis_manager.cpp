/*
 * Takes a delay diagnosis from start to confirmed result on screen, driven by robot statuses,
 * button clicks and two waiting routines. isDiagnosing_ is the state they share: statuses are
 * ignored while it is false, and both routines end once they see it cleared. StartDiagnosis hides
 * the covered objects and shows the ring; UpdateDiagnosisProgress then moves the ring or ends the
 * run. One routine ends a run in which the robot stays silent, the other a stop request that gets
 * no answer. After a result panel the covered objects return only when the operator confirms,
 * while a plain stop brings them back at once.
 */
#include "overlays/diagnosis_manager.hpp"

#include <algorithm>

#include "engine/core/time.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "overlays/number_text.hpp"
#include "wire/enum_names.hpp"

namespace teleop {

using engine::Log;

namespace {

std::string StatusName(int status) {
    return wire::EnumName<Status>(status);
}

// Tries the direct children in order and sets the first label found at or below one of them. A
// child without a label is passed over, and a button without any keeps its look.
void SetFirstChildLabel(engine::Button* button, const char* text) {
    if (button == nullptr) return;
    for (engine::SceneObject* child : button->gameObject().children()) {
        if (auto* label = child->GetComponentInChildren<engine::Label>(true)) {
            label->setText(text);
            return;
        }
    }
}

}  // namespace

DiagnosisManager::DiagnosisManager() = default;
DiagnosisManager::~DiagnosisManager() = default;

void DiagnosisManager::Awake() {
    if (!gameObject().activeInHierarchy()) gameObject().SetActive(true);
    InitializeUI();
    SetupEventListeners();
}

// The routines go first, since both can end in ShowDiagnosisResult and would act on an overlay
// being torn down. Clearing the records does not reactivate the covered objects.
void DiagnosisManager::OnDestroy() {
    StopRoutine(timeoutRoutine_);
    StopRoutine(stopAnswerRoutine_);
    RemoveEventListeners();
    componentStateManager_.Clear();
}

void DiagnosisManager::HideProgressRingAndText() {
    if (progressController) {
        progressController->gameObject().SetActive(false);
        Log::Info("[DiagnosisManager] Progress controller hidden");
    }
    if (progressText) {
        progressText->gameObject().SetActive(false);
        Log::Info("[DiagnosisManager] Progress text hidden");
    }
}

// Whatever active state the scene gives these parts, they are hidden until a diagnosis starts.
void DiagnosisManager::InitializeUI() {
    Log::Info("[DiagnosisManager] Initializing UI components");
    HideProgressRingAndText();
    if (stopButton) {
        stopButton->gameObject().SetActive(false);
        Log::Info("[DiagnosisManager] Stop button hidden");
    }
    HideSuccessPanel();
    HideFailedPanel();
    SetFirstChildLabel(confirmButton.get(), CONFIRM_BUTTON_TEXT);
    SetFirstChildLabel(failedConfirmButton.get(), CONFIRM_BUTTON_TEXT);
}

void DiagnosisManager::SetupEventListeners() {
    // Buttons may outlive the overlay: the listeners are removed on destroy.
    const auto subscribe = [this](const engine::Ref<engine::Button>& button, auto action) {
        if (!button) return;
        // The id is kept with its button because RemoveListener needs both. The actions capture
        // this, so they must not stay registered after the overlay is gone.
        subscriptions_.push_back({button, button->onClick.AddListener(action)});
    };
    subscribe(stopButton, [this] { StopDiagnosis(); });
    subscribe(confirmButton, [this] { OnConfirmSuccessResult(); });
    subscribe(failedConfirmButton, [this] { OnConfirmFailedResult(); });
}

void DiagnosisManager::RemoveEventListeners() {
    for (const Subscription& subscription : subscriptions_) {
        // A button destroyed before the overlay gives null here and has nothing left to
        // unsubscribe from.
        if (engine::Button* button = subscription.button.get())
            button->onClick.RemoveListener(subscription.id);
    }
    subscriptions_.clear();
}

// Stays true after the diagnosis has ended for as long as a result panel waits to be confirmed.
bool DiagnosisManager::IsShowingAnyUI() const {
    if (isDiagnosing_) return true;
    if (progressController && progressController->gameObject().activeSelf()) return true;
    if (successPanel && successPanel->activeSelf()) return true;
    return failedPanel && failedPanel->activeSelf();
}

void DiagnosisManager::StartDiagnosis() {
    if (isDiagnosing_) return;
    Log::Info("[DiagnosisManager] Starting diagnosis");
    isReceivingExternalProgress_ = false;
    // Set before the routine starts, because its loop runs only while this is true.
    isDiagnosing_ = true;
    observedMaxProgress_ = 0.0;
    // Starts at the largest double so that the first finite reading becomes the minimum.
    observedMinProgress_ = std::numeric_limits<double>::max();
    // Without this reset a new run would be held at the old maximum: after a run that reached 100,
    // a first reading of 5 would show as 100%.
    currentMaxProgress_ = 0.0;
    if (!gameObject().activeInHierarchy()) gameObject().SetActive(true);
    HideOtherComponents();
    ShowProgressUI();
    // The wait of a stop that a final status answered in this frame is not this one's.
    StopRoutine(stopAnswerRoutine_);
    StopRoutine(timeoutRoutine_);
    timeoutRoutine_ = StartRoutine(DiagnosisProgressRoutine());
    // Raised last, so listeners find the run fully set up and may already call StopDiagnosis.
    OnDiagnosisStarted.Invoke();
}

// Ends a run the robot never reports on: 10 s of summed frame times plus the 1 s delay give the
// time-out result after about 11 s. One progress status, say at 3 s, does not break the loop but
// makes the routine end at 10 s without a result.
engine::Routine DiagnosisManager::DiagnosisProgressRoutine() {
    double elapsed = 0.0;
    while (elapsed < DIAGNOSIS_DURATION && isDiagnosing_) {
        elapsed += engine::Time::deltaTime();
        co_await engine::NextFrame();
    }
    if (!isDiagnosing_ || isReceivingExternalProgress_) {
        // The routine resets its own handle on both ways out, here and at the end, so
        // HasTimeoutRoutine does not report a finished wait.
        timeoutRoutine_.Reset();
        co_return;
    }
    Log::Info("[DiagnosisManager] Diagnosis completed by timeout");
    co_await engine::WaitForSeconds(DIAGNOSIS_COMPLETION_DELAY);
    // The robot may have spoken in the wait: a final status has its own outcome,
    // and progress means it still measures.
    if (isDiagnosing_ && !isReceivingExternalProgress_) ShowDiagnosisResult();
    timeoutRoutine_.Reset();
}

// Only asks for a stop. isDiagnosing_ stays true so that the robot's final status is still
// accepted, and the progress display remains until then.
void DiagnosisManager::StopDiagnosis() {
    if (!isDiagnosing_) return;
    Log::Info("[DiagnosisManager] Stopping diagnosis - sending stop request");
    isReceivingExternalProgress_ = false;
    if (stopButton) {
        // Stays disabled until the progress display is hidden or a new run shows it again.
        stopButton->setInteractable(false);
        Log::Info("[DiagnosisManager] Stop button disabled to prevent multiple clicks");
    }
    StopRoutine(timeoutRoutine_);
    StopRoutine(stopAnswerRoutine_);
    // Started before the event is raised: if a listener delivers the final status at once, the
    // wait is already there and ends on seeing isDiagnosing_ cleared.
    stopAnswerRoutine_ = StartRoutine(StopAnswerRoutine());
    OnDiagnosisStopRequested.Invoke();
}

// A stop the robot never answers would keep the progress shown and the covered objects
// (the video) hidden for good, with Diagnose ignored. Once the robot has sent neither a
// final status nor progress for as long as an unanswered diagnosis may run, the stop
// ends with the time-out result, which the operator confirms.
engine::Routine DiagnosisManager::StopAnswerRoutine() {
    constexpr double limit = DIAGNOSIS_DURATION + DIAGNOSIS_COMPLETION_DELAY;
    // The limit of 11 s counts from the stop request and again from each later progress status.
    // With a stop at 20 s and progress at 25 s, the wait gives up at about 36 s. Statuses handled
    // by the default case do not extend it.
    lastProgressTime_ = engine::Time::time();
    while (isDiagnosing_ && engine::Time::time() - lastProgressTime_ < limit)
        co_await engine::NextFrame();
    // Reset before the result is shown, because a listener of the completion event may start a new
    // diagnosis, which stops whatever routine this handle still names.
    stopAnswerRoutine_.Reset();
    if (!isDiagnosing_) co_return;
    Log::Warning("[DiagnosisManager] The robot did not answer the stop request");
    ShowDiagnosisResult();
}

void DiagnosisManager::UpdateDiagnosisProgress(const DelayedDiagnosisResult& result) {
    // A status that arrives after the run has ended, for instance after a time-out, does not
    // disturb the panel on display.
    if (!isDiagnosing_) return;
    // As an int, a value without a case of its own simply reaches the default branch.
    const int status = static_cast<int>(result.status());
    // A running diagnosis takes every status the robot sends: its lines are counted per
    // status, so the log shows whole updates or none. A final status's outcome ends the
    // diagnosis, so its lines (failure, result panel) are always written.
    const bool log = progressLines_.Allow();
    if (log) {
        Log::Info("[DiagnosisManager] UpdateDiagnosisProgress: Status={}, Progress={}",
                  StatusName(status), GeneralText(result.progress()));
    }
    switch (status) {
        case FAILED:
        case FORCE_KILLED:
            isReceivingExternalProgress_ = false;
            // Cleared before the outcome is shown: the plain-stop path of ShowDiagnosisFailure
            // does not clear it itself, and the waiting routines would otherwise go on.
            isDiagnosing_ = false;
            ShowDiagnosisFailure(status, result.message());
            Log::Warning("[DiagnosisManager] Diagnosis failed with status: {}, Message: {}",
                         StatusName(status), engine::QuoteBounded(result.message()));
            break;
        case SUCCESS:
            isReceivingExternalProgress_ = false;
            isDiagnosing_ = false;
            if (result.has_result()) {
                ShowDiagnosisResult(result.result());
            } else {
                // Without measured values there is nothing for the success panel, so the run ends
                // through the overload that shows the failure panel.
                ShowDiagnosisResult();
            }
            break;
        case IN_PROGRESS: {
            // Noted before the ring is checked, so progress holds off both waits even in a scene
            // without a ring. The percent label, however, is updated only together with the ring.
            isReceivingExternalProgress_ = true;
            lastProgressTime_ = engine::Time::time();
            if (!progressController) break;
            const float normalized = NormalizeProgress(result.progress(), log);
            // Set without easing, so the ring and the label show the same value at once.
            progressController->SetProgress(normalized, false);
            UpdateProgressText(normalized);
            if (log) {
                Log::Info("[DiagnosisManager] Raw progress: {}, Normalized progress: {}",
                          FixedText(result.progress(), 2), FixedText(normalized, 2));
            }
            break;
        }
        default:
            if (log) Log::Info("[DiagnosisManager] Diagnosis status: {}", StatusName(status));
            break;
    }
}

// Turns the robot's 0..100 scale into the ring's 0..1, holding positive readings at the highest so
// far. Readings of 40, 30 and 60 give 0.4, 0.4 and 0.6, and 150 is cut to 1. The flag only decides
// whether the log lines are written.
float DiagnosisManager::NormalizeProgress(double raw, bool log) {
    if (raw <= 0.0) return 0.0f;
    if (raw > currentMaxProgress_) {
        currentMaxProgress_ = raw;
        if (log) Log::Info("[DiagnosisManager] Progress advanced to: {}", GeneralText(raw));
    } else {
        // Also NaN: the display never moves back.
        if (log) {
            Log::Info(
                "[DiagnosisManager] Progress value {} ignored (not advancing from current max {})",
                GeneralText(raw), GeneralText(currentMaxProgress_));
        }
        raw = currentMaxProgress_;
    }
    if (raw > observedMaxProgress_) {
        observedMaxProgress_ = raw;
        if (log) {
            Log::Info("[DiagnosisManager] Updated observed max progress to: {}", GeneralText(raw));
        }
    }
    // By now raw equals the running maximum, so the minimum keeps the first reading that got this
    // far: 40, 30, 60 leaves 40.
    if (raw < observedMinProgress_) {
        observedMinProgress_ = raw;
        if (log) {
            Log::Info("[DiagnosisManager] Updated observed min progress to: {}", GeneralText(raw));
        }
    }
    // Clamped before narrowing: a double beyond the float range has no float.
    return static_cast<float>(std::clamp(raw / MAX_EXPECTED_PROGRESS, 0.0, 1.0));
}

void DiagnosisManager::UpdateProgressText(float normalized) {
    if (!progressText) return;
    const float percent = normalized * 100.0f;
    // Rounded before the cast, which alone would cut the fraction: 0.416 shows as 42%, not 41%.
    // The input lies in 0..1, so the result fits an int easily.
    progressText->setText(fmt::format("{}%", static_cast<int>(RoundHalfToEven(percent))));
}

void DiagnosisManager::ShowProgressUI() {
    // A panel from the last run may still be open if the operator did not confirm it.
    HideResultPanels();
    if (progressController) {
        progressController->gameObject().SetActive(true);
        progressController->SetProgress(0.0f, false);
        Log::Info("[DiagnosisManager] Progress controller shown");
    }
    if (progressText) {
        progressText->gameObject().SetActive(true);
        UpdateProgressText(0.0f);
        Log::Info("[DiagnosisManager] Progress text shown");
    }
    if (stopButton) {
        stopButton->gameObject().SetActive(true);
        // Needed because a stop request in an earlier run disables the button.
        stopButton->setInteractable(true);
        Log::Info("[DiagnosisManager] Stop button shown and enabled");
    }
}

// May run more than once for one outcome, as the result functions and the panel functions both
// call it; repeating it changes nothing further.
void DiagnosisManager::HideProgressUI() {
    Log::Info("[DiagnosisManager] HideProgressUI called");
    HideProgressRingAndText();
    if (stopButton) {
        stopButton->setInteractable(true);
        stopButton->gameObject().SetActive(false);
        Log::Info("[DiagnosisManager] Stop button hidden and re-enabled for next use");
    }
}

void DiagnosisManager::HideResultPanels() {
    Log::Info("[DiagnosisManager] HideResultPanels called");
    HideSuccessPanel();
    HideFailedPanel();
}

void DiagnosisManager::HideSuccessPanel() {
    if (!successPanel) return;
    successPanel->SetActive(false);
    Log::Info("[DiagnosisManager] Success panel hidden");
}

void DiagnosisManager::HideFailedPanel() {
    if (!failedPanel) return;
    failedPanel->SetActive(false);
    Log::Info("[DiagnosisManager] Failed panel hidden");
}

void DiagnosisManager::HideOtherComponents() {
    componentStateManager_.HideComponents(componentsToHide);
}

void DiagnosisManager::ShowOtherComponents() {
    componentStateManager_.ShowComponents(componentsToHide);
}

// Ends the run on screen but leaves the covered objects hidden. They return when the operator
// confirms, so OnDiagnosisCompleted is raised while the panel is still open.
void DiagnosisManager::ShowDiagnosisResult(const Result& result) {
    isDiagnosing_ = false;
    HideProgressUI();
    ShowSuccessResultPanel(result);
    OnDiagnosisCompleted.Invoke();
}

// Shared end of both waits and of a success without values. It also raises OnDiagnosisCompleted,
// so that event alone does not tell listeners that the diagnosis succeeded.
void DiagnosisManager::ShowDiagnosisResult() {
    isDiagnosing_ = false;
    HideProgressUI();
    ShowFailureResultPanel(TIMEOUT_TEXT);
    OnDiagnosisCompleted.Invoke();
}

// Panel and labels are checked one by one, so a scene that lacks some of them still shows the
// others.
void DiagnosisManager::ShowSuccessResultPanel(const Result& result) {
    Log::Info("[DiagnosisManager] Showing diagnosis success result");
    HideProgressUI();
    if (successPanel) {
        successPanel->SetActive(true);
        Log::Info("[DiagnosisManager] Success panel shown");
    }
    if (biasCalibText) biasCalibText->setText(BIAS_CALIB_LABEL + FixedText(result.bias_calib(), 4));
    if (timeDelayCalibText)
        timeDelayCalibText->setText(TIME_DELAY_LABEL + FixedText(result.time_delay_calib(), 4) +
                                    "s");
    if (bandwidthText)
        bandwidthText->setText(BANDWIDTH_LABEL + FixedText(result.bandwidth(), 2) + " Hz");
    if (meanCoherenceText)
        meanCoherenceText->setText(COHERENCE_LABEL + FixedText(result.mean_coherence(), 3));
}

void DiagnosisManager::ShowFailureResultPanel(const std::string& text) {
    Log::Info("[DiagnosisManager] Showing diagnosis failure result");
    HideProgressUI();
    if (failedPanel) {
        failedPanel->SetActive(true);
        Log::Info("[DiagnosisManager] Failed panel shown");
    }
    if (failedText) failedText->setText(text);
}

// FORCE_KILLED without a message counts as a normal stop: no panel opens, the covered objects
// return at once and OnDiagnosisStopped is raised instead of OnDiagnosisCompleted. With a message
// it is shown like FAILED and has to be confirmed.
void DiagnosisManager::ShowDiagnosisFailure(int status, const std::string& message) {
    if (status == FORCE_KILLED && message.empty()) {
        Log::Info("[DiagnosisManager] Diagnosis stopped normally");
        HideProgressUI();
        ShowOtherComponents();
        OnDiagnosisStopped.Invoke();
        return;
    }
    const std::string text = message.empty() ? std::string("诊断失败") : "诊断失败: " + message;
    // The panel shows the robot's text as it came; the log quotes it.
    Log::Info("[DiagnosisManager] Showing diagnosis failure: {}{}",
              message.empty() ? "诊断失败" : "诊断失败: ", engine::QuoteBounded(message));
    isDiagnosing_ = false;
    HideProgressUI();
    ShowFailureResultPanel(text);
    OnDiagnosisCompleted.Invoke();
}

// Restores the covered objects only here, after the panel is hidden, so the two are not on screen
// together.
void DiagnosisManager::OnConfirmSuccessResult() {
    Log::Info("[DiagnosisManager] OnConfirmSuccessResult");
    HideSuccessPanel();
    ShowOtherComponents();
}

// Also closes the time-out result, which uses the same failure panel.
void DiagnosisManager::OnConfirmFailedResult() {
    Log::Info("[DiagnosisManager] OnConfirmFailedResult");
    HideFailedPanel();
    ShowOtherComponents();
}

}  // namespace teleop
