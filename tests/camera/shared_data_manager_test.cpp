/*
 * Checks the holder that carries the signaling URL, camera size and connection status across
 * scenes and threads. A world has one holder: launching it twice, asking for the instance or
 * loading a scene with a copy must lead back to the same object. Creating it is left to the main
 * thread, while the URL may be written on one thread and read on another.
 */
#include "camera/shared_data_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/core/test_world.hpp"

namespace teleop {
namespace {

TEST(SharedDataManager, LaunchCreatesOnePersistentHolderWithInitialValues) {
    engine::TestWorld world;
    LaunchSharedDataManager();
    LaunchSharedDataManager();  // a second launch does nothing
    SharedDataManager* holder = SharedDataManager::Instance();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->gameObject().name(), "SharedDataManager");
    EXPECT_EQ(world->FindObjectsOfType<SharedDataManager>().size(), 1u);
    EXPECT_EQ(holder->WebRtcSignalingUrl(), "");
    EXPECT_EQ(holder->camera_info_width(), 0);
    EXPECT_EQ(holder->camera_info_height(), 0);
    EXPECT_EQ(holder->ConnectionStatus(), -1);

    holder->SetWebRtcSignalingUrl("ws://10.0.0.2:8765");
    holder->set_camera_info_width(1280);
    holder->set_camera_info_height(720);
    holder->ResetData();
    EXPECT_EQ(holder->WebRtcSignalingUrl(), "");
    EXPECT_EQ(holder->camera_info_width(), 0);
    EXPECT_EQ(holder->camera_info_height(), 0);
    // A reset does not bring back the initial status: it starts at -1 and is 0 afterwards.
    EXPECT_EQ(holder->ConnectionStatus(), 0);
}

TEST(SharedDataManager, InstanceCreatesTheHolderWhenThereIsNone) {
    engine::TestWorld world;
    SharedDataManager* holder = SharedDataManager::Instance();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(SharedDataManager::Instance(), holder);
    EXPECT_EQ(world->FindObjectsOfType<SharedDataManager>().size(), 1u);
}

TEST(SharedDataManager, SceneLoadKeepsTheValuesAndASceneCopyDestroysItself) {
    engine::TestWorld world;
    // Set by the scene's builder, so the test can't pass merely because the copy was never
    // created.
    bool sceneCopyBuilt = false;
    world->RegisterScene("Next", [&](engine::World& w) {
        w.CreateObject("Other").AddComponent<SharedDataManager>();
        sceneCopyBuilt = true;
    });
    LaunchSharedDataManager();
    SharedDataManager* holder = SharedDataManager::Instance();
    holder->SetWebRtcSignalingUrl("ws://10.0.0.2:8765/cam");
    holder->set_camera_info_width(1280);

    world->LoadScene("Next");
    world.Frame();
    world.Frame();

    ASSERT_TRUE(sceneCopyBuilt);
    EXPECT_EQ(SharedDataManager::Instance(), holder);
    EXPECT_FALSE(holder->IsDestroyed());
    EXPECT_EQ(holder->WebRtcSignalingUrl(), "ws://10.0.0.2:8765/cam");
    EXPECT_EQ(holder->camera_info_width(), 1280);
    EXPECT_EQ(world->FindObjectsOfType<SharedDataManager>(true).size(), 1u);
    bool otherLeft = false;
    for (auto* object : world->AllObjects()) otherLeft |= object->name() == "Other";
    EXPECT_FALSE(otherLeft) << "the scene's copy destroys its own object at once";
}

TEST(SharedDataManager, AnotherThreadNeverCreatesTheHolder) {
    engine::TestWorld world;
    LaunchSharedDataManager();
    SharedDataManager* holder = SharedDataManager::Instance();
    world->DestroyImmediate(holder->gameObject());
    // A value that is neither null nor a real holder, so the null seen later must come from the
    // call itself. It is compared and never dereferenced.
    SharedDataManager* seenByThread = reinterpret_cast<SharedDataManager*>(1);
    // Joined before the value is read, so the main thread sees the finished write without a race.
    std::thread([&] { seenByThread = SharedDataManager::Instance(); }).join();
    EXPECT_EQ(seenByThread, nullptr);
    EXPECT_TRUE(world->FindObjectsOfType<SharedDataManager>(true).empty());
    EXPECT_NE(SharedDataManager::Instance(), nullptr) << "the main thread creates a new one";
}

// Under the thread sanitizer this shows the URL is never read half written.
TEST(SharedDataManager, UrlIsReadWholeWhileAnotherThreadWritesIt) {
    engine::TestWorld world;
    LaunchSharedDataManager();
    SharedDataManager* holder = SharedDataManager::Instance();
    // The two URLs differ in address, filler and length (213 and 313 characters), so a mixture of
    // both matches neither.
    const std::string a = "ws://10.0.0.1" + std::string(200, 'a');
    const std::string b = "ws://10.0.0.2" + std::string(300, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) holder->SetWebRtcSignalingUrl(i % 2 ? a : b);
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string seen = holder->WebRtcSignalingUrl();
        // Empty is allowed because the reader may get here before the first write.
        ASSERT_TRUE(seen.empty() || seen == a || seen == b);
    }
    // The writer loops until this flag is set, so it must come before the join.
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace teleop
