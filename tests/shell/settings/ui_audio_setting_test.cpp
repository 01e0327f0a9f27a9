/*
 * Runs the music toggle against a real audio source in a test scene and checks that one press
 * pauses the looping theme and the next resumes it, with the music setting left as it was.
 */
#include "shell/settings/ui_audio_setting.hpp"

#include <gtest/gtest.h>

#include "tests/shell/body_tracking_manager_fixture.hpp"

namespace teleop {
namespace {

TEST(UIAudioSetting, TogglePausesAndResumesTheLoopingMusicWithoutStoringIt) {
    BodyTrackingSceneFixture scene(false);
    engine::AudioSource* music = nullptr;
    engine::Toggle* toggle = nullptr;
    scene.extraBuild = [&] {
        music = &scene.w().CreateObject("Music").AddComponent<engine::AudioSource>();
        music->clip = engine::AudioClip::Create("theme", 60.0f);
        scene.audio->backgroundMusic = music;
        auto& object = scene.w().CreateObject("AudioSetting");
        toggle = &object.AddComponent<engine::Toggle>();
        // Starts the toggle on without firing its change event, so the first press below means
        // off.
        toggle->SetIsOnWithoutNotify(true);
        object.AddComponent<UIAudioSetting>().toggleMusic = toggle;
    };
    scene.Build();
    scene.world->Frame();
    ASSERT_TRUE(music->isPlaying());

    toggle->Press();
    EXPECT_TRUE(music->isPaused());
    toggle->Press();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_TRUE(music->loop);
    EXPECT_TRUE(scene.prefs().backgroundMusic);
    // An empty document means that neither press has saved anything.
    EXPECT_EQ(scene.store.StoredDocument(), "");
}

}  // namespace
}  // namespace teleop
