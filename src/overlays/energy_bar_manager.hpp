#pragma once

#include <array>
#include <chrono>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/template.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/color.hpp"
#include "engine/render/sprite.hpp"
#include "overlays/energy_bar.hpp"
#include "overlays/motor_data.hpp"

namespace teleop {

class CubeLoading;
class DiagnosisManager;

// The motor-current panel: 26 bars (7 per arm, 6 per hand) fed by the link with
// MotorData texts on the main thread. Hidden until data come and while the
// loading or the diagnosis overlay shows.
class EnergyBarManager : public engine::Behaviour {
  public:
    static constexpr int LEFT_ARM_START = 0;
    static constexpr int LEFT_ARM_COUNT = 7;
    static constexpr int RIGHT_ARM_START = 7;
    static constexpr int RIGHT_ARM_COUNT = 7;
    static constexpr int LEFT_HAND_START = 14;
    static constexpr int LEFT_HAND_COUNT = 6;
    static constexpr int RIGHT_HAND_START = 20;
    static constexpr int RIGHT_HAND_COUNT = 6;
    static constexpr int BAR_COUNT = 26;
    // A robot sends 50 updates a second; a flood of spoofed data brings up to 64 a
    // frame. Beyond this many updates a second their lines are counted, not written.
    static constexpr int kLoggedUpdatesPerSecond = 60;
    static constexpr int kErrorLinesPerSecond = 20;

    EnergyBarManager();
    ~EnergyBarManager() override;

    std::vector<std::optional<EnergyBar>> energyBars;
    engine::Template energyBarPrefab;
    engine::Color lowCurrentColor{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color mediumCurrentColor{1.0f, 0.92156863f, 0.015686275f, 1.0f};
    engine::Color highCurrentColor{1.0f, 0.0f, 0.0f, 1.0f};
    float leftArmX = -0.82f;
    float rightArmX = 0.82f;
    float armPitchMaxCurrent = 63.495f;
    float armRollMaxCurrent = 15.0f;
    float armYawMaxCurrent = 15.0f;
    float forearmMaxCurrent = 15.0f;
    float handYawMaxCurrent = 3.0f;
    float handRollMaxCurrent = 3.0f;
    float handPitchMaxCurrent = 3.0f;
    float fingerMaxCurrent = 0.6f;
    float lowThresholdPercent = 0.33f;
    float highThresholdPercent = 0.67f;
    float minValueChange = 0.01f;
    float minUpdateInterval = 0.1f;
    engine::Ref<CubeLoading> loadingAnimation;
    engine::Ref<DiagnosisManager> diagnosisManager;
    float armPitchY = -1.496f;
    float armRollY = -1.22f;
    float armYawY = -0.953f;
    float forearmY = -0.672f;
    float handYawY = -0.408f;
    float handRollY = -0.135f;
    float handPitchY = 0.13f;
    std::vector<glm::vec3> leftHandPositions;
    std::vector<glm::vec3> rightHandPositions;

    // Own state, public for inspection as the panel's other fields are.
    std::optional<MotorData> currentMotorData;
    std::vector<float> lastCurrentValues;
    double lastUpdateTime = 0.0;  // frame time of the last applied update, any bar
    std::array<std::string, 14> armJointNames;
    std::array<std::string, 12> handJointNames;
    std::shared_ptr<engine::Sprite> squareSprite;

    // The panel's own active flag (parents not considered).
    bool IsVisible() const;
    // Never fails towards the caller.
    void UpdateMotorData(const std::string& jsonData);
    void HideEnergyBars();
    void UpdateEnergyBar(int index, float currentValue);
    void UpdateAllEnergyBars(const std::vector<float>& currentValues);
    bool ShouldShowEnergyBars() const;
    void SetTargetCamera(engine::Camera* camera);
    void SetFollowCamera(bool follow);
    void TestMotorData();
    void SimpleTest();
    void TestGroupBars(int startIndex, int count, const std::string& groupName);

    // Rebuild after tunables changed while running: every bar back at 0.
    void OnValidate();

    // Label text of one current: |value| with two decimals and the unit.
    static std::string CurrentText(float absoluteValue);

    void Start() override;

  private:
    void CreateSquareSprite();
    void CreateEnergyBars();
    void CreateEnergyBarsFromLayout();
    void CreateEnergyBar(int index, glm::vec3 position, const std::string& name,
                         const std::string& jointName, float maxValue);
    engine::Color ColorFor(float absoluteValue, float maxValue) const;
    void EnsureLastCurrentValues();
    void ApplyMotorData(const MotorDataText& text, bool logLines);
    std::chrono::steady_clock::time_point LogClock() const;

    bool started_ = false;
    // Whole updates are written or counted, so the log never shows half of one.
    engine::LogRateLimiter updateLines_{"[EnergyBarManager] motor data updates",
                                        kLoggedUpdatesPerSecond, 1, [this] { return LogClock(); }};
    engine::LogRateLimiter errorLines_{"[EnergyBarManager] motor data errors", kErrorLinesPerSecond,
                                       1, [this] { return LogClock(); }};
};

}  // namespace teleop
