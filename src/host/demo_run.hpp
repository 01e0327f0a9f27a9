#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/video_watch.hpp"

namespace teleop::host {

struct DemoOptions {
    std::string robotAddress = "127.0.0.2";
    bool camera = true;
    // Short holds, as in CI.
    bool shortRun = false;
    double frameRate = 72.0;
    // Each kind of teleoperation datagram must reach the robot at least this often
    // (per second, over the hold); 0 only asks that both flow.
    double minStreamRate = 50.0;
    // Progress lines as the steps complete; none: quiet.
    std::function<void(const std::string&)> progress;
    // Set from outside (Ctrl-C) to end the run early; it then fails.
    const std::atomic<bool>* stop = nullptr;
    // Where the last video frame is saved (empty: beside the default log).
    std::filesystem::path snapshotFolder;
    // Encodes and writes that frame's file, on a thread of its own.
    PngWriter writePng = engine::WritePngFile;
};

struct DemoStepRecord {
    std::string name;
    bool done = false;
    double seconds = 0.0;  // from the step's start to its completion or failure
    std::string detail;    // what was seen
};

struct DemoReport {
    bool ok = false;
    std::vector<DemoStepRecord> steps;
    // Figures.
    std::string robotKey;
    std::string pingText;
    float pingMeanMs = -1.0f;
    double fullBodyRate = 0.0, controllerRate = 0.0;  // per second at the robot
    std::size_t poseEntries = 0;
    unsigned long long idGaps = 0, missingIds = 0;
    std::string feet;
    double stateRate = 0.0;  // robot replies with currents per second
    std::string bars;
    std::string modeBefore, modeAfter, modeCaption;
    std::vector<std::string> diagnosisValues;
    std::vector<std::string> itemRecords;
    std::string itemSet;
    unsigned long long videoFrames = 0;
    std::string videoSize;
    std::string videoLine;  // as the console shows it
    std::string snapshot;   // the PNG file of the last frame shown

    std::string Text() const;
};

// The operator's whole road against a robot peer started here on a loopback address,
// in the full-body scene, with a scripted operator working the console commands.
DemoReport RunDemo(const DemoOptions& options);

}  // namespace teleop::host
