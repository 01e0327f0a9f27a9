/*
 * Feeds motor readings to the energy bar panel, as JSON text or by direct calls, and checks the
 * labels, fills, colours, visibility and log lines that result. BarsFixture builds a world holding
 * the panel and runs one frame, so its tests begin with the bars built and the panel hidden. Frame
 * moves simulated time on, which lets a test place updates inside or outside the skip interval and
 * the one-second log window. StreamUpdate and StreamLines pair a numbered update with the lines
 * expected from it. The last test covers the camera follower that shares the panel's object.
 */
#include "overlays/energy_bar_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/test_world.hpp"
#include "engine/io/json.hpp"
#include "engine/io/log.hpp"
#include "engine/ui/rect_transform.hpp"
#include "overlays/camera_follower.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/motor_data.hpp"

namespace teleop {
namespace {

using engine::Color;
using engine::LogLevel;
using engine::SceneObject;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A bar as the scene's template has it: a background image with a fill image
// under it and a value label.
engine::Template BarTemplate() {
    // The fill lies two levels down, at Background/Fill, beside no other image but its own parent.
    // The label starts as "-", so a test that still reads "-" knows that no value has been applied
    // to that bar yet.
    return {"Bar", [](SceneObject& root) {
                engine::World& world = root.world();
                SceneObject& background = world.CreateObject("Background", &root);
                background.AddComponent<engine::Image>();
                world.CreateObject("Fill", &background).AddComponent<engine::Image>();
                world.CreateObject("Value", &root).AddComponent<engine::Label>("-");
            }};
}

// The raw pointers refer to objects that live in the world, so they must not be used after the
// fixture is gone. The world is declared ahead of them and is therefore ready when the constructor
// body creates the panel.
struct BarsFixture {
    explicit BarsFixture(engine::Template bar = BarTemplate()) {
        panel = &world->CreateObject("EnergyBars");
        bars = &panel->AddComponent<EnergyBarManager>();
        // The template has to be in place before the first frame, because Start builds the bars
        // from it during that frame.
        bars->energyBarPrefab = std::move(bar);
        world.Frame(0.5);  // Start builds the bars and hides the panel
    }
    // A slot is an optional: at() throws on a bad index, but reading an empty slot is undefined.
    // The helpers below also need a fill image or a label, so tests with unusual templates check
    // those pointers themselves first.
    const EnergyBar& Bar(int i) const { return *bars->energyBars.at(static_cast<std::size_t>(i)); }
    float Fill(int i) const { return Bar(i).fillImage->fillAmount(); }
    Color Colour(int i) const { return Bar(i).fillImage->color(); }
    std::string Text(int i) const { return Bar(i).valueText->text(); }
    bool Active(int i) const { return Bar(i).barObject->activeSelf(); }
    // One message per frame, the frames far enough apart that nothing is skipped.
    void Send(const std::string& json) {
        // Time moves before the message, so the update already sees the later clock. Swapping the
        // two lines would put the first message into the same instant as whatever the test did
        // before it.
        world.Frame(0.2);
        bars->UpdateMotorData(json);
    }

    engine::TestWorld world;
    SceneObject* panel = nullptr;
    EnergyBarManager* bars = nullptr;
};

// The tolerance allows expected blends to be written to four places: halfway from green to yellow,
// g is (1 + 0.92156863) / 2 = 0.96078, which the table gives as 0.9608.
void ExpectColour(const Color& actual, const Color& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-4f);
    EXPECT_NEAR(actual.g, expected.g, 1e-4f);
    EXPECT_NEAR(actual.b, expected.b, 1e-4f);
    EXPECT_NEAR(actual.a, expected.a, 1e-4f);
}

TEST(EnergyBarManager, StartBuildsTheTwentySixBarsHiddenInTheirLayout) {
    BarsFixture f;
    EXPECT_FALSE(f.bars->IsVisible());
    ASSERT_EQ(f.bars->energyBars.size(), 26u);
    // The samples sit mostly at the edges of the four groups: bars 0-6 are the left arm, 7-13 the
    // right arm, 14-19 the left hand and 20-25 the right hand. The sides mirror each other in x,
    // so bar 0 is at -0.82 and bar 7 at 0.82 with the same height and maximum.
    const struct {
        int index;
        const char* name;
        glm::vec3 position;
        float max;
    } expected[] = {
        {0, "LeftArm_0", {-0.82f, -1.496f, 0}, 63.495f},
        {1, "LeftArm_1", {-0.82f, -1.22f, 0}, 15},
        {3, "LeftArm_3", {-0.82f, -0.672f, 0}, 15},
        {4, "LeftArm_4", {-0.82f, -0.408f, 0}, 3},
        {6, "LeftArm_6", {-0.82f, 0.13f, 0}, 3},
        {7, "RightArm_0", {0.82f, -1.496f, 0}, 63.495f},
        {13, "RightArm_6", {0.82f, 0.13f, 0}, 3},
        {14, "LeftHand_0", {-0.885f, 0.647f, 0}, 0.6f},
        {15, "LeftHand_1", {-1.011f, 0.644f, 0}, 0.6f},
        {19, "LeftHand_5", {-0.449f, 0.336f, 0}, 0.6f},
        {20, "RightHand_0", {0.885f, 0.647f, 0}, 0.6f},
        {25, "RightHand_5", {0.449f, 0.336f, 0}, 0.6f},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const EnergyBar& bar = f.Bar(e.index);
        EXPECT_EQ(bar.barObject->name(), e.name);
        EXPECT_EQ(bar.barObject->parent(), f.panel);
        EXPECT_EQ(bar.barObject->transform().localPosition(), e.position);
        EXPECT_FLOAT_EQ(bar.maxValue, e.max);
        // Each bar has its own inactive flag besides the hidden panel; the first value that
        // reaches a bar turns it on.
        EXPECT_FALSE(bar.barObject->activeSelf());
        EXPECT_EQ(bar.fillImage->gameObject().name(), "Fill");
        EXPECT_EQ(bar.fillImage->type, engine::Image::Type::Filled);
        EXPECT_EQ(bar.fillImage->fillMethod, engine::Image::FillMethod::Vertical);
        EXPECT_EQ(bar.fillImage->sprite, f.bars->squareSprite);
        EXPECT_EQ(bar.valueText->gameObject().name(), "Value");
    }
    ASSERT_TRUE(f.bars->squareSprite);
    EXPECT_EQ(f.bars->squareSprite->pivot(), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(f.bars->squareSprite->texture()->GetPixel(0, 0), Color::white);
    // The zeros are the baseline for the skip rule: the first reading of each bar is compared with
    // 0, so a tiny first value counts as a small change.
    EXPECT_EQ(f.bars->lastCurrentValues, std::vector<float>(26, 0.0f));
}

TEST(EnergyBarManager, FillImageSearchOrderAndLayoutRectangles) {
    // Two images and no "Fill" path: the second one fills; a layout rectangle
    // takes the anchored position.
    BarsFixture two({"Bar", [](SceneObject& root) {
                         root.AddComponent<engine::RectTransform>();
                         root.AddComponent<engine::Image>();
                         root.world().CreateObject("Inner", &root).AddComponent<engine::Image>();
                     }});
    // The image on the root itself comes first in the search and serves as background, which
    // leaves the child's image as the fill.
    EXPECT_EQ(two.Bar(0).fillImage->gameObject().name(), "Inner");
    EXPECT_EQ(two.Bar(0).barObject->GetComponent<engine::RectTransform>()->anchoredPosition(),
              glm::vec2(-0.82f, -1.496f));
    // A template without a label still gives a usable bar; its text pointer is simply empty.
    EXPECT_FALSE(two.Bar(0).valueText);

    BarsFixture fillChild(
        {"Bar", [](SceneObject& root) {
             root.AddComponent<engine::Image>();
             root.world().CreateObject("Fill", &root).AddComponent<engine::Image>();
             root.world().CreateObject("Other", &root).AddComponent<engine::Image>();
         }});
    // The image named "Fill" is taken even though it is directly under the root here and another
    // image follows it.
    EXPECT_EQ(fillChild.Bar(0).fillImage->gameObject().name(), "Fill");

    // No image at all: the bar exists but never shows.
    BarsFixture none({"Bar", [](SceneObject&) {}});
    EXPECT_FALSE(none.Bar(0).fillImage);
    none.bars->UpdateEnergyBar(0, 5.0f);
    EXPECT_FALSE(none.Bar(0).barObject->activeSelf());

    // No template: no bars, updates do nothing.
    BarsFixture empty(engine::Template{});
    // The slots exist without a template, since at(0) would throw otherwise, but they hold no bar.
    // The calls below cover an empty slot and the two indexes just outside 0-25.
    EXPECT_FALSE(empty.bars->energyBars.at(0).has_value());
    empty.bars->UpdateEnergyBar(0, 5.0f);
    empty.bars->UpdateEnergyBar(-1, 5.0f);
    empty.bars->UpdateEnergyBar(26, 5.0f);
}

// The thresholds are fractions of the bar's maximum, not amperes. Rows that leave them out get
// 0.33 and 0.67; the other rows set both.
struct ColourCase {
    const char* name;
    float value;
    float fill;
    Color colour;
    const char* label;
    float low = 0.33f;
    float high = 0.67f;
};

TEST(EnergyBarManager, FillColourAndLabelFollowTheThresholds) {
    const Color green{0, 1, 0, 1};
    const Color yellow{1, 0.92156863f, 0.015686275f, 1};
    const Color red{1, 0, 0, 1};
    // On a 15 A bar the limits are 4.95 A and 10.05 A. Up to the first the colour is green,
    // between them it blends to yellow, above the second it stays yellow, and red starts at the
    // full maximum.
    const float greenLimit = 15.0f * 0.33f;
    const float yellowLimit = 15.0f * 0.67f;
    // For 7.5 A the fill is 7.5 / 15 = 0.5, and (0.5 - 0.33) / (0.67 - 0.33) = 0.5 puts the colour
    // halfway from green to yellow. Equal thresholds leave no span to blend over, so the colour
    // jumps from green to yellow; with swapped ones, passing the high threshold decides. Infinity
    // gets a capped label, while finite values print in full however long they are.
    const ColourCase cases[] = {
        {"half way", 7.5f, 0.5f, {0.5f, 0.9608f, 0.0078f, 1}, "7.50A"},
        {"negative reads as its size", -7.5f, 0.5f, {0.5f, 0.9608f, 0.0078f, 1}, "7.50A"},
        {"zero", 0.0f, 0.0f, green, "0.00A"},
        {"at the green limit", greenLimit, greenLimit / 15.0f, green, "4.95A"},
        {"just above it", std::nextafter(greenLimit, 100.0f), greenLimit / 15.0f, green, "4.95A"},
        {"at the yellow limit", yellowLimit, yellowLimit / 15.0f, yellow, "10.05A"},
        {"above it", 12.0f, 0.8f, yellow, "12.00A"},
        {"at the maximum", 15.0f, 1.0f, red, "15.00A"},
        {"beyond it", -40.0f, 1.0f, red, "40.00A"},
        {"equal thresholds, at them", 7.5f, 0.5f, green, "7.50A", 0.5f, 0.5f},
        {"equal thresholds, above", 7.6f, 7.6f / 15.0f, yellow, "7.60A", 0.5f, 0.5f},
        {"swapped thresholds", 7.5f, 0.5f, yellow, "7.50A", 0.67f, 0.33f},
        {"NaN", kNaN, 0.0f, green, "--A"},
        {"infinite", kInf, 1.0f, red, ">99999.99A"},
        {"minus infinite", -kInf, 1.0f, red, ">99999.99A"},
        {"largest five-digit", -99999.99f, 1.0f, red, "99999.99A"},
        {"six digits", 123456.0f, 1.0f, red, "123456.00A"},
        {"huge but finite", 1e30f, 1.0f, red, "1000000015047466219876688855040.00A"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps an earlier value, colour or update time from
        // influencing the next one.
        BarsFixture f;
        f.bars->lowThresholdPercent = c.low;
        f.bars->highThresholdPercent = c.high;
        f.bars->UpdateEnergyBar(1, c.value);  // a 15 A bar
        EXPECT_TRUE(f.Active(1));
        EXPECT_NEAR(f.Fill(1), c.fill, 1e-5f);
        ExpectColour(f.Colour(1), c.colour);
        EXPECT_EQ(f.Text(1), c.label);
        // A later ordinary value is applied whatever came before.
        f.world.Frame(0.2);
        // NaN and infinity are the rows that matter here. A difference from a stored NaN is NaN
        // again and fails ordinary comparisons, so this shows that such a value does not leave the
        // bar stuck. 3 A of 15 A gives the fill of 0.2.
        f.bars->UpdateEnergyBar(1, 3.0f);
        EXPECT_EQ(f.Text(1), "3.00A");
        EXPECT_NEAR(f.Fill(1), 0.2f, 1e-6f);
    }
}

TEST(EnergyBarManager, WorkedExamplesOfTheArmBars) {
    BarsFixture f;
    // Bars 5 and 6 have a maximum of 3 A. 5.89638 is beyond it, so the fill stops at 1 and the bar
    // is red; 0.9157524 / 3 = 0.305 is below 0.33, so bar 6 stays green.
    f.Send(R"({"motor_cur":[0,0,0,0,0,-5.89638,-0.9157524],"eef_cur":[]})");
    EXPECT_EQ(f.Text(5), "5.90A");
    EXPECT_FLOAT_EQ(f.Fill(5), 1.0f);
    ExpectColour(f.Colour(5), Color::red);
    EXPECT_EQ(f.Text(6), "0.92A");
    EXPECT_NEAR(f.Fill(6), 0.305f, 1e-3f);
    ExpectColour(f.Colour(6), {0, 1, 0, 1});
    // The sign is kept in lastCurrentValues, while the bar's own currentValue holds the size.
    EXPECT_FLOAT_EQ(f.bars->lastCurrentValues[5], -5.89638f);
    EXPECT_FLOAT_EQ(f.Bar(5).currentValue, 5.89638f);
}

TEST(EnergyBarManager, SmallChangesAreSkippedWithinTheIntervalButStillShowTheBar) {
    BarsFixture f;
    // The time of the last applied update is shared by all bars, not kept per bar. Bar 0 changes
    // by 1.0 and is applied, which restarts the interval, so bar 1's change of 0.005 is skipped in
    // the same call although it has never been updated.
    f.Send(R"({"motor_cur":[1.0,0.005]})");
    // Bar 0 applied first in this frame, so bar 1's tiny non-zero value waits.
    EXPECT_EQ(f.Text(0), "1.00A");
    EXPECT_TRUE(f.Active(1));
    EXPECT_EQ(f.Text(1), "-");
    // A skipped value is not stored either, so later readings are still compared with the last
    // applied one and slow drift can add up to a visible change.
    EXPECT_FLOAT_EQ(f.bars->lastCurrentValues[1], 0.0f);

    f.world.Frame(0.05);
    f.bars->UpdateMotorData(R"({"motor_cur":[1.005,0.005]})");
    EXPECT_EQ(f.Text(1), "-");  // 0.05 s since the last applied update
    // A change of 0.5 is large enough to go through at once, even within the interval.
    f.bars->UpdateMotorData(R"({"motor_cur":[1.5,0.0]})");
    EXPECT_EQ(f.Text(0), "1.50A");
    EXPECT_EQ(f.Text(1), "0.00A");  // an exact 0 always goes through

    f.world.Frame(0.11);
    f.bars->UpdateMotorData(R"({"motor_cur":[1.505,0.005]})");
    EXPECT_EQ(f.Text(0), "1.50A");  // the first small change after the interval is applied
    // The label cannot show that this was applied, because 1.505 as a float is slightly below
    // 1.505 and prints as 1.50. The stored value gives the proof.
    EXPECT_FLOAT_EQ(f.bars->lastCurrentValues[0], 1.505f);
    EXPECT_EQ(f.Text(1), "0.00A");  // ... and makes the next one in the frame wait
}

TEST(EnergyBarManager, ShowsWithDataAndStaysHiddenWhileAnOverlayShows) {
    // Each pass assigns one overlay to the panel and leaves the other unassigned, so either must
    // be able to hide the bars by itself.
    for (const bool loadingOverlay : {true, false}) {
        SCOPED_TRACE(loadingOverlay ? "loading overlay" : "diagnosis overlay");
        BarsFixture f;
        SceneObject& overlayObject = f.world->CreateObject("Overlay");
        auto& loading = overlayObject.AddComponent<CubeLoading>();
        auto& diagnosis = overlayObject.AddComponent<DiagnosisManager>();
        if (loadingOverlay) {
            f.bars->loadingAnimation = &loading;
        } else {
            f.bars->diagnosisManager = &diagnosis;
        }
        const auto showOverlay = [&](bool on) {
            if (loadingOverlay) {
                on ? loading.ShowWithoutHidingComponents() : loading.HideWithoutShowingComponents();
            } else if (on) {
                diagnosis.StartDiagnosis();
            } else {
                // The diagnosis overlay has no plain hide call here; a result with the status
                // FORCE_KILLED ends it. The lambda builds that message in place and is called at
                // once.
                diagnosis.UpdateDiagnosisProgress([] {
                    DelayedDiagnosisResult stop;
                    stop.set_status(FORCE_KILLED);
                    return stop;
                }());
            }
        };
        showOverlay(false);
        engine::LogCapture log;
        f.Send(R"({"motor_cur":[1]})");
        EXPECT_TRUE(f.bars->IsVisible());
        EXPECT_TRUE(
            log.Has(LogLevel::Info,
                    "[EnergyBarManager] Showing EnergyBarManager - first motor data received"));

        showOverlay(true);
        // The update that finds the overlay showing hides the panel and stops there, so the value
        // 2 never reaches bar 0. The next one finds the panel already hidden and does update the
        // bars, so they are current when the panel returns.
        f.Send(R"({"motor_cur":[2]})");
        EXPECT_FALSE(f.bars->IsVisible());
        EXPECT_EQ(f.Text(0), "1.00A");  // hidden in this call: no bar changed
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            "[EnergyBarManager] Hiding EnergyBarManager - loading animation or "
                            "diagnosis is showing"));
        f.Send(R"({"motor_cur":[3]})");
        EXPECT_FALSE(f.bars->IsVisible());
        EXPECT_EQ(f.Text(0), "3.00A");  // already hidden: the bars keep up

        showOverlay(false);
        f.Send(R"({"motor_cur":[4]})");
        EXPECT_TRUE(f.bars->IsVisible());
        EXPECT_EQ(f.Text(0), "4.00A");
    }
}

TEST(EnergyBarManager, DestroyedOverlaysAreNotConsidered) {
    BarsFixture f;
    SceneObject& overlayObject = f.world->CreateObject("Overlay");
    auto& loading = overlayObject.AddComponent<CubeLoading>();
    loading.ShowWithoutHidingComponents();
    f.bars->loadingAnimation = &loading;
    EXPECT_FALSE(f.bars->ShouldShowEnergyBars());
    // The overlay is still showing when it is destroyed, so the answer can only change because the
    // panel notices that its reference is gone. The local reference must not be used after this
    // line.
    f.world->DestroyImmediate(overlayObject);
    EXPECT_TRUE(f.bars->ShouldShowEnergyBars());
}

TEST(EnergyBarManager, HandBarsTakeTheEndEffectorListAsFarAsItReaches) {
    BarsFixture f;
    // Gives all twelve hand bars known values, so that the shorter list that follows shows which
    // bars are left alone.
    f.Send(R"({"eef_cur":[0.01,0.02,0.03,0.04,0.05,0.06,0.07,0.08,0.09,0.1,0.11,0.12]})");
    engine::LogCapture log;
    // Index 5 is left finger 5 on bar 19, and index 7 is right finger 7 - 6 = 1 on bar 21. Labels
    // show the size, 0.60A, while the log line keeps the sign, -0.6A.
    f.Send(R"({"motor_cur":[],"eef_cur":[0.1,0.2,0.3,0.4,0.5,-0.6,0.7,0.8]})");
    // Values 0-5 go to the left hand (bars 14-19), 6-7 to bars 20-21; bars 22-25 keep theirs.
    const char* const expected[] = {"0.10A", "0.20A", "0.30A", "0.40A", "0.50A", "0.60A",
                                    "0.70A", "0.80A", "0.09A", "0.10A", "0.11A", "0.12A"};
    for (int i = 14; i <= 25; ++i) EXPECT_EQ(f.Text(i), expected[i - 14]) << "bar " << i;
    EXPECT_TRUE(log.Has(LogLevel::Info, "No motor_cur data to update"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Left finger 5: current = -0.6A, max = 0.6A"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Right finger 1: current = 0.8A, max = 0.6A"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "Updated eef_cur data for 8 end effectors"));

    log.Clear();
    std::string longMotor = R"({"motor_cur":[)";
    // Builds the values 0 to 19. The first 14 go to bars 0-13 and the rest are dropped, yet the
    // log line counts the whole list, 20.
    for (int i = 0; i < 20; ++i) longMotor += (i ? "," : "") + std::to_string(i);
    f.Send(longMotor + "]}");
    EXPECT_EQ(f.Text(13), "13.00A");
    EXPECT_EQ(f.Text(14), "0.10A");  // extra arm values do not spill into the hands
    EXPECT_TRUE(log.Has(LogLevel::Info, "Updated motor_cur data for 20 motors"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "No eef_cur data to update"));
    // An empty eef_cur is reported as an update of 0 end effectors, unlike a missing one; an empty
    // motor_cur above was reported as no data.
    f.Send(R"({"eef_cur":[]})");
    EXPECT_TRUE(log.Has(LogLevel::Info, "Updated eef_cur data for 0 end effectors"));
}

TEST(EnergyBarManager, UnreadableTextsChangeNothing) {
    BarsFixture f;
    f.Send(R"({"motor_cur":[1]})");
    engine::LogCapture log;
    // Text that holds no record gives a warning, and malformed text gives an error. The cut-off
    // list already contains a complete 2, but bar 0 stays at 1.00A, so nothing is applied from a
    // text that fails partway.
    const struct {
        const char* text;
        LogLevel level;
        const char* line;
    } cases[] = {
        {"", LogLevel::Warning, "Failed to parse motor data JSON"},
        {"null", LogLevel::Warning, "Failed to parse motor data JSON"},
        {"{\"motor_cur\":[2,", LogLevel::Error, "Error updating motor data: "},
        {"garbage", LogLevel::Error, "Error updating motor data: "},
    };
    for (const auto& c : cases) {
        log.Clear();
        f.Send(c.text);
        EXPECT_EQ(log.Count(c.level, c.line), 1u) << c.text;
        EXPECT_EQ(f.Text(0), "1.00A") << c.text;
        EXPECT_TRUE(f.bars->IsVisible());
    }
    // Hiding twice is harmless but logs the line both times, hence the count of 2 below.
    f.bars->HideEnergyBars();
    f.bars->HideEnergyBars();
    EXPECT_FALSE(f.bars->IsVisible());
    EXPECT_EQ(
        log.Count(LogLevel::Info, "[EnergyBarManager] EnergyBarManager hidden - no motor data"),
        2u);
    f.Send(R"({"motor_cur":[1]})");
    EXPECT_TRUE(f.bars->IsVisible());  // bars keep their values through hide and show
    EXPECT_EQ(f.Text(0), "1.00A");
}

// Update k of a stream: every value differs from update k - 1 by a quarter, so no
// bar skips it, and its finger lines tell the updates apart.
MotorData StreamUpdate(int k) {
    MotorData data;
    for (int i = 0; i < 14; ++i) data.motor_cur.push_back(0.25f * static_cast<float>(k) + i);
    for (int i = 0; i < 12; ++i) data.eef_cur.push_back(0.25f * static_cast<float>(k) + 100 + i);
    return data;
}

// The information lines that update k writes, in order.
std::vector<std::string> StreamLines(int k) {
    const MotorData data = StreamUpdate(k);
    std::vector<std::string> lines{"Updated motor_cur data for 14 motors"};
    for (int i = 0; i < 12; ++i) {
        lines.push_back(fmt::format("{} finger {}: current = {}A, max = 0.6A",
                                    i < 6 ? "Left" : "Right", i % 6,
                                    engine::json::FloatText(data.eef_cur[i])));
    }
    lines.push_back("Updated eef_cur data for 12 end effectors");
    return lines;
}

TEST(EnergyBarManager, UpdateLinesAreWrittenWholeForAtMostTheLimitOfUpdatesASecond) {
    const int limit = EnergyBarManager::kLoggedUpdatesPerSecond;
    const struct {
        const char* name;
        int updates;
        int perFrame;
        double frameDt;
        int written;
    } cases[] = {
        // 200 updates within 0.7 s, four a frame, as a flood hands them up.
        {"flood", 200, 4, 1.0 / 72.0, limit},
        // A robot at 50 Hz for 2 s: nothing may be lost.
        {"robot at 50 Hz", 100, 1, 0.02, 100},
    };
    const std::string shown =
        "[EnergyBarManager] Showing EnergyBarManager - first motor data received";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarsFixture f;
        engine::LogCapture log;
        for (int k = 0; k < c.updates; ++k) {
            if (k % c.perFrame == 0) f.world.Frame(c.frameDt);
            // Send is not used here, as its 0.2 s frame before each message would spread the flood
            // over many windows.
            f.bars->UpdateMotorData(ToJson(StreamUpdate(k)));
        }
        // Each written update whole and in order; the panel showing is not an update line.
        std::vector<std::string> expected{shown};
        for (int k = 0; k < c.written; ++k) {
            const std::vector<std::string> lines = StreamLines(k);
            expected.insert(expected.end(), lines.begin(), lines.end());
        }
        EXPECT_EQ(log.Texts(LogLevel::Info), expected);
        // The count of suppressed updates is not reported while the window is still open; it waits
        // for the first update after it.
        EXPECT_EQ(log.Count("similar lines suppressed"), 0u);
        // The bars follow every update, written or not.
        const MotorData last = StreamUpdate(c.updates - 1);
        EXPECT_EQ(f.Text(0), EnergyBarManager::CurrentText(last.motor_cur[0]));
        EXPECT_EQ(f.Text(13), EnergyBarManager::CurrentText(last.motor_cur[13]));
        EXPECT_EQ(f.Text(25), EnergyBarManager::CurrentText(last.eef_cur[11]));

        // Once the second is over, the next update reports the count and is written whole.
        log.Clear();
        f.world.Frame(1.0);
        f.bars->UpdateMotorData(ToJson(StreamUpdate(c.updates)));
        EXPECT_EQ(log.Texts(LogLevel::Info), StreamLines(c.updates));
        const std::vector<std::string> warnings = log.Texts(LogLevel::Warning);
        if (c.written < c.updates) {
            // The number counts whole updates, not single lines, although each update would have
            // written 14.
            EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                                    "[EnergyBarManager] motor data updates: … {} similar lines "
                                    "suppressed",
                                    c.updates - c.written)});
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        EXPECT_EQ(f.Text(25), EnergyBarManager::CurrentText(StreamUpdate(c.updates).eef_cur[11]));
    }
}

TEST(EnergyBarManager, UnreadableTextLinesAreRateLimited) {
    BarsFixture f;
    f.Send(R"({"motor_cur":[1]})");
    engine::LogCapture log;
    // Even steps send malformed text and odd steps "null", all in one frame. Errors and warnings
    // draw on one shared allowance, so their sum is what must equal the limit.
    for (int k = 0; k < 100; ++k) f.bars->UpdateMotorData(k % 2 ? "null" : "garbage");
    EXPECT_EQ(log.Count(LogLevel::Error, "Error updating motor data: ") +
                  log.Count(LogLevel::Warning, "Failed to parse motor data JSON"),
              static_cast<std::size_t>(EnergyBarManager::kErrorLinesPerSecond));
    // A readable update is not held back by the unreadable ones.
    f.bars->UpdateMotorData(R"({"motor_cur":[2]})");
    // Still the same frame, with the error allowance used up: update lines have an allowance of
    // their own.
    EXPECT_TRUE(log.Has(LogLevel::Info, "Updated motor_cur data for 1 motors"));
    EXPECT_EQ(f.Text(0), "2.00A");

    log.Clear();
    f.world.Frame(1.0);
    f.bars->UpdateMotorData("garbage");
    EXPECT_EQ(log.Count(LogLevel::Error, "Error updating motor data: "), 1u);
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        fmt::format("[EnergyBarManager] motor data errors: … {} similar lines "
                                    "suppressed",
                                    100 - EnergyBarManager::kErrorLinesPerSecond)));
}

TEST(EnergyBarManager, SceneOperations) {
    BarsFixture f;
    f.bars->TestMotorData();
    EXPECT_TRUE(f.bars->IsVisible());
    EXPECT_EQ(f.Text(5), "5.90A");
    EXPECT_EQ(f.Text(20), "0.00A");

    f.world.Frame(0.2);
    f.bars->SimpleTest();
    // Bars 0 and 6 read 2 and 14, and the last bar of each hand reads 12, far above the 0.6 A
    // maximum of a finger: labels are not clamped, just the fill.
    EXPECT_EQ(f.Text(0), "2.00A");
    EXPECT_EQ(f.Text(6), "14.00A");
    EXPECT_EQ(f.Text(19), "12.00A");
    EXPECT_EQ(f.Text(25), "12.00A");

    f.world.Frame(0.2);
    // The list is four longer than the 26 bars; the surplus is ignored.
    f.bars->UpdateAllEnergyBars(std::vector<float>(30, 0.3f));
    EXPECT_EQ(f.Text(25), "0.30A");

    f.bars->rightArmX = 1.0f;
    // Layout fields take effect when OnValidate rebuilds the bars, so the new x must be set first.
    // Bar pointers taken before this call are stale afterwards; the helpers look the bars up anew.
    // Rebuilt bars come up active at 0.00A, unlike those made by Start.
    f.bars->OnValidate();
    EXPECT_EQ(f.Bar(7).barObject->transform().localPosition(), glm::vec3(1.0f, -1.496f, 0.0f));
    for (int i = 0; i < 26; ++i) {
        EXPECT_TRUE(f.Active(i)) << i;
        EXPECT_EQ(f.Text(i), "0.00A") << i;
    }
    EXPECT_EQ(f.panel->children().size(), 26u);  // the old bars are gone
}

TEST(CameraFollower, FloatsBeforeTheCameraAndFacesAwayFromIt) {
    engine::TestWorld world;
    SceneObject& eye = world->CreateObject("Eye");
    auto& camera = eye.AddComponent<engine::Camera>();
    camera.isMainCamera = true;
    SceneObject& panel = world->CreateObject("Panel");
    auto& bars = panel.AddComponent<EnergyBarManager>();
    auto& follower = panel.AddComponent<CameraFollower>();
    // This frame has to come first, because the panel deactivates itself at start and would undo
    // an earlier SetActive. An inactive panel would not follow the camera.
    world.Frame(0.1);  // the panel hides itself at start
    panel.SetActive(true);

    world.Frame(0.25);  // k = 0.5: half of the way to (0, 0, 3)
    // No target was assigned, so the follower has picked the main camera by itself.
    EXPECT_EQ(follower.targetCamera.get(), &camera);
    EXPECT_NEAR(panel.transform().position().z, 1.5f, 1e-5f);
    // Both vectors have unit length, so a dot product of 1 means that the panel's forward points
    // along +z, away from the camera at the origin.
    EXPECT_NEAR(glm::dot(panel.transform().forward(), glm::vec3(0, 0, 1)), 1.0f, 1e-5f);
    world.Frame(10.0);  // k clamped to 1
    EXPECT_NEAR(panel.transform().position().z, 3.0f, 1e-5f);

    bars.SetFollowCamera(false);
    eye.transform().setPosition({5, 0, 0});
    world.Frame(0.25);
    EXPECT_NEAR(panel.transform().position().z, 3.0f, 1e-5f);
    bars.SetFollowCamera(true);
    // A null target leaves the panel in place: x remains 0 although the main camera is now at x =
    // 5.
    bars.SetTargetCamera(nullptr);
    world.Frame(0.25);
    EXPECT_NEAR(panel.transform().position().x, 0.0f, 1e-5f);

    follower.SetTargetCamera(&camera);
    // A NaN that reached the position would stay there, since blending from NaN gives NaN again in
    // every later frame, so both position and rotation are checked.
    follower.SetFollowSpeed(NAN);
    world.Frame(0.25);
    EXPECT_TRUE(std::isfinite(panel.transform().position().x));
    EXPECT_TRUE(std::isfinite(panel.transform().rotation().w));
}

}  // namespace
}  // namespace teleop
