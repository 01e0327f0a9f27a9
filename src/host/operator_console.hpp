#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/video_watch.hpp"

namespace engine {
class SceneObject;
class World;
}  // namespace engine

namespace teleop::host {

// The operator's console: our stand-in for pointing at the panels with a controller
// ray. It shows the panels of the loaded scene and works their widgets, which it finds
// by object name among the active objects. Main thread only.
//
// A panel is a top-level object of the scene that holds widgets (or, under a bare
// container such as the settings canvas, each of the container's children).
class OperatorConsole {
  public:
    struct Options {
        // Where `snapshot` without a file name writes.
        std::filesystem::path snapshotFolder = DefaultSnapshotFolder("");
        // Encodes and writes a snapshot's file, on the snapshot's own thread.
        PngWriter writePng = engine::WritePngFile;
    };

    struct Outcome {
        bool ok = true;
        bool quit = false;
        bool show = false;  // the command asks for the whole view
        std::string message;
        std::string panel;  // the panel of the widget worked, for showing it afterwards
    };

    explicit OperatorConsole(engine::World& world) : OperatorConsole(world, Options{}) {}
    OperatorConsole(engine::World& world, Options options)
        : world_(&world), options_(std::move(options)), snapshots_(options_.writePng) {}

    // Every panel of the scene as it stands, headed by the scene's name; hidden panels
    // are named at the end.
    std::string View() const;
    // One panel (by name, any case); none when the scene has no such panel.
    std::optional<std::string> PanelView(std::string_view name) const;
    // One command line (see HelpText). `snapshot` only starts the write: its result comes
    // from SnapshotOutcome in a later frame.
    Outcome Execute(std::string_view line);
    // Once per frame: the result of a snapshot whose write has ended, once.
    std::optional<Outcome> SnapshotOutcome();
    // At quit: waits up to `seconds` for a snapshot still being written; its result, or
    // that it was not saved (the write is then left behind). None: no snapshot pending.
    std::optional<Outcome> EndSnapshot(double seconds);
    // Once per frame: samples the video for its frame rate.
    void Tick();
    // After `wait`: the next commands are held until its time has passed.
    bool Waiting() const;
    // The camera view's line: size, frames, frame rate, loss and jitter (empty without a view).
    std::string VideoLine() const;

    static std::string HelpText();

  private:
    template <class T>
    T* FindWidget(std::string_view name, std::string& why) const;
    std::vector<engine::SceneObject*> Panels() const;
    std::string PanelText(engine::SceneObject& panel) const;
    Outcome Slide(std::string_view name, std::string_view argument);

    // A snapshot's start or result as the console reports it.
    static Outcome FromSnapshot(SnapshotResult result);

    engine::World* world_;
    Options options_;
    SnapshotWriter snapshots_;
    FrameRateWindow videoRate_;
    double lastSample_ = -1.0;
    double waitUntil_ = -1.0;  // world time
};

}  // namespace teleop::host
