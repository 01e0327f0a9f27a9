/*
 * Tests DiagnosisManager, the overlay that follows a robot's delayed diagnosis from start to
 * result, by feeding it status reports, button clicks and simulated time. Report and Measured
 * build the messages, and DiagnosisFixture builds a fully wired scene and counts the manager's
 * events. Reach brings a fixture to a state, Feed applies one input, and Observe reads the state
 * back from what is visible, which lets a table check the transitions. The remaining tests cover
 * progress display, time-outs, result texts, logging, missing references and destruction.
 */
#include "overlays/diagnosis_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/shader.hpp"

namespace teleop {
namespace {

using engine::Label;
using engine::LogLevel;
using engine::Ref;
using engine::SceneObject;

// The result field is set only when one is passed, because mutable_result() would mark it present.
// A SUCCESS report without a result is a case of its own: the manager shows it as a time-out
// failure.
DelayedDiagnosisResult Report(Status status, double progress = 0.0, std::string message = {},
                              std::optional<Result> result = std::nullopt) {
    DelayedDiagnosisResult report;
    report.set_status(status);
    report.set_progress(progress);
    report.set_message(std::move(message));
    if (result) *report.mutable_result() = *result;
    return report;
}

// The argument order matches the order of DiagnosisFixture::values: bias, delay, bandwidth,
// coherence.
Result Measured(double bias, double delay, double bandwidth, double coherence) {
    Result result;
    result.set_bias_calib(bias);
    result.set_time_delay_calib(delay);
    result.set_bandwidth(bandwidth);
    result.set_mean_coherence(coherence);
    return result;
}

// The overlay with every reference set, and two listed objects: one visible,
// one hidden by someone else.
struct DiagnosisFixture {
    DiagnosisFixture() {
        world->Build([this] {
            SceneObject& root = world->CreateObject("Diagnosis");
            SceneObject& ringObject = world->CreateObject("Ring", &root);
            auto& image = ringObject.AddComponent<engine::Image>();
            image.material = std::make_shared<engine::Material>(engine::Shader::Find("UI/Default"));
            ring = &ringObject.AddComponent<CircularProgressController>();
            percent = &world->CreateObject("Percent", &root).AddComponent<Label>();
            stop = &world->CreateObject("Stop", &root).AddComponent<engine::Button>();
            success = &world->CreateObject("Success", &root);
            confirm = &world->CreateObject("Confirm", success).AddComponent<engine::Button>();
            confirmCaption =
                &world->CreateObject("Caption", &confirm->gameObject()).AddComponent<Label>("OK");
            // The loop variable is a reference to the pointer, so each pass fills a slot of the
            // array itself.
            for (Label*& label : values)
                label = &world->CreateObject("Value", success).AddComponent<Label>();
            failed = &world->CreateObject("Failed", &root);
            failedLabel = &world->CreateObject("Text", failed).AddComponent<Label>();
            failedConfirm = &world->CreateObject("Confirm", failed).AddComponent<engine::Button>();
            world->CreateObject("Caption", &failedConfirm->gameObject()).AddComponent<Label>();
            menu = &world->CreateObject("Menu");
            other = &world->CreateObject("Other");
            other->SetActive(false);

            manager = &root.AddComponent<DiagnosisManager>();
            manager->progressController = ring;
            manager->progressText = percent;
            manager->stopButton = stop;
            manager->successPanel = success;
            manager->confirmButton = confirm;
            manager->biasCalibText = values[0];
            manager->timeDelayCalibText = values[1];
            manager->bandwidthText = values[2];
            manager->meanCoherenceText = values[3];
            manager->failedPanel = failed;
            manager->failedText = failedLabel;
            manager->failedConfirmButton = failedConfirm;
            manager->componentsToHide = {menu, other};
        });
        // The listeners capture this, so a fixture must stay where it was built; copying or moving
        // one would leave the counters of the old object being incremented. They are added before
        // the first frame so that an event raised there would be counted too.
        manager->OnDiagnosisStarted.AddListener([this] { ++started; });
        manager->OnDiagnosisCompleted.AddListener([this] { ++completed; });
        manager->OnDiagnosisStopped.AddListener([this] { ++stopped; });
        manager->OnDiagnosisStopRequested.AddListener([this] { ++stopRequested; });
        world.Frame();
    }

    void Apply(const DelayedDiagnosisResult& report) { manager->UpdateDiagnosisProgress(report); }
    bool RingShown() const { return ring->gameObject().activeSelf(); }

    engine::TestWorld world;
    CircularProgressController* ring = nullptr;
    Label* percent = nullptr;
    engine::Button* stop = nullptr;
    SceneObject* success = nullptr;
    engine::Button* confirm = nullptr;
    Label* confirmCaption = nullptr;
    Label* values[4] = {};
    SceneObject* failed = nullptr;
    Label* failedLabel = nullptr;
    engine::Button* failedConfirm = nullptr;
    SceneObject* menu = nullptr;
    SceneObject* other = nullptr;
    DiagnosisManager* manager = nullptr;
    int started = 0, completed = 0, stopped = 0, stopRequested = 0;
};

// These are the tests' own states, worked out from the visible scene. StopRequested differs from
// Running only in that the stop button no longer accepts clicks.
enum class State { Idle, Running, StopRequested, ShowingSuccess, ShowingFailure };

const char* Name(State state) {
    switch (state) {
        case State::Idle:
            return "Idle";
        case State::Running:
            return "Running";
        case State::StopRequested:
            return "StopRequested";
        case State::ShowingSuccess:
            return "ShowingSuccess";
        case State::ShowingFailure:
            return "ShowingFailure";
    }
    // Reached only by a value that is not one of the enumerators.
    return "?";
}

// The state as the operator sees it; nullopt for a mix that no state has.
std::optional<State> Observe(const DiagnosisFixture& f) {
    // Ring, percentage and stop button belong together: ring is true when all three show,
    // anyProgress when at least one does. The gap between the two exposes a half-hidden progress
    // display.
    const bool diagnosing = f.manager->IsDiagnosing();
    const bool ring =
        f.RingShown() && f.percent->gameObject().activeSelf() && f.stop->gameObject().activeSelf();
    const bool anyProgress =
        f.RingShown() || f.percent->gameObject().activeSelf() || f.stop->gameObject().activeSelf();
    const bool success = f.success->activeSelf();
    const bool failure = f.failed->activeSelf();
    if (diagnosing && ring && !success && !failure)
        return f.stop->interactable() ? State::Running : State::StopRequested;
    // A running diagnosis that failed the check above is inconsistent, for example with a result
    // panel on top, and so is a leftover progress part once the diagnosis is over.
    if (diagnosing || anyProgress) return std::nullopt;
    if (success && !failure) return State::ShowingSuccess;
    if (failure && !success) return State::ShowingFailure;
    if (!success && !failure) return State::Idle;
    // Only both result panels at once get this far.
    return std::nullopt;
}

// Every state but Idle is reached through one StartDiagnosis, so the event counters are not zero
// afterwards: started is 1, a result state has added one completed, and StopRequested one
// stopRequested. The expected counts in the transition table include these.
void Reach(DiagnosisFixture& f, State state) {
    if (state == State::Idle) return;
    f.manager->StartDiagnosis();
    if (state == State::StopRequested) f.stop->Click();
    if (state == State::ShowingSuccess) f.Apply(Report(SUCCESS, 100, {}, Measured(1, 2, 3, 4)));
    // The text "boom" lets the table prove that a later SUCCESS does not overwrite a failure
    // already on show.
    if (state == State::ShowingFailure) f.Apply(Report(FAILED, 0, "boom"));
}

enum class Input {
    Start,
    InProgress,
    StopButton,
    SuccessWithResult,
    SuccessWithoutResult,
    Failed,
    ForceKilledWithMessage,
    ForceKilledEmpty,
    NotStarted,
    OutsideTheEnum,
    Confirm,
    FailedConfirm,
    SilentTenSeconds,
};

void Feed(DiagnosisFixture& f, Input input) {
    switch (input) {
        case Input::Start:
            f.manager->StartDiagnosis();
            break;
        case Input::InProgress:
            f.Apply(Report(IN_PROGRESS, 50));
            break;
        case Input::StopButton:
            f.stop->Click();
            break;
        case Input::SuccessWithResult:
            f.Apply(Report(SUCCESS, 100, {}, Measured(1, 2, 3, 4)));
            break;
        case Input::SuccessWithoutResult:
            f.Apply(Report(SUCCESS, 100));
            break;
        case Input::Failed:
            // With an empty message the panel shows the bare failure text, without a colon and
            // suffix.
            f.Apply(Report(FAILED, 0, ""));
            break;
        case Input::ForceKilledWithMessage:
            f.Apply(Report(FORCE_KILLED, 0, "x"));
            break;
        case Input::ForceKilledEmpty:
            f.Apply(Report(FORCE_KILLED));
            break;
        case Input::NotStarted:
            f.Apply(Report(NOT_STARTED));
            break;
        case Input::OutsideTheEnum:
            // A number that the table expects to be ignored, leaving the state as it was.
            f.Apply(Report(static_cast<Status>(7)));
            break;
        case Input::Confirm:
            f.confirm->Click();
            break;
        case Input::FailedConfirm:
            f.failedConfirm->Click();
            break;
        case Input::SilentTenSeconds:
            // Ten seconds of silence lead to the time-out decision and one more second to its
            // result, so 11.2 s passes both.
            f.world.RunFor(11.2);
            break;
    }
}

// One row: the starting state, a single input and what must hold afterwards. The three counts are
// totals since the fixture was built, not changes caused by the input.
struct Transition {
    State from;
    Input input;
    State to;
    const char* failureText;  // nullptr: not checked
    // Refers to the menu, which was visible at the start. The other listed object was hidden
    // beforehand and must stay inactive in every row.
    bool listHidden;
    int completed, stopped, stopRequested;
};

TEST(DiagnosisManager, TransitionTable) {
    constexpr const char* kTimeout = "诊断超时，未收到服务端响应";
    using S = State;
    using I = Input;
    // To read a row, add Reach's share to the input's. From StopRequested, SuccessWithResult
    // expects 1, 0, 1: the click in Reach raised stopRequested and the report raised completed.
    // Failures and time-outs also count as completed. A FORCE_KILLED without a message counts as
    // stopped and uncovers the list at once, whereas one with a message shows the failure panel
    // and keeps the list covered until it is confirmed.
    const Transition table[] = {
        {S::Idle, I::Start, S::Running, nullptr, true, 0, 0, 0},
        {S::ShowingSuccess, I::Start, S::Running, nullptr, true, 1, 0, 0},
        {S::ShowingFailure, I::Start, S::Running, nullptr, true, 1, 0, 0},
        {S::Running, I::Start, S::Running, nullptr, true, 0, 0, 0},
        {S::StopRequested, I::Start, S::StopRequested, nullptr, true, 0, 0, 1},
        {S::Running, I::InProgress, S::Running, nullptr, true, 0, 0, 0},
        {S::StopRequested, I::InProgress, S::StopRequested, nullptr, true, 0, 0, 1},
        {S::Running, I::StopButton, S::StopRequested, nullptr, true, 0, 0, 1},
        {S::StopRequested, I::StopButton, S::StopRequested, nullptr, true, 0, 0, 1},
        {S::Running, I::SuccessWithResult, S::ShowingSuccess, nullptr, true, 1, 0, 0},
        {S::StopRequested, I::SuccessWithResult, S::ShowingSuccess, nullptr, true, 1, 0, 1},
        {S::Running, I::SuccessWithoutResult, S::ShowingFailure, kTimeout, true, 1, 0, 0},
        {S::StopRequested, I::SuccessWithoutResult, S::ShowingFailure, kTimeout, true, 1, 0, 1},
        {S::Running, I::Failed, S::ShowingFailure, "诊断失败", true, 1, 0, 0},
        {S::StopRequested, I::ForceKilledWithMessage, S::ShowingFailure, "诊断失败: x", true, 1, 0,
         1},
        {S::Running, I::ForceKilledEmpty, S::Idle, nullptr, false, 0, 1, 0},
        {S::StopRequested, I::ForceKilledEmpty, S::Idle, nullptr, false, 0, 1, 1},
        {S::Running, I::SilentTenSeconds, S::ShowingFailure, kTimeout, true, 1, 0, 0},
        // A stop nobody answers ends with the time-out result: the list comes back at the
        // confirm, not never.
        {S::StopRequested, I::SilentTenSeconds, S::ShowingFailure, kTimeout, true, 1, 0, 1},
        {S::Running, I::NotStarted, S::Running, nullptr, true, 0, 0, 0},
        {S::StopRequested, I::OutsideTheEnum, S::StopRequested, nullptr, true, 0, 0, 1},
        {S::ShowingSuccess, I::Confirm, S::Idle, nullptr, false, 1, 0, 0},
        {S::ShowingFailure, I::FailedConfirm, S::Idle, nullptr, false, 1, 0, 0},
        {S::Idle, I::InProgress, S::Idle, nullptr, false, 0, 0, 0},
        {S::Idle, I::StopButton, S::Idle, nullptr, false, 0, 0, 0},
        {S::ShowingSuccess, I::Failed, S::ShowingSuccess, nullptr, true, 1, 0, 0},
        {S::ShowingFailure, I::SuccessWithResult, S::ShowingFailure, "诊断失败: boom", true, 1, 0,
         0},
        {S::ShowingFailure, I::ForceKilledEmpty, S::ShowingFailure, nullptr, true, 1, 0, 0},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(::testing::Message() << Name(row.from) << " + input " << int(row.input));
        // A new world for each row keeps counters, timers and the progress maximum from leaking
        // into the next one.
        DiagnosisFixture f;
        Reach(f, row.from);
        // Being in the wrong starting state would make the checks below meaningless, so this ends
        // the whole test, not just the row.
        ASSERT_EQ(Observe(f), row.from);
        Feed(f, row.input);
        EXPECT_EQ(Observe(f), row.to) << "expected " << Name(row.to);
        if (row.failureText != nullptr) {
            EXPECT_EQ(f.failedLabel->text(), row.failureText);
        }
        EXPECT_EQ(f.menu->activeSelf(), !row.listHidden);
        EXPECT_FALSE(f.other->activeSelf());
        EXPECT_EQ(f.completed, row.completed);
        EXPECT_EQ(f.stopped, row.stopped);
        EXPECT_EQ(f.stopRequested, row.stopRequested);
        // Start takes effect from Idle or from a result panel, and is ignored while a diagnosis is
        // running or being stopped.
        const bool restarts =
            row.input == I::Start &&
            (row.from == S::Idle || row.from == S::ShowingSuccess || row.from == S::ShowingFailure);
        // ShowingSuccess with Start gives 1 + 1 = 2, Running with Start gives 1 + 0 = 1, and Idle
        // with Start gives 0 + 1 = 1.
        EXPECT_EQ(f.started, (row.from == S::Idle ? 0 : 1) + (restarts ? 1 : 0));
        EXPECT_EQ(f.manager->IsShowingAnyUI(), row.to != S::Idle);
    }
}

TEST(DiagnosisManager, StartsWithEverythingHiddenAndCaptionedConfirmButtons) {
    DiagnosisFixture f;
    EXPECT_EQ(Observe(f), State::Idle);
    EXPECT_FALSE(f.percent->gameObject().activeSelf());
    // The fixture captioned this button "OK", so the text must have come from the manager.
    EXPECT_EQ(f.confirmCaption->text(), "确认");
    EXPECT_FALSE(f.manager->IsShowingAnyUI());
    f.manager->StartDiagnosis();
    EXPECT_EQ(f.percent->text(), "0%");
    EXPECT_FLOAT_EQ(f.ring->GetProgress(), 0.0f);
    EXPECT_TRUE(f.manager->HasTimeoutRoutine());
}

TEST(DiagnosisManager, ProgressNeverMovesBackExceptToZero) {
    DiagnosisFixture f;
    engine::LogCapture log;
    f.manager->StartDiagnosis();
    // The highest value so far decides what is shown. After 40, a 30 still shows 40%. A 0 shows 0%
    // but does not lower the maximum, so the next 30 is back at 40%. 150 is capped at 100%, and
    // 120 stays there.
    const struct {
        double raw;
        const char* label;
    } steps[] = {{40, "40%"}, {30, "40%"}, {0, "0%"}, {30, "40%"}, {150, "100%"}, {120, "100%"}};
    for (const auto& step : steps) {
        f.Apply(Report(IN_PROGRESS, step.raw));
        EXPECT_EQ(f.percent->text(), step.label) << step.raw;
    }
    EXPECT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Progress advanced to: 40"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[DiagnosisManager] Progress value 30 ignored (not advancing from current "
                        "max 40)"));
    // The raw value is logged as received, while the normalized one comes from the maximum: 40 /
    // 100 = 0.40.
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[DiagnosisManager] Raw progress: 30.00, Normalized progress: 0.40"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Updated observed min progress to: 40"));
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[DiagnosisManager] UpdateDiagnosisProgress: Status=InProgress, "
                        "Progress=150"));
    EXPECT_FLOAT_EQ(f.ring->GetProgress(), 1.0f);
}

// The halves used here are exact in binary, both as percentages and as fractions such as 0.125, so
// they are true ties: 12.5 goes down to 12 and 37.5 up to 38.
TEST(DiagnosisManager, PercentRoundsHalvesToEven) {
    const struct {
        double raw;
        const char* label;
    } cases[] = {{12.5, "12%"}, {37.5, "38%"}, {62.5, "62%"},
                 {87.5, "88%"}, {12.4, "12%"}, {12.6, "13%"}};
    for (const auto& c : cases) {
        // Progress does not move back within one diagnosis, so a shared fixture would still show
        // 88% when 12.4 arrives.
        DiagnosisFixture f;
        f.manager->StartDiagnosis();
        f.Apply(Report(IN_PROGRESS, c.raw));
        EXPECT_EQ(f.percent->text(), c.label) << c.raw;
    }
}

TEST(DiagnosisManager, UncheckedProgressValuesShowSaneRings) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    DiagnosisFixture f;
    f.manager->StartDiagnosis();
    // The steps build on each other. NaN keeps whatever was shown, 0% at first and 40% later.
    // Negative values, infinite or not, act like 0. Huge values are capped at 100%, after which 50
    // cannot lower the ring. The smallest positive double is still above zero, so it does not
    // count as a reset and the ring stays full.
    const struct {
        double raw;
        const char* label;
        float ring;
    } steps[] = {{kNaN, "0%", 0.0f},
                 {40, "40%", 0.4f},
                 {kNaN, "40%", 0.4f},
                 {-kInf, "0%", 0.0f},
                 {-5, "0%", 0.0f},
                 {1e308, "100%", 1.0f},
                 {kInf, "100%", 1.0f},
                 {50, "100%", 1.0f},
                 {std::numeric_limits<double>::denorm_min(), "100%", 1.0f}};
    for (const auto& step : steps) {
        f.Apply(Report(IN_PROGRESS, step.raw));
        EXPECT_EQ(f.percent->text(), step.label) << step.raw;
        EXPECT_FLOAT_EQ(f.ring->GetProgress(), step.ring) << step.raw;
    }
}

TEST(DiagnosisManager, SilentDiagnosisTimesOutAfterElevenSeconds) {
    DiagnosisFixture f;
    engine::LogCapture log;
    f.manager->StartDiagnosis();
    f.world.RunFor(9.9);
    // The decision falls at 10 s, between this check at 9.9 s and the next one at 10.1 s.
    EXPECT_EQ(log.Count("Diagnosis completed by timeout"), 0u);
    f.world.RunFor(0.2);
    EXPECT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Diagnosis completed by timeout"));
    // Now at 10.9 s: the time-out is decided, but its result waits one more second, so the ring is
    // still up. The next 0.3 s reaches 11.2 s and shows the panel.
    f.world.RunFor(0.8);
    EXPECT_EQ(Observe(f), State::Running);
    f.world.RunFor(0.3);
    EXPECT_EQ(Observe(f), State::ShowingFailure);
    EXPECT_EQ(f.failedLabel->text(), "诊断超时，未收到服务端响应");
    EXPECT_FALSE(f.manager->HasTimeoutRoutine());
}

// The wait for the answer to a stop: progress from the robot extends it, a final status
// ends it, and silence ends it with the time-out result 11 s after the last word.
TEST(DiagnosisManager, AStopTheRobotNeverAnswersEndsWithTheTimeoutResult) {
    constexpr int kSteps = 20;  // per second, 0.05 s each
    const auto run = [](DiagnosisFixture& f, int steps) {
        for (int i = 0; i < steps; ++i) f.world.Frame(1.0 / kSteps);
    };
    {
        DiagnosisFixture f;
        engine::LogCapture log;
        f.manager->StartDiagnosis();
        f.stop->Click();
        run(f, 10 * kSteps);
        f.Apply(Report(IN_PROGRESS, 40));  // still measuring: the wait starts again
        // 20 s after the click but only 10 s after the progress report, so the wait of 11 s is not
        // over. Two more seconds make it 12 s and end it.
        run(f, 10 * kSteps);
        EXPECT_EQ(Observe(f), State::StopRequested);
        run(f, 2 * kSteps);
        EXPECT_EQ(Observe(f), State::ShowingFailure);
        EXPECT_EQ(f.failedLabel->text(), "诊断超时，未收到服务端响应");
        EXPECT_TRUE(log.Has(LogLevel::Warning,
                            "[DiagnosisManager] The robot did not answer the stop request"));
        EXPECT_EQ(f.completed, 1);
        f.failedConfirm->Click();
        EXPECT_TRUE(f.menu->activeSelf()) << "the covered objects come back";
        EXPECT_FALSE(f.other->activeSelf());
    }
    {
        // Answered, then a new diagnosis at once: the old wait does not end the new one.
        DiagnosisFixture f;
        f.manager->StartDiagnosis();
        f.stop->Click();
        run(f, 5 * kSteps);
        f.Apply(Report(FORCE_KILLED));
        EXPECT_EQ(Observe(f), State::Idle);
        f.manager->StartDiagnosis();
        // 13 s after the first click, which is beyond the first wait of 11 s, yet only 8 s into
        // the second diagnosis, so its own 10 s time-out is not due either.
        run(f, 8 * kSteps);
        EXPECT_EQ(Observe(f), State::Running);
        EXPECT_EQ(f.completed, 0);
    }
}

TEST(DiagnosisManager, OneProgressReportWithinTenSecondsDisablesTheTimeout) {
    DiagnosisFixture f;
    f.manager->StartDiagnosis();
    f.world.RunFor(9.5);
    // While running, a single report ends the time-out for good, so 30 s of silence change
    // nothing. After a stop request, progress merely starts the wait again.
    f.Apply(Report(IN_PROGRESS, 10));
    f.world.RunFor(30.0);
    EXPECT_EQ(Observe(f), State::Running);
    EXPECT_FALSE(f.manager->HasTimeoutRoutine());
}

// The robot speaks inside the 1 s between the time-out decision and its result: the
// outcome is what it said, never the time-out panel on top.
TEST(DiagnosisManager, StatusDuringTheCompletionDelayDecidesTheOutcome) {
    // A power of two makes the frame time exact in binary, so adding up the frames brings no
    // rounding drift near the 10 s and 11 s limits.
    constexpr int kFramesPerSecond = 128;
    constexpr double kDt = 1.0 / kFramesPerSecond;
    const struct {
        Input input;
        State outcome;
        const char* failureText;  // nullptr: not checked
        int completed;
    } cases[] = {
        {Input::SuccessWithResult, State::ShowingSuccess, nullptr, 1},
        {Input::InProgress, State::Running, nullptr, 0},
        {Input::Failed, State::ShowingFailure, "诊断失败", 1},
        {Input::ForceKilledEmpty, State::Idle, nullptr, 0},
        {Input::NotStarted, State::ShowingFailure, "诊断超时，未收到服务端响应", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << int(c.input));
        DiagnosisFixture f;
        engine::LogCapture log;
        f.manager->StartDiagnosis();
        // 128 * 21 / 2 = 1344 frames, halfway between the decision at 10 s and its result at 11 s.
        // The assertion that follows confirms that the decision has already been taken.
        f.world.RunFrames(kFramesPerSecond * 21 / 2, kDt);  // 10.5 s
        ASSERT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Diagnosis completed by timeout"));
        Feed(f, c.input);
        // Runs to 13.5 s, well past the moment when a pending time-out result would have replaced
        // the outcome.
        f.world.RunFrames(kFramesPerSecond * 3, kDt);
        EXPECT_EQ(Observe(f), c.outcome) << "expected " << Name(c.outcome);
        if (c.failureText != nullptr) {
            EXPECT_EQ(f.failedLabel->text(), c.failureText);
        }
        EXPECT_EQ(f.completed, c.completed);
        EXPECT_FALSE(f.manager->HasTimeoutRoutine());
    }
}

TEST(DiagnosisManager, SuccessPanelFormatsTheFourValues) {
    // Bias and delay have four decimals, bandwidth two and coherence three, so 0.98765 becomes
    // 0.988. Values that are not finite are spelled out and still get their unit, hence
    // "Infinitys". A huge value such as 1e300 switches to an exponent instead of printing hundreds
    // of digits.
    const struct {
        Result result;
        const char* texts[4];
    } cases[] = {
        {Measured(0.123456, 0.05, 12.3456, 0.98765),
         {"偏置校准: 0.1235", "时间延迟: 0.0500s", "带宽(-3dB): 12.35 Hz", "平均相干性: 0.988"}},
        {Measured(-1, 0, 1000, 1),
         {"偏置校准: -1.0000", "时间延迟: 0.0000s", "带宽(-3dB): 1000.00 Hz", "平均相干性: 1.000"}},
        {Measured(std::nan(""), INFINITY, -INFINITY, 1e300),
         {"偏置校准: NaN", "时间延迟: Infinitys", "带宽(-3dB): -Infinity Hz",
          "平均相干性: 1.000e+300"}},
    };
    for (const auto& c : cases) {
        DiagnosisFixture f;
        f.manager->StartDiagnosis();
        f.Apply(Report(SUCCESS, 100, {}, c.result));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.values[i]->text(), c.texts[i]);
    }
}

// Diagnose again before confirming a result: the list is still covered, and the
// objects the first diagnosis hid come back when the second one is confirmed.
TEST(DiagnosisManager, RestartWhileAResultWaitsStillRestoresTheHiddenList) {
    // The two kinds of result panel, with the failure panel reached both by a report and by
    // silence.
    const Input ends[] = {Input::Failed, Input::SuccessWithResult, Input::SilentTenSeconds};
    for (Input end : ends) {
        SCOPED_TRACE(::testing::Message() << "first ends by input " << int(end));
        DiagnosisFixture f;
        f.manager->StartDiagnosis();
        Feed(f, end);
        // The menu is already hidden by the first diagnosis here. If this start recorded the list
        // afresh, the menu would count as hidden by someone else and the confirm below would not
        // bring it back.
        f.manager->StartDiagnosis();
        EXPECT_FALSE(f.menu->activeSelf());
        f.Apply(Report(SUCCESS, 100, {}, Measured(1, 2, 3, 4)));
        f.confirm->Click();
        EXPECT_EQ(Observe(f), State::Idle);
        EXPECT_TRUE(f.menu->activeSelf());
        EXPECT_FALSE(f.other->activeSelf());
    }
}

TEST(DiagnosisManager, FailureLogsAndStopLogs) {
    DiagnosisFixture f;
    engine::LogCapture log;
    f.manager->StartDiagnosis();
    f.stop->Click();
    // The stop request ends the ordinary time-out. The wait for the robot's answer is not reported
    // by HasTimeoutRoutine, although silence still ends it.
    EXPECT_FALSE(f.manager->HasTimeoutRoutine());
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[DiagnosisManager] Stop button disabled to prevent multiple clicks"));
    f.Apply(Report(FORCE_KILLED, 0, "killed"));
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "[DiagnosisManager] Showing diagnosis failure: 诊断失败: killed"));
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        "[DiagnosisManager] Diagnosis failed with status: ForceKilled, Message: "
                        "killed"));
    f.manager->StartDiagnosis();
    // Drops the lines of the first diagnosis, so the check below sees only what the unknown status
    // logs. A status without a name is written as its number.
    log.Clear();
    f.Apply(Report(static_cast<Status>(9)));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Diagnosis status: 9"));
}

// The robot's failure message is shown as it came but logged escaped and bounded: it can
// neither forge log lines nor drive the terminal.
TEST(DiagnosisManager, FailureMessageIsLoggedQuotedAndShownAsItCame) {
    DiagnosisFixture f;
    engine::LogCapture log;
    f.manager->StartDiagnosis();
    // The message combines a line break with a forged log prefix, a terminal escape sequence, a
    // zero byte, a two-byte control character and a long tail. The explicit length 3 is needed
    // because a string built from the literal alone would stop at its leading zero byte.
    const std::string message = "bad\n[DiagnosisManager] Diagnosis stopped normally\x1b[2J" +
                                std::string("\0\xc2\x9b", 3) + std::string(500, 'm');
    f.Apply(Report(FAILED, 0, message));
    EXPECT_EQ(f.failedLabel->text(), "诊断失败: " + message);
    const std::string quoted = engine::QuoteBounded(message);
    // rfind with position 0 can match only at the very start, so this is a prefix test. It ties
    // the helper's output to literal escapes; otherwise the log checks below would only compare
    // the helper with itself.
    EXPECT_EQ(
        quoted.rfind("bad\\n[DiagnosisManager] Diagnosis stopped normally\\x1b[2J\\0\\u009b", 0),
        0u);
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[DiagnosisManager] Showing diagnosis failure: 诊断失败: " + quoted));
    EXPECT_TRUE(
        log.Has(LogLevel::Warning,
                "[DiagnosisManager] Diagnosis failed with status: Failed, Message: " + quoted));
    EXPECT_FALSE(log.Contains("\n[DiagnosisManager]"));
    // The 500 filler characters alone would break this bound if the message were logged whole.
    for (const auto& line : log.Lines()) EXPECT_LT(line.text.size(), 400u) << line.text;
}

// A robot that floods progress reports gets a few whole updates a second into the log;
// the rest are counted in one line.
TEST(DiagnosisManager, ProgressFloodIsLoggedAFewUpdatesASecond) {
    DiagnosisFixture f;
    engine::LogCapture log;
    f.manager->StartDiagnosis();
    // All 100 reports arrive without a frame in between, so they fall into the same second. The
    // values rise from 0.5 to 50, so each one moves the maximum and would log an advance line.
    // Equal counts for the three kinds of line show that an update is logged whole or not at all.
    for (int i = 1; i <= 100; ++i) f.Apply(Report(IN_PROGRESS, i * 0.5));
    EXPECT_EQ(f.percent->text(), "50%") << "every report still moves the ring";
    const auto limit = static_cast<std::size_t>(DiagnosisManager::kLoggedUpdatesPerSecond);
    EXPECT_EQ(log.Count("[DiagnosisManager] UpdateDiagnosisProgress:"), limit);
    EXPECT_EQ(log.Count("[DiagnosisManager] Raw progress:"), limit);
    EXPECT_EQ(log.Count("[DiagnosisManager] Progress advanced to:"), limit);

    // A second later logging resumes, and the summary gives the number left out: 100 reports minus
    // 20 logged makes 80. The 80 is written out in the expected text, so changing
    // kLoggedUpdatesPerSecond means changing it as well.
    f.world.Frame(1.0);
    f.Apply(Report(IN_PROGRESS, 60));
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        "[DiagnosisManager] diagnosis updates: … 80 similar lines suppressed"));
    EXPECT_TRUE(log.Has(LogLevel::Info, "[DiagnosisManager] Progress advanced to: 60"));
}

// With no panel, ring or button set, the state must still advance: reports are accepted, SUCCESS
// ends the diagnosis with nothing on screen, and silence ends the second one after 11 s.
TEST(DiagnosisManager, WorksWithNoReferencesAtAll) {
    engine::TestWorld world;
    auto& manager = world->CreateObject("Bare").AddComponent<DiagnosisManager>();
    manager.StartDiagnosis();
    manager.UpdateDiagnosisProgress(Report(IN_PROGRESS, 50));
    EXPECT_TRUE(manager.IsDiagnosing());
    EXPECT_TRUE(manager.isReceivingExternalProgress());
    manager.StopDiagnosis();
    manager.UpdateDiagnosisProgress(Report(SUCCESS, 100, {}, Measured(1, 2, 3, 4)));
    EXPECT_FALSE(manager.IsShowingAnyUI());
    manager.StartDiagnosis();
    world.RunFor(11.5);
    EXPECT_FALSE(manager.IsDiagnosing());
}

TEST(DiagnosisManager, ButtonsOutlivingTheOverlayNoLongerReachIt) {
    DiagnosisFixture f;
    f.manager->StartDiagnosis();
    // Only the manager is destroyed; the button lives on, so the manager has to take its listener
    // off the button as it goes.
    f.world->DestroyImmediate(*f.manager);
    EXPECT_EQ(f.stop->onClick.ListenerCount(), 0u);
    // Nothing is asserted from here on. The click and the 12 s, longer than the time-out and its
    // delay together, would make a leftover listener or timer run on the destroyed manager.
    f.stop->Click();
    f.world.RunFor(12.0);
}

}  // namespace
}  // namespace teleop
