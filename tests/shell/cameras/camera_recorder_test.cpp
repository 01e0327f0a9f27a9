/*
 * Drives the camera recorder directly and reads its log lines, which carry the resolution and the
 * name of the camera chosen. The tests cover which camera is picked when a recording starts, how
 * repeated starts and stops behave, and how destroying the recorder ends a running recording.
 */
#include "shell/cameras/camera_recorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"

namespace teleop {
namespace {

TEST(CameraRecorder, TakesTheSceneCameraElseItsOwnElseTheMainOne) {
    struct Case {
        const char* name;
        bool sceneSet;
        bool own;
        bool main;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"scene-set wins", true, true, true, "SceneCamera"},
        {"own camera", false, true, true, "Recorder"},
        {"main camera", false, false, true, "MainCamera"},
        {"no camera", false, false, false, CameraRecorder::kNoCameraName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::TestWorld world;
        engine::LogCapture log;
        world->Build([&] {
            auto& mainCamera = world->CreateObject("MainCamera").AddComponent<engine::Camera>();
            // This camera and the scene camera exist in all cases; what varies is the main flag
            // and the recorder's reference. So "no camera" means that none qualifies, not that the
            // scene is empty.
            mainCamera.isMainCamera = c.main;
            auto& sceneCamera = world->CreateObject("SceneCamera").AddComponent<engine::Camera>();
            engine::SceneObject& object = world->CreateObject("Recorder");
            if (c.own) object.AddComponent<engine::Camera>();
            auto& recorder = object.AddComponent<CameraRecorder>();
            if (c.sceneSet) recorder.targetCamera = &sceneCamera;
        });
        auto* recorder = world->FindObjectOfType<CameraRecorder>();
        recorder->StartRecording();
        EXPECT_TRUE(log.Has(engine::LogLevel::Info,
                            std::string("CameraRecorder.StartRecording: resolution = 1280x720, "
                                        "camera = ") +
                                c.expected));
    }
}

TEST(CameraRecorder, StartsAlwaysStopsOnlyWhileRecording) {
    engine::TestWorld world;
    auto& recorder = world->CreateObject("Recorder").AddComponent<CameraRecorder>();
    recorder.videoWidth = 640;
    recorder.videoHeight = 480;
    engine::LogCapture log;
    recorder.StopRecording();
    EXPECT_EQ(log.Count("CameraRecorder."), 0u);
    recorder.StartRecording();
    // A second start is not ignored and logs again, giving two lines, whereas the second stop
    // below finds nothing recording and adds none.
    recorder.StartRecording();
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_EQ(log.Count("CameraRecorder.StartRecording: resolution = 640x480"), 2u);
    recorder.StopRecording();
    recorder.StopRecording();
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(log.Count("CameraRecorder.StopRecording: resolution = 640x480"), 1u);
}

TEST(CameraRecorder, DestroyEndsARecordingWithItsLine) {
    engine::TestWorld world;
    auto& recorder = world->CreateObject("Recorder").AddComponent<CameraRecorder>();
    recorder.StartRecording();
    // Opened after the start, so it holds what the destruction logs. This world has no camera,
    // hence the name None.
    engine::LogCapture log;
    world->DestroyImmediate(recorder.gameObject());
    EXPECT_EQ(log.Count("CameraRecorder.StopRecording: resolution = 1280x720, camera = None"), 1u);
}

}  // namespace
}  // namespace teleop
