/*
 * Runs the operator application against a simulated robot in one process and reports whether a
 * fixed script of steps passed. RunDemo builds the robot side, the app and a list of steps, then
 * the app's paced loop calls back into it: the callback enters a step, issues its console commands
 * and repeats its check until that is done, fails or runs out of time. The steps depend on their
 * order, as they share the connection, the report and the measuring state, and the first failure
 * ends the run. DemoReport::Text turns the collected figures into the printed summary.
 */
#include "host/demo_run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture.hpp"
#include "engine/rtc/rtc_peer_connection.hpp"
#include "engine/rtc/rtc_video_track.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "host/operator_app.hpp"
#include "host/operator_console.hpp"
#include "host/video_watch.hpp"
#include "link/body_tracking_udp_client.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "panels/weight_setting.hpp"
#include "robot-sim/camera_robot.hpp"
#include "robot-sim/robot_peer.hpp"

namespace teleop::host {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot stretch or cut a step's limit.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pending means ask again in the next frame. Failed ends the whole run, so a check returns it only
// for a state that waiting cannot mend.
enum class Progress { Pending, Done, Failed };

// The check is first called in the same frame as the commands and then once per frame, so it must
// not block. It may still see the state from before the commands took effect and has to answer
// Pending for that.
struct Step {
    std::string name;
    std::vector<std::string> commands;  // console commands when the step begins
    std::function<Progress(std::string& detail)> check;
    double limitSeconds = 15.0;
};

// No value means that the robot side has no reading for that foot, which is kept apart from a foot
// that is up.
std::string FootText(const std::optional<bool>& flag) {
    return flag ? (*flag ? "down" : "up") : "unknown";
}

// What the script reads of the scene, found afresh each time (scenes may change).
struct SceneView {
    // The getters below may return null, and their pointers are meant for the current check only;
    // none is kept from frame to frame.
    engine::World& world;

    UIRobotServer* server() const { return world.FindObjectOfType<UIRobotServer>(); }
    PingColorMonitor* ping() const { return world.FindObjectOfType<PingColorMonitor>(true); }
    UIFunctionSetting* functions() const { return world.FindObjectOfType<UIFunctionSetting>(); }
    DiagnosisManager* diagnosis() const { return world.FindObjectOfType<DiagnosisManager>(true); }
    WeightSetting* weights() const { return world.FindObjectOfType<WeightSetting>(); }
    EnergyBarManager* bars() const { return world.FindObjectOfType<EnergyBarManager>(true); }
    CubeLoading* loading() const { return world.FindObjectOfType<CubeLoading>(true); }
    WebRTCCamerView* camera() const { return world.FindObjectOfType<WebRTCCamerView>(); }

    // A scene without the overlay counts as not loading, so the checks that wait for it to vanish
    // are not held up.
    bool LoadingShown() const {
        const CubeLoading* overlay = loading();
        return overlay != nullptr && overlay->IsVisible();
    }
    // Counts the frames of the first track only. No view, no connection and no track all read as
    // 0, which the video step treats as not there yet.
    std::uint64_t VideoFrames() const {
        const WebRTCCamerView* view = camera();
        if (view == nullptr || !view->peerConnection || view->peerConnection->tracks().empty()) {
            return 0;
        }
        return view->peerConnection->tracks().front()->framesShown();
    }
};

// The text of a label below the button, or empty text when it has none.
std::string Caption(const engine::Button& button) {
    const auto* label = button.gameObject().GetComponentInChildren<engine::Label>(true);
    return label == nullptr ? std::string() : label->text();
}

}  // namespace

std::string DemoReport::Text() const {
    std::string text = "demo report\n";
    for (const DemoStepRecord& step : steps) {
        // The name is padded to 24 columns and the time to 6, so the details line up: a step of
        // 1.5 seconds prints as "  1.50 s".
        text += fmt::format("  {} {:<24} {:6.2f} s  {}\n", step.done ? "ok  " : "FAIL", step.name,
                            step.seconds, step.detail);
    }
    text += "figures\n";
    text += fmt::format("  robot             {}\n", robotKey.empty() ? "-" : robotKey);
    text += fmt::format("  ping              \"{}\" (mean {:.1f} ms)\n", pingText, pingMeanMs);
    text += fmt::format(
        "  to the robot      full body {:.1f}/s, controllers {:.1f}/s; {} poses per sample; "
        "id gaps {} ({} ids missing); last feet {}\n",
        fullBodyRate, controllerRate, poseEntries, idGaps, missingIds, feet);
    text += fmt::format("  from the robot    state {:.1f}/s; bars {}\n", stateRate, bars);
    text += fmt::format("  control mode      {} -> {}, button \"{}\"\n", modeBefore, modeAfter,
                        modeCaption);
    std::string values;
    // The separator goes in front of each value except the first: "a", "b" become "a | b". The
    // test looks at the text so far, not at an index, so empty values at the start bring no
    // separator.
    for (const auto& value : diagnosisValues) values += (values.empty() ? "" : " | ") + value;
    text += fmt::format("  delay diagnosis   {}\n", values.empty() ? "-" : values);
    std::string records;
    for (const auto& record : itemRecords) records += (records.empty() ? "" : ", ") + record;
    text += fmt::format("  item records      {}\n", records.empty() ? "-" : records);
    text += fmt::format("  item set          {}\n", itemSet.empty() ? "-" : itemSet);
    text += fmt::format("  video             {}\n", videoLine.empty() ? "-" : videoLine);
    // The line appears only when a frame was saved. The path may hold any characters, so control
    // characters are escaped before they reach a terminal.
    if (!snapshot.empty())
        text += fmt::format("  last frame        {}\n", engine::EscapeControl(snapshot));
    // The count and the verdict are separate: the verdict comes from ok, which RunDemo sets. A run
    // with the camera that fails in its sixth step ends with "result: 5 of 12 steps done: FAIL".
    std::size_t done = 0;
    for (const auto& step : steps) done += step.done ? 1 : 0;
    text +=
        fmt::format("result: {} of {} steps done: {}\n", done, steps.size(), ok ? "PASS" : "FAIL");
    return text;
}

DemoReport RunDemo(const DemoOptions& options) {
    DemoReport report;
    // Shortest time in seconds over which the streaming rates are measured.
    const double hold = options.shortRun ? 1.0 : 3.0;

    robot_sim::RobotPeerOptions peerOptions;
    peerOptions.address = options.robotAddress;
    peerOptions.name = "robot-sim";
    // The short run shortens the simulated robot's own delays as well, since the steps wait for
    // its replies.
    peerOptions.modeSwitchDelaySeconds = options.shortRun ? 0.3 : 0.8;
    peerOptions.diagnosisSeconds = options.shortRun ? 1.5 : 4.0;
    // Created before the app, so the robot is already there when the app starts to look for one.
    auto peer = std::make_unique<robot_sim::RobotPeer>(peerOptions);
    std::unique_ptr<::robot_sim::CameraRobot> camera;
    if (options.camera) {
        ::robot_sim::CameraRobot::Options cameraOptions;
        cameraOptions.address = options.robotAddress;
        cameraOptions.width = 320;
        cameraOptions.height = 240;
        camera = std::make_unique<::robot_sim::CameraRobot>(cameraOptions);
    }
    // Must equal the entry that the app builds for this robot, as the first step compares it with
    // the list and the second selects by it.
    const std::string robotKey = peerOptions.name + "/" + peerOptions.address;

    AppOptions appOptions;
    appOptions.frameRate = options.frameRate;
    appOptions.scene.withCamera = options.camera;
    auto app = std::make_unique<OperatorApp>(std::move(appOptions));
    OperatorConsole::Options consoleOptions;
    // With no folder given, the console's default stays in force; the last step reads the folder
    // from the same options.
    if (!options.snapshotFolder.empty()) consoleOptions.snapshotFolder = options.snapshotFolder;
    OperatorConsole console(app->world(), consoleOptions);
    SceneView scene{app->world()};

    // State the checks share.
    struct Measure {
        // Unset until both pose streams have begun. The counters at that moment go into first, and
        // the rates are taken from the difference.
        std::optional<Clock::time_point> start;
        robot_sim::PeerStatistics first;
    } measure;
    std::optional<Clock::time_point> stoppedAt;
    // Full-body samples the robot had received once the stream should have run dry; set and
    // compared in the stop step.
    std::uint64_t countAfterStop = 0;

    // The checks capture the locals of this function by reference, so the list must not outlive
    // it. Each step starts from the state the one before it left.
    std::vector<Step> steps;
    steps.push_back({"robot listed", {}, [&](std::string& detail) {
                         UIRobotServer* server = scene.server();
                         // A missing object is Pending and not a failure, here and in the later
                         // checks: the scene may still be loading, and the step's limit catches
                         // one that never comes.
                         if (server == nullptr) return Progress::Pending;
                         for (const auto& key : server->RobotKeys()) {
                             if (key == robotKey) {
                                 report.robotKey = key;
                                 detail = "\"" + key + "\" in the robot list";
                                 return Progress::Done;
                             }
                         }
                         return Progress::Pending;
                     }});
    steps.push_back({"connect, ping shows",
                     {"select RobotList " + robotKey, "press ConnectButton"},
                     [&](std::string& detail) {
                         UIRobotServer* server = scene.server();
                         PingColorMonitor* ping = scene.ping();
                         // A negative average means that no ping has been measured yet. The
                         // history must also have reached the length the monitor asks for, or the
                         // text read below would not show a measured value.
                         if (server == nullptr || ping == nullptr || !server->IsConnected() ||
                             ping->currentAveragePing() < 0.0f || !ping->pingText ||
                             static_cast<int>(ping->pingHistory().size()) <
                                 ping->minHistoryForDisplay) {
                             return Progress::Pending;
                         }
                         report.pingText = ping->pingText->text();
                         report.pingMeanMs = ping->currentAveragePing();
                         detail = "ping text \"" + report.pingText + "\"";
                         return Progress::Done;
                     }});
    steps.push_back(
        {"teleoperate", {"press TeleportButton"}, [&](std::string& detail) {
             const auto stats = peer->Statistics();
             // The clock starts with the first samples of both streams, not with the button, so
             // the start-up time does not lower the rates.
             if (!measure.start) {
                 if (stats.fullBody.total == 0 || stats.controller.total == 0) {
                     return Progress::Pending;
                 }
                 measure.start = Clock::now();
                 measure.first = stats;
                 return Progress::Pending;
             }
             const double span = Since(*measure.start);
             EnergyBarManager* bars = scene.bars();
             // The energy bars appear only with data from the robot, so waiting for them checks
             // the way back as well.
             if (span < hold || bars == nullptr || !bars->IsVisible()) return Progress::Pending;
             // Samples since the start of the measurement over the time that really passed: 72
             // more samples in 1.2 s give 60/s.
             report.fullBodyRate =
                 static_cast<double>(stats.fullBody.total - measure.first.fullBody.total) / span;
             report.controllerRate =
                 static_cast<double>(stats.controller.total - measure.first.controller.total) /
                 span;
             report.stateRate =
                 static_cast<double>(stats.stateMessagesSent - measure.first.stateMessagesSent) /
                 span;
             report.poseEntries = stats.lastPoseEntries;
             report.idGaps = stats.idGaps;
             report.missingIds = stats.missingIds;
             report.feet = "L " + FootText(stats.leftFootOnGround) + ", R " +
                           FootText(stats.rightFootOnGround);
             report.bars.clear();
             // Takes the first 14 bars, or fewer if the scene has fewer. An unset entry is left
             // out and puts no number in its place.
             for (int i = 0; i < 14 && i < static_cast<int>(bars->energyBars.size()); ++i) {
                 const auto& bar = bars->energyBars[static_cast<std::size_t>(i)];
                 if (bar)
                     report.bars += fmt::format("{}{:.2f}", i == 0 ? "" : " ", bar->currentValue);
             }
             report.bars += " A (arms)";
             detail = fmt::format("full body {:.1f}/s, controllers {:.1f}/s, {} poses per sample",
                                  report.fullBodyRate, report.controllerRate, report.poseEntries);
             // The two tests against zero matter when the required rate is 0: a stream that has
             // stopped still fails.
             const bool fast = report.fullBodyRate >= options.minStreamRate &&
                               report.controllerRate >= options.minStreamRate &&
                               report.fullBodyRate > 0.0 && report.controllerRate > 0.0;
             if (!fast || report.poseEntries != 25) {
                 detail +=
                     fmt::format(" (needs {:.0f}/s each and 25 poses)", options.minStreamRate);
                 return Progress::Failed;
             }
             return Progress::Done;
         }});
    steps.push_back({"switch control mode", {}, [&](std::string& detail) {
                         UIFunctionSetting* panel = scene.functions();
                         if (panel == nullptr) return Progress::Pending;
                         // The button is pressed from the check and not from the command list,
                         // because the mode has to be read before the press. A filled modeBefore
                         // then marks the press as made.
                         if (report.modeBefore.empty()) {
                             report.modeBefore = panel->currentControlMode();
                             const auto outcome = console.Execute("press SwitchMode");
                             if (!outcome.ok) {
                                 detail = outcome.message;
                                 return Progress::Failed;
                             }
                             return Progress::Pending;
                         }
                         // All three must hold: the mode has changed, no switch is under way any
                         // more and the overlay is gone. The caption read below could otherwise
                         // still be the old one.
                         if (panel->currentControlMode() == report.modeBefore ||
                             !panel->targetControlMode().empty() || scene.LoadingShown()) {
                             return Progress::Pending;
                         }
                         report.modeAfter = panel->currentControlMode();
                         report.modeCaption = panel->SwitchMode ? Caption(*panel->SwitchMode) : "";
                         detail = fmt::format("{} -> {}, button now \"{}\"", report.modeBefore,
                                              report.modeAfter, report.modeCaption);
                         return Progress::Done;
                     }});
    steps.push_back({"delay diagnosis",
                     {"press Diagnose"},
                     [&](std::string& detail) {
                         DiagnosisManager* diagnosis = scene.diagnosis();
                         if (diagnosis == nullptr || !diagnosis->successPanel ||
                             !diagnosis->successPanel->activeInHierarchy()) {
                             // The failure panel ends the step at once with its text, so the run
                             // does not wait out the 30 seconds.
                             if (diagnosis != nullptr && diagnosis->failedPanel &&
                                 diagnosis->failedPanel->activeInHierarchy()) {
                                 detail = "failure panel: " + (diagnosis->failedText
                                                                   ? diagnosis->failedText->text()
                                                                   : std::string());
                                 return Progress::Failed;
                             }
                             return Progress::Pending;
                         }
                         report.diagnosisValues.clear();
                         for (const auto& label :
                              {diagnosis->biasCalibText, diagnosis->timeDelayCalibText,
                               diagnosis->bandwidthText, diagnosis->meanCoherenceText}) {
                             report.diagnosisValues.push_back(label ? label->text() : "");
                         }
                         detail = "success panel with the four values";
                         return Progress::Done;
                     },
                     30.0});
    steps.push_back({"confirm diagnosis", {"press ConfirmButton"}, [&](std::string& detail) {
                         DiagnosisManager* diagnosis = scene.diagnosis();
                         // Waits until no part of the overlay is showing, since the next step
                         // presses a button of the panel.
                         if (diagnosis == nullptr || diagnosis->IsShowingAnyUI()) {
                             return Progress::Pending;
                         }
                         detail = "overlay closed";
                         return Progress::Done;
                     }});
    steps.push_back({"get item records", {"press GetSettingsButton"}, [&](std::string& detail) {
                         WeightSetting* weights = scene.weights();
                         const auto stats = peer->Statistics();
                         // The lists on both sides are compared by length, so the step ends when
                         // the panel holds as many records as the robot has.
                         if (weights == nullptr || !weights->DropdownConfig ||
                             scene.LoadingShown() ||
                             weights->serverConfigurations().size() != stats.itemRecords.size()) {
                             return Progress::Pending;
                         }
                         report.itemRecords.clear();
                         for (const auto& option : weights->DropdownConfig->options()) {
                             report.itemRecords.push_back(option.text);
                         }
                         detail = fmt::format("{} records in the list", report.itemRecords.size());
                         return Progress::Done;
                     }});
    steps.push_back(
        {"set an item record",
         {"select DropdownConfig 1", "type WeightInput 1.75", "press SendDataButton"},
         [&](std::string& detail) {
             // The result is read from the robot, not from the panel, which proves that the record
             // made the whole trip.
             const auto stats = peer->Statistics();
             if (stats.itemSets == 0 || !stats.activeItem || scene.LoadingShown()) {
                 return Progress::Pending;
             }
             const auto& item = *stats.activeItem;
             report.itemSet = fmt::format(
                 "mass {:.2f} kg, force ({:.2f}, {:.2f}, {:.2f}) N now on the robot's hands",
                 item.item_mass(), item.lforce_x(), item.lforce_y(), item.lforce_z());
             detail = report.itemSet;
             // The size is tested before the second record is read. Index 1 matches "select
             // DropdownConfig 1", as the list counts from 0. The mass must be the typed 1.75 while
             // the force must still be the record's own.
             if (std::abs(item.item_mass() - 1.75) > 1e-6 || stats.itemRecords.size() < 2 ||
                 // The panel holds the values as floats.
                 std::abs(item.lforce_z() - stats.itemRecords[1].lforce_z()) > 1e-5) {
                 detail += " (expected mass 1.75 with the second record's forces)";
                 return Progress::Failed;
             }
             return Progress::Done;
         }});
    if (options.camera) {
        steps.push_back(
            {"video",
             {},
             [&](std::string& detail) {
                 const std::uint64_t frames = scene.VideoFrames();
                 // Asks for several frames and not one, so a stream that stalls after its first
                 // picture does not pass.
                 if (frames < (options.shortRun ? 5u : 30u)) return Progress::Pending;
                 WebRTCCamerView* view = scene.camera();
                 std::shared_ptr<engine::Texture> texture;
                 if (view != nullptr && view->videoRenderer &&
                     view->videoRenderer->sharedMaterial()) {
                     texture = view->videoRenderer->sharedMaterial()->mainTexture();
                 }
                 // Frames can be counted before the quad's material has a texture; the step needs
                 // both, since the size is read from the texture.
                 if (!texture) return Progress::Pending;
                 report.videoFrames = frames;
                 report.videoSize = fmt::format("{}x{}", texture->width(), texture->height());
                 report.videoLine = console.VideoLine();
                 detail = fmt::format("{} frames of {} on the quad", frames, report.videoSize);
                 return Progress::Done;
             },
             40.0});
    }
    steps.push_back({"stop teleoperation", {"press TeleportButton"}, [&](std::string& detail) {
                         UIRobotServer* server = scene.server();
                         // The same button starts and stops the streaming, so the check first
                         // waits for the app to report that it has stopped.
                         if (server == nullptr || server->IsTeleporting()) return Progress::Pending;
                         const auto stats = peer->Statistics();
                         if (!stoppedAt) {
                             stoppedAt = Clock::now();
                             countAfterStop = stats.fullBody.total;
                             return Progress::Pending;
                         }
                         // Datagrams in flight have landed well within this.
                         if (Since(*stoppedAt) < 0.5) {
                             // The baseline follows the count for the first 0.2 s. A sample
                             // landing at 0.1 s is still part of it, while one landing at 0.3 s
                             // makes the totals differ at 0.5 s and fails the step.
                             if (Since(*stoppedAt) < 0.2) countAfterStop = stats.fullBody.total;
                             return Progress::Pending;
                         }
                         if (stats.fullBody.total != countAfterStop) {
                             detail = "the robot still receives poses";
                             return Progress::Failed;
                         }
                         detail = fmt::format("streaming ended after {} full-body samples",
                                              stats.fullBody.total);
                         return Progress::Done;
                     }});
    steps.push_back({"disconnect", {"press ConnectButton"}, [&](std::string& detail) {
                         UIRobotServer* server = scene.server();
                         // The client object must be gone too, not just the connected state,
                         // before the link counts as closed.
                         if (server == nullptr || server->IsConnected() ||
                             server->GetUDPClient() != nullptr) {
                             return Progress::Pending;
                         }
                         detail = "link closed, robot list unlocked";
                         return Progress::Done;
                     }});

    // Written off the frame thread; the step waits for the file with a bound of its own.
    SnapshotWriter snapshots(options.writePng);
    // Marks that the snapshot was started, so the check asks for it once and only polls in later
    // frames.
    std::optional<Clock::time_point> snapshotAsked;
    // Shorter than the step's default limit of 15 s, so this step's own message is reported and
    // not the general timeout.
    constexpr double kSnapshotSeconds = 5.0;
    if (options.camera) {
        steps.push_back({"save the last frame", {}, [&](std::string& detail) {
                             if (!snapshotAsked) {
                                 snapshotAsked = Clock::now();
                                 const SnapshotResult started = snapshots.Start(
                                     app->world(), "", consoleOptions.snapshotFolder);
                                 if (!started.ok) {
                                     detail = started.message;
                                     return Progress::Failed;
                                 }
                             }
                             // Empty while the file is still being written. The result is fetched
                             // before the time is looked at, so a file finished just past the
                             // bound still counts.
                             const std::optional<SnapshotResult> saved = snapshots.Take();
                             if (!saved && Since(*snapshotAsked) < kSnapshotSeconds) {
                                 return Progress::Pending;
                             }
                             if (!saved) {
                                 detail = fmt::format(
                                     "snapshot: not saved: its file was still being written "
                                     "after {:.0f} s",
                                     kSnapshotSeconds);
                                 return Progress::Failed;
                             }
                             detail = saved->message;
                             if (!saved->ok) return Progress::Failed;
                             report.snapshot = saved->path.string();
                             return Progress::Done;
                         }});
    }

    const auto announceEvery = std::chrono::seconds(1);
    // Due at once, so the first pass of the loop already announces the camera.
    auto nextAnnouncement = Clock::now();
    std::size_t index = 0;
    bool entered = false;
    Clock::time_point stepStart;
    bool failed = false;
    // Called once per frame; returning true ends the loop. The index stays in range because the
    // callback returns true as soon as the last step is done.
    app->RunPaced([&] {
        console.Tick();
        if (options.stop != nullptr && options.stop->load()) {
            report.steps.push_back({steps[index].name, false, Since(stepStart), "interrupted"});
            failed = true;
            return true;
        }
        if (camera && Clock::now() >= nextAnnouncement) {
            // A failed announcement is only a warning, as the next one follows a second later. If
            // the video never comes, its own step fails.
            try {
                camera->Announce("127.0.0.1", 10030);
            } catch (const std::exception& e) {
                engine::Log::Warning("[Demo] Camera announcement failed: {}", e.what());
            }
            // Counts on from the planned time and not from now, so late frames do not shift the
            // rhythm. After a stall of three seconds the missed announcements go out in
            // consecutive frames.
            nextAnnouncement += announceEvery;
        }
        Step& step = steps[index];
        // Made anew in each frame and stored only when the step ends, so details written during a
        // Pending pass are thrown away.
        DemoStepRecord record{step.name, false, 0.0, {}};
        if (!entered) {
            entered = true;
            stepStart = Clock::now();
            // A command the console refuses ends the run with its message, before the check is
            // called. Later commands of the step are not tried.
            for (const std::string& command : step.commands) {
                const auto outcome = console.Execute(command);
                if (!outcome.ok) {
                    record.detail = "`" + command + "`: " + outcome.message;
                    report.steps.push_back(record);
                    failed = true;
                    return true;
                }
            }
        }
        // Called before the limit is tested, so a step that becomes done in a late frame still
        // passes.
        const Progress progress = step.check(record.detail);
        record.seconds = Since(stepStart);
        // Past the limit the code falls through with progress still Pending, which makes done
        // false below. With a limit of 15 s, a check still waiting at 15.02 s is recorded as a
        // failure.
        if (progress == Progress::Pending && record.seconds > step.limitSeconds) {
            record.detail = fmt::format("not done within {:.0f} s", step.limitSeconds);
        } else if (progress == Progress::Pending) {
            return false;
        }
        record.done = progress == Progress::Done;
        report.steps.push_back(record);
        if (options.progress) {
            options.progress(fmt::format("[demo] {} {} ({:.2f} s): {}", record.done ? "ok" : "FAIL",
                                         record.name, record.seconds, record.detail));
            if (record.name == "set an item record") options.progress(console.View());
        }
        if (!record.done) {
            failed = true;
            return true;
        }
        // Makes the next frame enter the following step, with a fresh start time and its own
        // commands.
        entered = false;
        return ++index == steps.size();
    });
    // Gives the steps that were never recorded a row as well. If the third of 12 steps fails, nine
    // rows read "not reached", and the report keeps the same length in every run.
    for (std::size_t rest = report.steps.size(); rest < steps.size(); ++rest) {
        report.steps.push_back({steps[rest].name, false, 0.0, "not reached"});
    }
    // The app goes first, while the simulated camera and robot still exist, so its links close
    // with the other side present.
    app->Shutdown();
    app.reset();
    camera.reset();
    peer.reset();
    // The index is tested as well as the flag: if the loop ends for another reason than the
    // callback, no step has failed, but the script is not complete.
    report.ok = !failed && index == steps.size();
    return report;
}

}  // namespace teleop::host
