#pragma once

#include <limits>
#include <string>
#include <vector>

#include "delayed_diagnosis.pb.h"
#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/core/time.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"
#include "overlays/circular_progress_controller.hpp"
#include "overlays/component_state_manager.hpp"

namespace teleop {

// Shows a delay diagnosis that the robot runs: a progress ring with a percent
// label and a stop button while it runs, then a success or a failure panel.
// Does no networking; the function panel starts it and hands it every result.
// Main thread only.
class DiagnosisManager : public engine::Behaviour {
  public:
    static constexpr double DIAGNOSIS_DURATION = 10.0;
    static constexpr double DIAGNOSIS_COMPLETION_DELAY = 1.0;
    static constexpr double MAX_EXPECTED_PROGRESS = 100.0;
    static constexpr const char* BIAS_CALIB_LABEL = "偏置校准: ";
    static constexpr const char* TIME_DELAY_LABEL = "时间延迟: ";
    static constexpr const char* BANDWIDTH_LABEL = "带宽(-3dB): ";
    static constexpr const char* COHERENCE_LABEL = "平均相干性: ";
    static constexpr const char* CONFIRM_BUTTON_TEXT = "确认";
    static constexpr const char* TIMEOUT_TEXT = "诊断超时，未收到服务端响应";
    // Robot statuses logged per second while a diagnosis runs; the rest are counted.
    static constexpr int kLoggedUpdatesPerSecond = 20;

    DiagnosisManager();
    ~DiagnosisManager() override;

    // Scene references; each may be missing.
    engine::Ref<CircularProgressController> progressController;
    engine::Ref<engine::Label> progressText;
    engine::Ref<engine::Button> stopButton;
    engine::Ref<engine::SceneObject> successPanel;
    engine::Ref<engine::Button> confirmButton;
    engine::Ref<engine::Label> biasCalibText;
    engine::Ref<engine::Label> timeDelayCalibText;
    engine::Ref<engine::Label> bandwidthText;
    engine::Ref<engine::Label> meanCoherenceText;
    engine::Ref<engine::SceneObject> failedPanel;
    engine::Ref<engine::Label> failedText;
    engine::Ref<engine::Button> failedConfirmButton;
    std::vector<engine::Ref<engine::SceneObject>> componentsToHide;

    engine::Event<> OnDiagnosisStarted;
    engine::Event<> OnDiagnosisCompleted;
    engine::Event<> OnDiagnosisStopped;
    engine::Event<> OnDiagnosisStopRequested;

    void StartDiagnosis();
    void StopDiagnosis();
    void UpdateDiagnosisProgress(const DelayedDiagnosisResult& result);
    // Success panel with the four measured values.
    void ShowDiagnosisResult(const Result& result);
    // The time-out result: failure panel with TIMEOUT_TEXT.
    void ShowDiagnosisResult();
    bool IsDiagnosing() const { return isDiagnosing_; }
    // A diagnosis on display, or the ring or a result panel set active.
    bool IsShowingAnyUI() const;

    bool isReceivingExternalProgress() const { return isReceivingExternalProgress_; }
    double currentMaxProgress() const { return currentMaxProgress_; }
    bool HasTimeoutRoutine() const { return timeoutRoutine_.IsRunning(); }

    void Awake() override;
    void OnDestroy() override;

  private:
    void HideProgressRingAndText();
    void InitializeUI();
    void SetupEventListeners();
    void RemoveEventListeners();
    void HideOtherComponents();
    void ShowOtherComponents();
    void ShowProgressUI();
    void HideProgressUI();
    void HideResultPanels();
    void HideSuccessPanel();
    void HideFailedPanel();
    void ShowSuccessResultPanel(const Result& result);
    void ShowFailureResultPanel(const std::string& text);
    void ShowDiagnosisFailure(int status, const std::string& message);
    void OnConfirmSuccessResult();
    void OnConfirmFailedResult();
    float NormalizeProgress(double raw, bool log);
    void UpdateProgressText(float normalized);
    engine::Routine DiagnosisProgressRoutine();
    engine::Routine StopAnswerRoutine();

    bool isDiagnosing_ = false;
    bool isReceivingExternalProgress_ = false;
    engine::RoutineHandle timeoutRoutine_;
    // The wait for the robot's answer to a stop, and when it last showed progress.
    engine::RoutineHandle stopAnswerRoutine_;
    double lastProgressTime_ = 0.0;
    double currentMaxProgress_ = 0.0;
    double observedMaxProgress_ = 0.0;
    double observedMinProgress_ = std::numeric_limits<double>::max();
    ComponentStateManager componentStateManager_{"DiagnosisManager"};
    // One key: the overlay hears one robot, through the function panel.
    engine::LogRateLimiter progressLines_{
        "[DiagnosisManager] diagnosis updates", kLoggedUpdatesPerSecond, 1,
        engine::SecondsClock(&engine::Time::realtimeSinceStartup)};

    struct Subscription {
        engine::Ref<engine::Button> button;
        engine::ListenerId id = 0;
    };
    std::vector<Subscription> subscriptions_;
};

}  // namespace teleop
