/*
 * Exercises AudioManager and SimpleObjectPool in a small test world whose time moves when a test
 * steps it. AudioFixture stores the music setting, builds the scene and runs one frame, so
 * start-up behaviour is over before a test looks. Tests then play sounds from a template or by
 * bank id, step past the clip's length and read the result from the sources, the objects' active
 * flags and the pool's idle count. PoolFixture drives a pool directly, without a manager, so there
 * instances go back when the test returns them.
 */
#include "shell/audio/audio_manager.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "player_pref_manager_fixture.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {
namespace {

using engine::AudioClip;
using engine::AudioSource;
using engine::SceneObject;

// The lambda holds the clip by shared_ptr, so the template keeps it alive and its copies share one
// clip. A null clip is allowed: the "VFX" template has none, and its pooled sources get theirs
// from the bank entry.
engine::Template SoundTemplate(const char* name, std::shared_ptr<AudioClip> clip) {
    return engine::Template{
        name, [clip](SceneObject& root) { root.AddComponent<AudioSource>().clip = clip; }};
}

// A scene with the music source, a pooled-effect template under "Effects" and a bank
// of two effects (the heel listed twice: the first entry wins).
struct AudioFixture {
    explicit AudioFixture(bool music = true) {
        // The setting goes into the store before the scene exists, so whatever reads it during
        // creation or the first frame finds this value.
        settings.Store([music] {
            PlayerPrefData data;
            data.backgroundMusic = music;
            return data.ToJson();
        }());
        world->Build([&] {
            SceneObject& root = world->CreateObject("Audio");
            musicSource = &world->CreateObject("Music", &root).AddComponent<AudioSource>();
            musicSource->clip = AudioClip::Create("theme", 30.0f);
            effects = &world->CreateObject("Effects", &root);
            manager = &root.AddComponent<AudioManager>();
            manager->backgroundMusic = musicSource;
            manager->vfxTemplate = SoundTemplate("VFX", nullptr);
            manager->vfxTemplateParent = &effects->transform();
            manager->vfxBank.audioData = {{AudioEffectID::FootStepHeel, heel, 0.4f},
                                          {AudioEffectID::FootStepHeel, toe, 0.9f}};
        });
        // The music test reads the playing state straight after construction, so the start frame
        // has to run here.
        world.Frame();
    }

    // The store is declared before the world and is therefore destroyed after it. The raw pointers
    // below refer to objects of the world and end with them.
    PlayerPrefStoreFixture settings;
    engine::TestWorld world;
    std::shared_ptr<AudioClip> heel = AudioClip::Create("heel", 0.3f);
    std::shared_ptr<AudioClip> toe = AudioClip::Create("toe", 0.2f);
    AudioSource* musicSource = nullptr;
    SceneObject* effects = nullptr;
    AudioManager* manager = nullptr;
};

TEST(AudioManager, MusicStartsWithTheSceneOnlyWhenTheSettingAsks) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        AudioFixture f(stored);
        EXPECT_EQ(AudioManager::Instance(), f.manager);
        EXPECT_EQ(f.manager->BackgroundMusic(), f.musicSource);
        EXPECT_EQ(f.musicSource->isPlaying(), stored);
        // The scene never sets loop, so a true value here comes from the manager starting the
        // music.
        EXPECT_EQ(f.musicSource->loop, stored);
    }
}

TEST(AudioManager, MusicTogglesBetweenLoopingPlayAndPause) {
    AudioFixture f(false);
    f.manager->PlayMusic();
    EXPECT_TRUE(f.musicSource->isPlaying());
    EXPECT_TRUE(f.musicSource->loop);
    f.world.RunFor(40.0, 0.5);  // past the clip's length: it loops
    EXPECT_TRUE(f.musicSource->isPlaying());
    f.manager->PauseMusic();
    EXPECT_TRUE(f.musicSource->isPaused());
    const float at = f.musicSource->time();
    f.world.RunFrames(5);
    // Compared exactly: a paused source must not advance at all over the five frames.
    EXPECT_EQ(f.musicSource->time(), at);
}

TEST(AudioManager, StepSoundIsACopyPlayedAtThePositionAndReleasedAfterItsClip) {
    AudioFixture f;
    const engine::Template step = SoundTemplate("StepOnHeel", f.heel);
    AudioSource* played = f.manager->PlayEffect(step, {1.0f, 0.02f, -2.0f});
    ASSERT_NE(played, nullptr);
    // A Ref tests false once its object is destroyed, which a raw pointer could not show.
    engine::Ref<SceneObject> copy = &played->gameObject();
    EXPECT_TRUE(played->isPlaying());
    EXPECT_EQ(copy->transform().position(), glm::vec3(1.0f, 0.02f, -2.0f));
    EXPECT_EQ(copy->transform().rotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(copy->transform().parent(), nullptr);
    // Two steps at once are two copies.
    AudioSource* second = f.manager->PlayEffect(step, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(&second->gameObject(), copy.get());
    // Half a second outlasts the 0.3 s heel clip, so both copies have ended; `played` and `second`
    // must not be used after this.
    f.world.RunFor(0.5);
    EXPECT_FALSE(copy);
    // A template without a source plays nothing.
    EXPECT_EQ(f.manager->PlayEffect(engine::Template{"Empty", [](SceneObject&) {}}, {}), nullptr);
    EXPECT_EQ(f.manager->PlayEffect(engine::Template{}, {}), nullptr);
}

TEST(AudioManager, PooledEffectsReuseTheirSourcesLastReturnedFirst) {
    AudioFixture f;
    SimpleObjectPool<AudioSource>& pool = *f.manager->vfxPool();
    f.manager->PlayEffect(AudioEffectID::FootStepHeel);
    f.manager->PlayEffect(AudioEffectID::FootStepHeel);
    const auto sources = f.effects->GetComponentsInChildren<AudioSource>(true);
    ASSERT_EQ(sources.size(), 2u);
    for (AudioSource* source : sources) {
        EXPECT_TRUE(source->isPlaying());
        EXPECT_EQ(source->clip, f.heel);  // the first entry of the id
        EXPECT_FLOAT_EQ(source->volume(), 0.4f);
    }
    EXPECT_EQ(pool.idleCount(), 0u);

    // 0.35 s is just past the 0.3 s clip: both sources go back to the pool, first sources[0], then
    // sources[1].
    f.world.RunFor(0.35);
    EXPECT_EQ(pool.idleCount(), 2u);
    for (AudioSource* source : sources) EXPECT_FALSE(source->gameObject().activeSelf());

    f.manager->PlayEffect(AudioEffectID::FootStepHeel);
    // The idle instances form a stack, so the one returned last is taken first.
    EXPECT_TRUE(sources[1]->gameObject().activeSelf());
    EXPECT_FALSE(sources[0]->gameObject().activeSelf());
    f.manager->PlayEffect(AudioEffectID::FootStepHeel);
    // The second play took the remaining idle source, so there are still two and no third was
    // made.
    EXPECT_EQ(f.effects->GetComponentsInChildren<AudioSource>(true).size(), 2u);
}

TEST(AudioManager, EffectWithoutBankEntryPlaysNothing) {
    AudioFixture f;
    engine::LogCapture log;
    // The bank's second entry holds the toe clip but carries the heel id, so a lookup of
    // FootStepToe finds nothing.
    f.manager->PlayEffect(AudioEffectID::FootStepToe);
    f.world.Frame();
    EXPECT_TRUE(f.effects->GetComponentsInChildren<AudioSource>(true).empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(AudioManager, InstanceIsClearedWhenItsManagerIsDestroyed) {
    AudioFixture f;
    f.world->DestroyImmediate(f.manager->gameObject());
    EXPECT_EQ(AudioManager::Instance(), nullptr);
}

// The pool is optional because it needs the parent's transform, which exists only after Build.
// Declared last, it is destroyed before the world its instances live in.
struct PoolFixture {
    PoolFixture() {
        world->Build([&] { parent = &world->CreateObject("Parent"); });
        pool.emplace(SoundTemplate("Pooled", nullptr), &parent->transform());
    }
    engine::TestWorld world;
    SceneObject* parent = nullptr;
    std::optional<SimpleObjectPool<AudioSource>> pool;
};

TEST(SimpleObjectPool, EmptyPoolCreatesAnActiveInstanceUnderItsParent) {
    PoolFixture f;
    AudioSource* made = f.pool->GetObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->gameObject().activeInHierarchy());
    EXPECT_EQ(made->transform().parent(), &f.parent->transform());
    // A pool without a parent puts its copies at the scene's top level.
    SimpleObjectPool<AudioSource> topLevel(SoundTemplate("Top", nullptr));
    EXPECT_EQ(topLevel.GetObject()->transform().parent(), nullptr);
}

TEST(SimpleObjectPool, MarkedInstancesAreReturnedOnceAndFailedReturnsKeepTheMarks) {
    PoolFixture f;
    f.pool->ReturnMarkedObjects();  // nothing marked: nothing happens
    EXPECT_EQ(f.pool->idleCount(), 0u);

    AudioSource* a = f.pool->GetObject();
    AudioSource* b = f.pool->GetObject();
    // Marking `a` twice counts once: three marks give two idle instances.
    f.pool->MarkReturnObject(a);
    f.pool->MarkReturnObject(a);
    f.pool->MarkReturnObject(b);
    f.pool->ReturnMarkedObjects();
    EXPECT_EQ(f.pool->idleCount(), 2u);
    EXPECT_EQ(f.pool->markedCount(), 0u);
    EXPECT_FALSE(a->gameObject().activeSelf());
    EXPECT_EQ(f.pool->GetObject(), b);  // marking order: b went on the stack last

    // An instance destroyed while marked: the return fails and the marks stay.
    f.pool->MarkReturnObject(b);
    f.world->DestroyImmediate(b->gameObject());
    // The throw leaves the mark in place, so the count stays at 1 instead of dropping to 0.
    EXPECT_THROW(f.pool->ReturnMarkedObjects(), std::invalid_argument);
    EXPECT_EQ(f.pool->markedCount(), 1u);
}

TEST(SimpleObjectPool, InstancesDestroyedWhileIdleAreSkipped) {
    PoolFixture f;
    AudioSource* a = f.pool->GetObject();
    f.pool->ReturnObject(a);
    f.world->DestroyImmediate(a->gameObject());
    // The idle stack still holds the destroyed `a`. GetObject discards that entry and makes a new
    // instance, which is why the idle count ends at 0.
    AudioSource* fresh = f.pool->GetObject();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsDestroyed());
    EXPECT_EQ(f.pool->idleCount(), 0u);
}

}  // namespace
}  // namespace teleop
