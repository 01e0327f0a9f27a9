#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/time.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/routine/routine.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/text_input.hpp"
#include "hand_wrench_srv.pb.h"

namespace teleop {

class BodyTrackingUDPClient;
class CubeLoading;
class RobotLinkCore;
class UIRobotServer;

// The item mass and force panel: GET fills the dropdown with the robot's
// records, an entry fills the four inputs, SEND writes them back as one
// record. Answers come on the link's receive thread and are moved to the main
// thread through the panel's locked action queue.
class WeightSetting : public engine::Behaviour {
  public:
    static constexpr int MAX_DROPDOWN_TEXT_LENGTH = 40;
    static constexpr double REQUEST_TIMEOUT_SECONDS = 10.0;
    static constexpr double REQUEST_INTERVAL_SECONDS = 0.2;

    WeightSetting();
    ~WeightSetting() override;

    // Scene-set; all but the overlay are expected.
    engine::Ref<engine::Button> GetSettingsButton;
    engine::Ref<engine::Button> SendDataButton;
    engine::Ref<CubeLoading> loadingAnimation;
    engine::Ref<engine::Dropdown> DropdownConfig;
    engine::Ref<engine::TextInput> WeightInput;
    engine::Ref<engine::TextInput> ForceXInput;
    engine::Ref<engine::TextInput> ForceYInput;
    engine::Ref<engine::TextInput> ForceZInput;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void OnGetSettings();
    void OnSendData();
    void OnWeightChanged(const std::string& value);
    void OnForceXChanged(const std::string& value);
    void OnForceYChanged(const std::string& value);
    void OnForceZChanged(const std::string& value);
    void OnDropdownValueChanged(int value);

    void OnUDPClientChanged(engine::Ref<BodyTrackingUDPClient> newUdpClient);
    // Any thread.
    void OnItemMassForceResponseReceived(std::shared_ptr<const ItemMassForceResponse> response);
    // Any thread; a missing action is ignored.
    void ScheduleMainThreadAction(std::function<void()> action);
    void ProcessMainThreadActions();
    void HandleItemMassForceResponseOnMainThread(const ItemMassForceResponse& response);

    void SendWeightRequestWithRetry(double timeoutSeconds, double intervalSeconds);
    void SendWeightDataWithRetry(float weight, float forceX, float forceY, float forceZ,
                                 const std::string& caseName, const std::string& description,
                                 double timeoutSeconds, double intervalSeconds);
    void UpdateDropdownFromResponse(const std::vector<ItemMassForce>& itemMassForces);
    static std::string CreateDisplayText(const ItemMassForce& item, int index);
    // Length in 16-bit text units; a cut never splits a character.
    static std::string TruncateText(const std::string& text, int maxLength);
    void UpdateInputFieldsFromConfig(const ItemMassForce& config);
    void LoadDefaultSettings();
    BodyTrackingUDPClient* GetUdpClient() const;

    float currentWeight() const { return currentWeight_; }
    float currentForceX() const { return currentForceX_; }
    float currentForceY() const { return currentForceY_; }
    float currentForceZ() const { return currentForceZ_; }
    const std::vector<ItemMassForce>& serverConfigurations() const { return serverConfigurations_; }
    bool IsRequestRunning() const { return retryRoutine_.IsRunning(); }
    std::size_t PendingActionCount() const;
    BodyTrackingUDPClient* udpClient() const { return udpClient_.get(); }

  private:
    static constexpr std::size_t kMaxPendingActions = 64;
    // What the receive thread may touch: it outlives the panel while a raise
    // is in flight, and it reaches the panel only through a weak reference.
    struct Shared {
        std::recursive_mutex mainThreadActionsLock;
        std::deque<std::function<void()>> mainThreadActions;
        std::size_t droppedActions = 0;  // not yet reported
        engine::Ref<WeightSetting> owner;
        // Responses skipped while the panel is gone or inactive, one line each at most a
        // few times a second (main thread; the world's clock).
        engine::LogRateLimiter skippedLines{
            "[WeightSetting] skipped responses", 5, 1,
            engine::SecondsClock(&engine::Time::realtimeSinceStartup)};
        engine::LogRateLimiter droppedLines{
            "[WeightSetting] dropped responses", 1, 1,
            engine::SecondsClock(&engine::Time::realtimeSinceStartup)};
    };
    static void Schedule(Shared& shared, std::function<void()> action);
    static std::function<void()> ResponseAction(
        Shared& shared, std::shared_ptr<const ItemMassForceResponse> response);

    void SubscribeToUDPClientEvents();
    void UnsubscribeFromUDPClientEvents();
    void SendWithRetry(std::function<void()> sendAction, std::function<bool()> isDone,
                       double timeoutSeconds, double intervalSeconds);
    engine::Routine WeightRetryRoutine(std::function<void()> sendAction,
                                       std::function<bool()> isDone, double timeoutSeconds,
                                       double intervalSeconds);
    void StopRetry();
    void ShowInputs();

    std::shared_ptr<Shared> shared_;
    engine::Ref<UIRobotServer> uiRobotServer_;
    engine::ListenerId robotServerListener_ = 0;
    engine::Ref<BodyTrackingUDPClient> udpClient_;
    std::weak_ptr<RobotLinkCore> subscribedCore_;
    engine::ListenerId responseListener_ = 0;
    float currentWeight_ = 0.0f;
    float currentForceX_ = 0.0f;
    float currentForceY_ = 0.0f;
    float currentForceZ_ = 0.0f;
    std::vector<ItemMassForce> serverConfigurations_;
    engine::RoutineHandle retryRoutine_;
};

}  // namespace teleop
