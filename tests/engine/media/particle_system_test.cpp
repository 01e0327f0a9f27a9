/*
 * Steps ParticleSystem through frames of 0.1 and counts the live particles. The fixture puts one
 * system on an object and a second on its child, which shows whether Play and Stop reach children.
 * Emitting and playing are separate states: a system that has stopped emitting still plays until
 * its last particle dies.
 */
#include "engine/media/particle_system.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"

namespace engine {
namespace {

struct ParticleFixture : ::testing::Test {
    TestWorld tw;
    SceneObject& effect = tw->CreateObject("effect");
    ParticleSystem& main = Configure(effect.AddComponent<ParticleSystem>());
    ParticleSystem& child =
        Configure(tw->CreateObject("sparks", &effect).AddComponent<ParticleSystem>());

    // Added outside a build, the system has woken (and started) already.
    static ParticleSystem& Configure(ParticleSystem& s) {
        // Clearing drops whatever was emitted before the settings below apply. At a rate of 10 one
        // particle is born per 0.1 frame, and it lives for ten frames.
        s.Stop(false, ParticleSystem::StopBehavior::StopEmittingAndClear);
        s.playOnAwake = false;
        s.emissionRate = 10.0f;
        s.startLifetime = 1.0f;
        return s;
    }
};

TEST_F(ParticleFixture, StoppedEmissionLetsEmittedParticlesLiveOut) {
    main.Play();  // with its child
    tw.RunFrames(5, 0.1);
    EXPECT_EQ(main.particleCount(), 5);
    EXPECT_EQ(child.particleCount(), 5);

    main.Stop();  // with its child by default
    EXPECT_FALSE(main.isEmitting());
    EXPECT_FALSE(child.isEmitting());
    EXPECT_TRUE(main.isPlaying());
    EXPECT_EQ(main.particleCount(), 5);

    // The five particles were born at 0.1 to 0.5. At 1.1 the first reaches age 1.0 and four
    // remain; at 1.4 just the one born at 0.5 is left, and it dies at 1.5.
    tw.RunFrames(6, 0.1);  // the first one has lived its second
    EXPECT_EQ(main.particleCount(), 4);
    EXPECT_EQ(child.particleCount(), 4);
    tw.RunFrames(3, 0.1);
    EXPECT_EQ(main.particleCount(), 1);
    EXPECT_TRUE(main.isPlaying());
    tw.Frame(0.1);
    EXPECT_EQ(main.particleCount(), 0);
    EXPECT_FALSE(main.isPlaying());
    EXPECT_TRUE(main.isStopped());
}

TEST_F(ParticleFixture, StopWithoutChildrenAndStopWithClear) {
    main.Play();
    tw.RunFrames(2, 0.1);
    main.Stop(false);
    EXPECT_FALSE(main.isEmitting());
    EXPECT_TRUE(child.isEmitting());

    // Clearing leaves no particles to wait for, so playing ends at once.
    child.Stop(true, ParticleSystem::StopBehavior::StopEmittingAndClear);
    EXPECT_EQ(child.particleCount(), 0);
    EXPECT_FALSE(child.isPlaying());
}

TEST_F(ParticleFixture, ANonLoopingSystemEndsItsEmissionAfterItsDuration) {
    main.looping = false;
    main.duration = 0.5f;
    main.burstCount = 3;
    main.Play(false);
    // Play emits the burst itself, before a frame has run.
    EXPECT_EQ(main.particleCount(), 3);
    tw.RunFrames(10, 0.1);
    EXPECT_FALSE(main.isEmitting());
    EXPECT_EQ(main.particleCount(), 5);  // the burst has died; the 5 emitted live on
    // This reaches 1.5, when the last particle, born at 0.5, dies.
    tw.RunFrames(5, 0.1);
    EXPECT_FALSE(main.isPlaying());
}

TEST(ParticleSystem, PlayOnAwakeStartsACopyWhenItIsShown) {
    TestWorld tw;
    const Template heel{"HeelVFX", [](SceneObject& root) {
                            root.AddComponent<ParticleSystem>().maxParticles = 2;
                            root.SetActive(false);
                        }};
    SceneObject& copy = tw->Instantiate(heel, {0, 0, 0}, glm::quat(1, 0, 0, 0));
    auto* system = copy.GetComponent<ParticleSystem>();
    // The template's root is inactive, so the copy must wait for SetActive before it starts.
    EXPECT_FALSE(system->isPlaying());
    copy.SetActive(true);
    EXPECT_TRUE(system->isPlaying());
    tw.RunFrames(10, 0.1);
    EXPECT_EQ(system->particleCount(), 2);  // capped
}

}  // namespace
}  // namespace engine
