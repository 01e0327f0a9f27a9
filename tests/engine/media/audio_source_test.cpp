/*
 * Steps a TestWorld by hand-picked frame times and checks whether an AudioSource plays, where it
 * stands in its clip and when it stops. The position moves with the frames, so a test reaches a
 * clip's end by adding up frame times rather than by waiting. The fixture covers a source that
 * stays in the scene; the later tests cover the static calls that create an object for a sound and
 * may remove it again.
 */
#include "engine/media/audio_source.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/test_world.hpp"

namespace engine {
namespace {

struct AudioFixture : ::testing::Test {
    TestWorld tw;
    // Members are initialised in the order they are declared, so tw has to stand before source,
    // whose object it creates.
    AudioSource& source = tw->CreateObject("music").AddComponent<AudioSource>();

    AudioFixture() {
        source.clip = AudioClip::Create("step", 1.0f);
        tw.Frame();
    }
};

TEST_F(AudioFixture, PlaybackEndsAtTheClipsLengthUnlessLooping) {
    struct Case {
        bool loop;
        bool playingAfter;
        float timeAfter;
    };
    // Three frames of 0.3 reach 0.9, still inside the clip of length 1. The fourth reaches 1.2:
    // without looping the source ends and its time returns to 0, with looping it wraps to 0.2.
    for (const Case& c : {Case{false, false, 0.0f}, Case{true, true, 0.2f}}) {
        source.loop = c.loop;
        source.Play();
        EXPECT_TRUE(source.isPlaying());
        tw.RunFrames(3, 0.3);
        EXPECT_TRUE(source.isPlaying()) << c.loop;
        EXPECT_NEAR(source.time(), 0.9f, 1e-5f);
        tw.Frame(0.3);
        EXPECT_EQ(source.isPlaying(), c.playingAfter) << c.loop;
        EXPECT_NEAR(source.time(), c.timeAfter, 1e-5f) << c.loop;
        source.Stop();
    }
}

TEST_F(AudioFixture, PauseHoldsThePositionAndUnPauseGoesOn) {
    source.Play();
    tw.Frame(0.25);
    source.Pause();
    EXPECT_FALSE(source.isPlaying());
    EXPECT_TRUE(source.isPaused());
    // The paused frames add up to 1.0, the whole clip length, so a position that kept moving would
    // show.
    tw.RunFrames(4, 0.25);
    EXPECT_FLOAT_EQ(source.time(), 0.25f);
    source.UnPause();
    tw.Frame(0.25);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_FLOAT_EQ(source.time(), 0.5f);

    source.Play();  // from the start again
    EXPECT_FLOAT_EQ(source.time(), 0.0f);
}

TEST_F(AudioFixture, NothingPlaysWithoutAClipOrWhileDisabledAndDisablingStops) {
    source.clip.reset();
    source.Play();
    EXPECT_FALSE(source.isPlaying());

    source.clip = AudioClip::Create("music", 60.0f);
    source.setEnabled(false);
    source.Play();
    EXPECT_FALSE(source.isPlaying());

    source.setEnabled(true);
    source.Play();
    tw.Frame(0.5);
    // Deactivating the object stops the source instead of pausing it: showing it again neither
    // resumes playback nor keeps the position of 0.5.
    source.gameObject().SetActive(false);
    source.gameObject().SetActive(true);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_FLOAT_EQ(source.time(), 0.0f);
}

TEST_F(AudioFixture, VolumeIsClampedToZeroOne) {
    struct Case {
        float input, stored;
    };
    // NaN is listed because it fails every ordered comparison and so can slip through a simple
    // range check; it has to be stored as 0.
    for (const Case& c :
         {Case{0.4f, 0.4f}, Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{std::nanf(""), 0.0f}}) {
        source.setVolume(c.input);
        EXPECT_FLOAT_EQ(source.volume(), c.stored) << c.input;
    }
}

TEST(AudioOneShot, ClipAtAPointRemovesItsObjectWhenTheClipEnds) {
    TestWorld tw;
    AudioSource* played =
        AudioSource::PlayClipAtPoint(AudioClip::Create("toe", 0.5f), {1, 2, 3}, 2.0f);
    ASSERT_NE(played, nullptr);
    // The Ref turns false once the object is destroyed, which the raw pointer could not show.
    Ref<SceneObject> object(&played->gameObject());
    EXPECT_EQ(object->transform().position(), glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(played->volume(), 1.0f);
    EXPECT_TRUE(played->isPlaying());
    // After 0.3 the clip of 0.5 still runs. The next frame reaches 0.6, and the object is gone by
    // the end of that frame.
    tw.Frame(0.3);
    EXPECT_TRUE(object);
    tw.Frame(0.3);
    EXPECT_FALSE(object);

    EXPECT_EQ(AudioSource::PlayClipAtPoint(nullptr, {0, 0, 0}), nullptr);
}

TEST(AudioOneShot, CopiesOfATemplateSourcePlayWhereTheyArePlaced) {
    TestWorld tw;
    const Template heelSound{"HeelSFX", [](SceneObject& root) {
                                 auto& s = root.AddComponent<AudioSource>();
                                 s.clip = AudioClip::Create("heel", 0.4f);
                                 root.SetActive(false);  // templates may be stored inactive
                             }};
    // The last argument false keeps the copy after its clip ends; the call below leaves it out and
    // its copy is removed. Both must play although the template's root is inactive.
    AudioSource* kept = AudioSource::PlayCopyAt(heelSound, {0, 0.5f, 0}, false);
    AudioSource* released = AudioSource::PlayCopyAt(heelSound, {1, 0, 0});
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(released, nullptr);
    Ref<AudioSource> keptRef(kept), releasedRef(released);
    EXPECT_TRUE(kept->isPlaying());
    EXPECT_EQ(kept->transform().position(), glm::vec3(0, 0.5f, 0));
    tw.RunFrames(3, 0.2);
    EXPECT_FALSE(releasedRef);
    ASSERT_TRUE(keptRef);
    EXPECT_FALSE(keptRef->isPlaying());

    // A template without an AudioSource gives a null result.
    const Template silent{"Silent", [](SceneObject&) {}};
    EXPECT_EQ(AudioSource::PlayCopyAt(silent, {0, 0, 0}), nullptr);
}

}  // namespace
}  // namespace engine
