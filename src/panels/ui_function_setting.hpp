#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "delayed_diagnosis.pb.h"
#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/time.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/routine/routine.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"

namespace teleop {

class BodyTrackingUDPClient;
class CubeLoading;
class DiagnosisManager;
class RobotLinkCore;
class UIRobotServer;

// The function panel: back to the scene menu, control-mode switch and delay
// diagnosis. Each command is resent on a timer until the robot's reply shows
// its effect. Main thread only (the link raises both events it uses there).
class UIFunctionSetting : public engine::Behaviour {
  public:
    static constexpr const char* CONTROL_MODE_FOLLOW = "follow";
    static constexpr const char* CONTROL_MODE_INCREMENTAL = "incremental";
    static constexpr const char* BUTTON_TEXT_SWITCH_TO_INCREMENTAL = "切换增量控制";
    static constexpr const char* BUTTON_TEXT_SWITCH_TO_FOLLOW = "切换关节控制";
    static constexpr const char* SCENE_NAME_SETUP = "Setup";
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 10.0;
    static constexpr double DEFAULT_INTERVAL_SECONDS = 0.2;
    static constexpr double DIAGNOSIS_INTERVAL_SECONDS = 1.0;
    static constexpr double DIAGNOSIS_STOP_TIMEOUT_SECONDS = 10.0;
    // Robot reports logged per second; the rest are counted. A switch needs one report,
    // a diagnosis a few a second.
    static constexpr int kLoggedReportsPerSecond = 20;

    UIFunctionSetting() = default;
    ~UIFunctionSetting() override;

    // Scene-set; the three buttons are expected, the overlays may be missing.
    engine::Ref<engine::Button> SwitchScene;
    engine::Ref<engine::Button> SwitchMode;
    engine::Ref<engine::Button> Diagnose;
    engine::Ref<CubeLoading> loadingAnimation;
    engine::Ref<DiagnosisManager> diagnosisManager;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void OnSwitchScene();
    void OnSwitchMode();
    void OnDiagnose();
    void OnUDPClientChanged(engine::Ref<BodyTrackingUDPClient> newUdpClient);
    void OnControlModeReceived(const std::string& newControlMode);
    void OnDelayedDiagnosisResultReceived(const DelayedDiagnosisResult& result);
    void OnDiagnosisStopRequested();

    void SendControlModeCommandWithRetry(const std::string& controlMode, double timeoutSeconds,
                                         double intervalSeconds);
    void ResetButtonState();
    void ShowDiagnosisResult(const Result& result);

    void SendDelayedDiagnosisCommand(bool run);

    // Read-only views of the panel's state.
    const std::string& currentControlMode() const { return currentControlMode_; }
    const std::string& targetControlMode() const { return targetControlMode_; }
    bool isDiagnosisRunning() const { return isDiagnosisRunning_; }
    bool shouldStopSendingCommands() const { return shouldStopSendingCommands_; }
    bool isCurrentCommandStart() const { return isCurrentCommandStart_; }
    bool IsModeRetryRunning() const { return modeRetryRoutine_.IsRunning(); }
    bool IsDiagnosisRetryRunning() const { return diagnosisRetryRoutine_.IsRunning(); }
    BodyTrackingUDPClient* udpClient() const { return udpClient_.get(); }

  private:
    void SetupDiagnosisEvents();
    void UpdateButtonText();
    void SubscribeToUDPClientEvents();
    void UnsubscribeFromUDPClientEvents();
    void ResetControlModeState();
    void StartDiagnosis();
    void SendDelayedDiagnosisCommandWithRetry(bool run);
    void SendWithRetry(std::function<void()> send, std::function<bool()> isDone,
                       double timeoutSeconds, double intervalSeconds);
    engine::Routine GenericRetryRoutine(std::function<void()> send, std::function<bool()> isDone,
                                        double timeoutSeconds, double intervalSeconds);
    engine::Routine DelayedDiagnosisRetryRoutine(bool run);
    void SafeExecuteWithErrorHandling(const std::function<void()>& action,
                                      const std::string& operationName);
    void OnDiagnosisCompleted();
    void StopModeRetry();
    void StopDiagnosisRetry();
    // The robot the link talks to: the key of the lines its reports cause.
    std::string_view RobotKey() const;

    engine::Ref<UIRobotServer> uiRobotServer_;
    engine::ListenerId robotServerListener_ = 0;
    engine::Ref<BodyTrackingUDPClient> udpClient_;
    // The events live in the link's shared core: removal still works while the
    // link component is being torn down.
    std::weak_ptr<RobotLinkCore> subscribedCore_;
    engine::ListenerId controlModeListener_ = 0;
    engine::ListenerId diagnosisResultListener_ = 0;
    engine::Ref<DiagnosisManager> subscribedDiagnosisManager_;
    engine::ListenerId stopRequestedListener_ = 0;
    engine::ListenerId completedListener_ = 0;

    std::string currentControlMode_ = CONTROL_MODE_FOLLOW;
    std::string targetControlMode_;
    engine::Ref<engine::Label> switchModeButtonText_;
    engine::RoutineHandle modeRetryRoutine_;
    engine::RoutineHandle diagnosisRetryRoutine_;
    bool isDiagnosisRunning_ = false;
    bool shouldStopSendingCommands_ = false;
    bool isCurrentCommandStart_ = false;
    bool forwardingResult_ = false;  // a robot status is being handed to the overlay
    engine::LogRateLimiter modeReportLines_{
        "[UIFunctionSetting] control mode reports", kLoggedReportsPerSecond, 16,
        engine::SecondsClock(&engine::Time::realtimeSinceStartup)};
    engine::LogRateLimiter diagnosisResultLines_{
        "[UIFunctionSetting] diagnosis results", kLoggedReportsPerSecond, 16,
        engine::SecondsClock(&engine::Time::realtimeSinceStartup)};
};

}  // namespace teleop
