/*
 * Turns motor-current texts into 26 bars, each with a fill level, a colour and a label. Start must
 * run first: it builds the sprite and the bars, then hides the panel. After that UpdateMotorData
 * parses a text, decides whether the panel shows, and lets ApplyMotorData hand each current to
 * UpdateEnergyBar, the one place where a bar's fill, colour and label change. The bar table and
 * lastCurrentValues run in parallel under the same index: left arm, right arm, left hand, right
 * hand. Empty entries are allowed in the table, and updates to them do nothing.
 */
#include "overlays/energy_bar_manager.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>

#include "engine/core/time.hpp"
#include "engine/core/transform.hpp"
#include "engine/core/world.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/ui/rect_transform.hpp"
#include "overlays/camera_follower.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"

namespace teleop {

using engine::Log;

namespace {

// The infinities have no digits to show; the bar is full and red anyway.
constexpr float kLargestShownCurrent = 99999.99f;

// Fourteen arm currents and twelve hand currents, one for each bar. With the default maxima, index
// 5 (-5.89638 against 3) gives a full red bar, while index 6 (-0.9157524 against 3) gives a green
// one about 31% full.
const char* const kTestMotorData =
    "{\"motor_cur\": [0.12, -0.35, 0.33, -0.0871, 0.2, -5.89638, -0.9157524, 0.05, -0.92, "
    "0.31, -0.14, 0.0, 0.27, -0.66], \"eef_cur\": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "
    "0.0, 0.0, 0.0, 0.0]}";

}  // namespace

// The table starts with 26 empty entries; objects come only with Start. The order of positions and
// names is the order of the incoming values, so entry i of a hand list must describe the same
// finger as value i. The right-hand positions are the left ones with x negated.
EnergyBarManager::EnergyBarManager()
    : energyBars(BAR_COUNT),
      leftHandPositions{{-0.885f, 0.647f, 0.0f}, {-1.011f, 0.644f, 0.0f}, {-0.771f, 0.64f, 0.0f},
                        {-0.661f, 0.603f, 0.0f}, {-0.559f, 0.425f, 0.0f}, {-0.449f, 0.336f, 0.0f}},
      rightHandPositions{{0.885f, 0.647f, 0.0f}, {1.011f, 0.644f, 0.0f}, {0.771f, 0.64f, 0.0f},
                         {0.661f, 0.603f, 0.0f}, {0.559f, 0.425f, 0.0f}, {0.449f, 0.336f, 0.0f}},
      armJointNames{"l_arm_pitch", "l_arm_roll",   "l_arm_yaw",   "l_forearm",   "l_hand_yaw",
                    "l_hand_roll", "l_hand_pitch", "r_arm_pitch", "r_arm_roll",  "r_arm_yaw",
                    "r_forearm",   "r_hand_yaw",   "r_hand_roll", "r_hand_pitch"},
      handJointNames{"l_thumb", "l_thumb_abductor", "l_index", "l_middle", "l_ring", "l_pinky",
                     "r_thumb", "r_thumb_abductor", "r_index", "r_middle", "r_ring", "r_pinky"} {}

EnergyBarManager::~EnergyBarManager() = default;

void EnergyBarManager::Start() {
    // The sprite must exist before the bars, because CreateEnergyBar copies the squareSprite
    // pointer into each fill image. started_ is set last, so OnValidate does nothing until the
    // first build is complete.
    lastCurrentValues.assign(energyBars.size(), 0.0f);
    CreateSquareSprite();
    CreateEnergyBars();
    gameObject().SetActive(false);  // hidden until data come
    started_ = true;
}

// One white pixel is enough, since the image's fill amount and colour carry all the information.
// The pivot is the centre, and all bars share this one sprite.
void EnergyBarManager::CreateSquareSprite() {
    auto texture = std::make_shared<engine::Texture2D>(1, 1);
    texture->SetPixel(0, 0, engine::Color::white);
    texture->Apply();
    squareSprite = engine::Sprite::Create(texture, engine::Rect(0.0f, 0.0f, 1.0f, 1.0f),
                                          glm::vec2(0.5f, 0.5f));
}

// Serves both the first build and each rebuild. Old objects are destroyed before their entries are
// cleared, as the entry holds the reference needed to find them. Without a prefab all entries stay
// empty and later updates return early.
void EnergyBarManager::CreateEnergyBars() {
    for (auto& entry : energyBars) {
        if (entry && entry->barObject) gameObject().world().DestroyImmediate(*entry->barObject);
        entry.reset();
    }
    if (!energyBarPrefab) return;
    CreateEnergyBarsFromLayout();
}

void EnergyBarManager::CreateEnergyBarsFromLayout() {
    // A scene may give a shorter table; the layout needs all 26 places.
    if (energyBars.size() < BAR_COUNT) energyBars.resize(BAR_COUNT);
    // The resize above may have made the bar table longer than the list of last values, so the two
    // are brought level again.
    EnsureLastCurrentValues();
    // Both arms read these two arrays, so they share heights and maxima and differ only in x. The
    // order must match armJointNames: arm pitch, roll, yaw, forearm, then hand yaw, roll, pitch.
    const float ys[LEFT_ARM_COUNT] = {armPitchY, armRollY,  armYawY,   forearmY,
                                      handYawY,  handRollY, handPitchY};
    const float maxima[LEFT_ARM_COUNT] = {armPitchMaxCurrent, armRollMaxCurrent, armYawMaxCurrent,
                                          forearmMaxCurrent,  handYawMaxCurrent, handRollMaxCurrent,
                                          handPitchMaxCurrent};
    for (int i = 0; i < LEFT_ARM_COUNT; ++i) {
        CreateEnergyBar(LEFT_ARM_START + i, {leftArmX, ys[i], 0.0f}, fmt::format("LeftArm_{}", i),
                        armJointNames[LEFT_ARM_START + i], maxima[i]);
    }
    for (int i = 0; i < RIGHT_ARM_COUNT; ++i) {
        CreateEnergyBar(RIGHT_ARM_START + i, {rightArmX, ys[i], 0.0f},
                        fmt::format("RightArm_{}", i), armJointNames[RIGHT_ARM_START + i],
                        maxima[i]);
    }
    // The position lists are public and may be shorter than six; a finger without an entry is
    // placed at the origin instead of reading past the end.
    const auto handPosition = [](const std::vector<glm::vec3>& positions, int i) {
        return i < static_cast<int>(positions.size()) ? positions[i] : glm::vec3(0.0f);
    };
    for (int i = 0; i < LEFT_HAND_COUNT; ++i) {
        CreateEnergyBar(LEFT_HAND_START + i, handPosition(leftHandPositions, i),
                        fmt::format("LeftHand_{}", i), handJointNames[i], fingerMaxCurrent);
    }
    for (int i = 0; i < RIGHT_HAND_COUNT; ++i) {
        // Bar indices and name indices differ here: right finger 2 is bar 22 but name 8, because
        // handJointNames holds only the twelve hand names.
        CreateEnergyBar(RIGHT_HAND_START + i, handPosition(rightHandPositions, i),
                        fmt::format("RightHand_{}", i), handJointNames[LEFT_HAND_COUNT + i],
                        fingerMaxCurrent);
    }
}

// Clones the prefab under the panel, finds the parts that UpdateEnergyBar will drive and stores
// them at the index. The index is not checked here; the layout code has already made sure of at
// least 26 entries.
void EnergyBarManager::CreateEnergyBar(int index, glm::vec3 position, const std::string& name,
                                       const std::string& /*jointName*/, float maxValue) {
    engine::SceneObject& copy = gameObject().world().Instantiate(energyBarPrefab, &transform());
    copy.setName(name);
    // A prefab with a RectTransform is placed by its anchored position, which takes x and y only;
    // any other gets the full local position.
    if (auto* rect = copy.GetComponent<engine::RectTransform>()) {
        rect->setAnchoredPosition({position.x, position.y});
    } else {
        copy.transform().setLocalPosition(position);
    }
    EnergyBar bar;
    bar.barObject = &copy;
    bar.maxValue = maxValue;
    bar.currentValue = 0.0f;

    // The fill image is looked up by path first, \"Background/Fill\" and then \"Fill\". Only if
    // both fail does the order of the images decide: the second of several, or the sole one.
    // Renaming these children in the prefab can therefore make another image act as the fill.
    engine::Image* fill = nullptr;
    if (engine::Transform* path = copy.transform().Find("Background/Fill"))
        fill = path->GetComponent<engine::Image>();
    if (fill == nullptr) {
        if (engine::Transform* path = copy.transform().Find("Fill"))
            fill = path->GetComponent<engine::Image>();
    }
    if (fill == nullptr) {
        const std::vector<engine::Image*> images =
            copy.GetComponentsInChildren<engine::Image>(true);
        if (images.size() >= 2) {
            fill = images[1];
        } else if (images.size() == 1) {
            fill = images[0];
        }
    }
    // Without a fill image the entry is still stored, but UpdateEnergyBar returns before
    // activating it, so such a bar stays hidden.
    if (fill != nullptr) {
        fill->type = engine::Image::Type::Filled;
        fill->fillMethod = engine::Image::FillMethod::Vertical;
        fill->sprite = squareSprite;
        bar.fillImage = fill;
    }
    bar.valueText = copy.GetComponentInChildren<engine::Label>(true);
    energyBars[static_cast<std::size_t>(index)] = std::move(bar);
    copy.SetActive(false);  // each bar shows with its first value
}

bool EnergyBarManager::IsVisible() const {
    return gameObject().activeSelf();
}

void EnergyBarManager::HideEnergyBars() {
    gameObject().SetActive(false);
    Log::Info("[EnergyBarManager] EnergyBarManager hidden - no motor data");
}

// An overlay whose reference is empty counts as not showing, so a scene without either of them
// always lets the panel show.
bool EnergyBarManager::ShouldShowEnergyBars() const {
    if (CubeLoading* loading = loadingAnimation.get(); loading != nullptr && loading->IsVisible())
        return false;
    if (DiagnosisManager* diagnosis = diagnosisManager.get();
        diagnosis != nullptr && diagnosis->IsShowingAnyUI())
        return false;
    return true;
}

// Every exception ends here, and a failed update leaves the bars as they were or partly updated.
// Text that cannot be read keeps the previous currentMotorData, whereas an empty or null text
// clears it and only logs a warning.
void EnergyBarManager::UpdateMotorData(const std::string& jsonData) {
    try {
        MotorDataReading reading = ReadMotorDataJson(jsonData);
        if (reading.failed()) {
            if (errorLines_.Allow())
                Log::Error("Error updating motor data: {}", engine::QuoteBounded(reading.error));
            return;
        }
        currentMotorData.reset();
        if (reading.record) currentMotorData = reading.record->data;
        if (!reading.record) {
            if (errorLines_.Allow()) Log::Warning("Failed to parse motor data JSON");
            return;
        }
        // Showing and hiding follow local state, so those lines are bounded already.
        const bool show = ShouldShowEnergyBars();
        // Visibility is settled before the values are applied. An update that hides the panel
        // returns without touching the bars; the record is already kept in currentMotorData by
        // then.
        if (!IsVisible() && show) {
            gameObject().SetActive(true);
            Log::Info("[EnergyBarManager] Showing EnergyBarManager - first motor data received");
        }
        if (IsVisible() && !show) {
            gameObject().SetActive(false);
            Log::Info(
                "[EnergyBarManager] Hiding EnergyBarManager - loading animation or diagnosis is "
                "showing");
            return;
        }
        // The limiter is asked once for the whole update and the answer passed down as a flag, so
        // the number of lines per update does not matter to the limit.
        ApplyMotorData(*reading.record, updateLines_.Allow());
    } catch (const std::exception& failure) {
        if (errorLines_.Allow())
            Log::Error("Error updating motor data: {}", engine::QuoteBounded(failure.what()));
    } catch (...) {
        if (errorLines_.Allow()) Log::Error("Error updating motor data: unknown failure");
    }
}

// Bars without a matching value keep their last state: a missing list or a short one is no reset.
// Values beyond the 14 arm places or the 12 hand places are ignored, though the summary lines
// report the full list size.
void EnergyBarManager::ApplyMotorData(const MotorDataText& text, bool logLines) {
    const std::vector<float>& motor = text.data.motor_cur;
    if (text.hasMotorCur && !motor.empty()) {
        const std::size_t arms = LEFT_ARM_COUNT + RIGHT_ARM_COUNT;
        for (std::size_t i = 0; i < motor.size() && i < arms; ++i)
            UpdateEnergyBar(static_cast<int>(i), motor[i]);
        if (logLines) Log::Info("Updated motor_cur data for {} motors", motor.size());
    } else if (logLines) {
        Log::Info("No motor_cur data to update");
    }
    if (!text.hasEefCur) {
        if (logLines) Log::Info("No eef_cur data to update");
        return;
    }
    const std::vector<float>& eef = text.data.eef_cur;
    const std::string maxText = engine::json::FloatText(fingerMaxCurrent);
    for (int i = 0; i < LEFT_HAND_COUNT && i < static_cast<int>(eef.size()); ++i) {
        UpdateEnergyBar(LEFT_HAND_START + i, eef[static_cast<std::size_t>(i)]);
        if (logLines) {
            Log::Info("Left finger {}: current = {}A, max = {}A", i,
                      engine::json::FloatText(eef[static_cast<std::size_t>(i)]), maxText);
        }
    }
    // The hand list holds the left fingers first, then the right. Entry 7, for example, is right
    // finger 1 and goes to bar 21. A list of eight values updates the six left fingers and two
    // right ones.
    for (int j = 0; j < RIGHT_HAND_COUNT && LEFT_HAND_COUNT + j < static_cast<int>(eef.size());
         ++j) {
        const float value = eef[static_cast<std::size_t>(LEFT_HAND_COUNT + j)];
        UpdateEnergyBar(RIGHT_HAND_START + j, value);
        if (logLines) {
            Log::Info("Right finger {}: current = {}A, max = {}A", j,
                      engine::json::FloatText(value), maxText);
        }
    }
    if (logLines) Log::Info("Updated eef_cur data for {} end effectors", eef.size());
}

// The world's clock: steady in the app, a manual clock under test.
std::chrono::steady_clock::time_point EnergyBarManager::LogClock() const {
    const std::chrono::duration<double> seconds(gameObject().world().realtimeSinceStartup());
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds));
}

// Grows the list to the size of the bar table and never shrinks it. Values already there are kept,
// so a rebuild does not forget what was last applied.
void EnergyBarManager::EnsureLastCurrentValues() {
    if (lastCurrentValues.size() < energyBars.size())
        lastCurrentValues.resize(energyBars.size(), 0.0f);
}

void EnergyBarManager::UpdateEnergyBar(int index, float currentValue) {
    if (index < 0 || index >= static_cast<int>(energyBars.size())) return;
    std::optional<EnergyBar>& entry = energyBars[static_cast<std::size_t>(index)];
    if (!entry || !entry->fillImage) return;
    EnergyBar& bar = *entry;
    // Before the skip test: a skipped bar still becomes visible.
    if (engine::SceneObject* object = bar.barObject.get();
        object != nullptr && !object->activeSelf())
        object->SetActive(true);
    // The index was checked against energyBars only, and that public table can be resized from
    // outside, so the second list is levelled before it is indexed.
    EnsureLastCurrentValues();
    float& last = lastCurrentValues[static_cast<std::size_t>(index)];
    const double now = engine::Time::time();
    // An update is skipped only if the change is small, the value is not zero and some bar was
    // updated a moment ago. With the defaults, 2.005 after 2.0 is skipped within 0.1 s. Exact zero
    // always passes, so a bar can return to empty at once. NaN passes too, as comparisons with it
    // are false.
    if (std::fabs(currentValue - last) < minValueChange && currentValue != 0.0f &&
        now - lastUpdateTime < minUpdateInterval)
        return;
    // Stored only for applied values, so slow drift adds up: after 2.0, a skipped 2.005 leaves 2.0
    // here and a following 2.011 is applied. The sign is kept for this comparison and dropped only
    // afterwards.
    last = currentValue;
    const float a = std::fabs(currentValue);
    bar.currentValue = a;
    const float max = bar.maxValue;
    float fill = 0.0f;
    engine::Color color = lowCurrentColor;
    if (std::isnan(a)) {
        // No reading: empty and green, with a placeholder label.
    } else if (!(max > 0.0f) || a >= max) {
        // At or beyond the maximum (or no usable maximum): full and red.
        fill = 1.0f;
        color = highCurrentColor;
    } else {
        // A current of 6 with a maximum of 15 fills 0.4 of the bar.
        fill = a / max;
        color = ColorFor(a, max);
    }
    if (engine::Image* image = bar.fillImage.get()) {
        image->setFillAmount(fill);
        image->setColor(color);
    }
    if (engine::Label* label = bar.valueText.get()) label->setText(CurrentText(a));
    lastUpdateTime = now;
}

// Blends from the low to the medium colour between two thresholds. With a maximum of 15 and the
// defaults they are 4.95 and 10.05, so 7.5 gives t = 2.55 / 5.1 = 0.5, halfway. The high colour is
// not used here; the caller picks it from the maximum on.
engine::Color EnergyBarManager::ColorFor(float a, float max) const {
    const float low = max * lowThresholdPercent;
    const float high = max * highThresholdPercent;
    if (a > high) return mediumCurrentColor;
    if (a <= low) return lowCurrentColor;
    // Reached only with low < a <= high, so the span is positive; the guard
    // keeps a broken threshold pair from dividing by zero all the same.
    const float span = high - low;
    const float t = span > 0.0f ? engine::Clamp01((a - low) / span) : 0.0f;
    return lowCurrentColor + (mediumCurrentColor - lowCurrentColor) * t;
}

// Expects a value without sign, as the caller passes the magnitude. Infinity becomes
// \">99999.99A\" and NaN becomes \"--A\".
std::string EnergyBarManager::CurrentText(float absoluteValue) {
    if (std::isnan(absoluteValue)) return "--A";
    if (std::isinf(absoluteValue)) return fmt::format(">{:.2f}A", kLargestShownCurrent);
    return fmt::format("{:.2f}A", absoluteValue);
}

// Takes one value per bar in table order, so index 14 is the first left finger, unlike the motor
// texts with their separate hand list. Surplus values are ignored.
void EnergyBarManager::UpdateAllEnergyBars(const std::vector<float>& currentValues) {
    for (std::size_t i = 0; i < currentValues.size() && i < energyBars.size(); ++i)
        UpdateEnergyBar(static_cast<int>(i), currentValues[i]);
}

void EnergyBarManager::SetTargetCamera(engine::Camera* camera) {
    if (auto* follower = GetComponent<CameraFollower>()) follower->SetTargetCamera(camera);
}

void EnergyBarManager::SetFollowCamera(bool follow) {
    if (auto* follower = GetComponent<CameraFollower>()) follower->SetFollowCamera(follow);
}

// Takes the same path as real data, including the visibility check and the logging.
void EnergyBarManager::TestMotorData() {
    UpdateMotorData(kTestMotorData);
}

// Writes to the bars directly and leaves the panel's own active flag alone, so a hidden panel
// stays hidden.
void EnergyBarManager::SimpleTest() {
    if (energyBars.empty()) return;
    TestGroupBars(LEFT_ARM_START, LEFT_ARM_COUNT, "LeftArm");
    TestGroupBars(RIGHT_ARM_START, RIGHT_ARM_COUNT, "RightArm");
    TestGroupBars(LEFT_HAND_START, LEFT_HAND_COUNT, "LeftHand");
    TestGroupBars(RIGHT_HAND_START, RIGHT_HAND_COUNT, "RightHand");
}

void EnergyBarManager::TestGroupBars(int startIndex, int count, const std::string& /*groupName*/) {
    for (int i = 0; i < count; ++i) {
        const int index = startIndex + i;
        if (index < 0 || index >= static_cast<int>(energyBars.size())) continue;
        const auto& entry = energyBars[static_cast<std::size_t>(index)];
        // The values rise by 2 A per bar: 2 to 14 for an arm, 2 to 12 for a hand. With the default
        // finger maximum of 0.6 every hand bar is full and red.
        if (entry && entry->fillImage) UpdateEnergyBar(index, static_cast<float>(i + 1) * 2.0f);
    }
}

// Rebuilding is what brings new positions and maxima into effect, because each bar copies them
// when it is created.
void EnergyBarManager::OnValidate() {
    if (!started_) return;
    CreateEnergyBars();
    EnsureLastCurrentValues();
    for (std::size_t i = 0; i < energyBars.size(); ++i) {
        const auto& entry = energyBars[i];
        // Rebuilt entries hold 0, and zero is never skipped, so each bar with a fill image is
        // activated and drawn empty even right after another update.
        if (entry && entry->fillImage) UpdateEnergyBar(static_cast<int>(i), entry->currentValue);
    }
}

}  // namespace teleop
