/*
 * Checks the user's settings from their JSON form up to the manager that loads and saves them. The
 * manager appears on the first Instance() call in a world, loads the stored document once, and
 * writes it back on focus loss and at quit. File work happens on a writer thread, so tests flush
 * the store before judging the file. A relaunch is played by ending the world, reopening the store
 * and making a new world. Damaged documents, failed writes and a hanging disk must cost neither
 * the old data nor the frame thread's time.
 */
#include "shell/settings/player_pref_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "player_pref_manager_fixture.hpp"

namespace teleop {
namespace {

constexpr const char* kDefaultDocument =
    "{\"bodyTrackMode\":1,\"steppingSensitivity\":0.8,\"height\":175.0,\"steppingEffect\":1,"
    "\"cameraStandMode\":0,\"interactionRayMode\":1,\"backgroundMusic\":true,"
    "\"autoRecording\":false}";

// Each of the eight fields differs from its default, so a field dropped on the way to or from the
// file shows up as a mismatch.
PlayerPrefData Changed() {
    PlayerPrefData data;
    data.bodyTrackMode = 0;
    data.steppingSensitivity = 0.1f;
    data.height = 182.3f;
    data.steppingEffect = 4;
    data.cameraStandMode = 3;
    data.interactionRayMode = 0;
    data.backgroundMusic = false;
    data.autoRecording = true;
    return data;
}

TEST(PlayerPrefData, JsonInFieldOrderAndTextForm) {
    const PlayerPrefData defaults;
    EXPECT_EQ(defaults.ToJson(), kDefaultDocument);
    // The text form is for the log: it carries six of the eight fields, without interactionRayMode
    // and backgroundMusic, so only the JSON can be read back.
    EXPECT_EQ(defaults.ToString(),
              "PlayerPrefData: bodyTrackNode = 1, steppingSensitivity = 0.8, height = 175, "
              "steppingEffect = 1, cameraStandMode = 0, autoRecording = False");
    // Every float reads back to the same 32-bit value.
    EXPECT_EQ(PlayerPrefData::FromJson(Changed().ToJson()), Changed());
}

TEST(PlayerPrefData, ReadsMembersByNameAndKeepsDefaultsForMissingOrIllTyped) {
    // Traced by member: 2.5 is no integer, "3" is a string and 99999999999 exceeds 32 bits, so
    // those three fields keep 1, 1 and 0. The integer 160 is accepted for the float height, and
    // the unknown member is skipped.
    const PlayerPrefData read = PlayerPrefData::FromJson(
        "{\"autoRecording\":true,\"height\":160,\"bodyTrackMode\":2.5,"
        "\"steppingEffect\":\"3\",\"cameraStandMode\":99999999999,\"extra\":1}");
    PlayerPrefData expected;
    expected.autoRecording = true;
    expected.height = 160.0f;
    EXPECT_EQ(read, expected);
}

// The settings are declared first and so outlive the world and its manager. The world is held by
// pointer so that a test can end it and start another within one store.
struct ManagerFixture {
    PlayerPrefStoreFixture settings;
    std::unique_ptr<engine::TestWorld> world = std::make_unique<engine::TestWorld>();
};

TEST(PlayerPrefManager, FirstLaunchHasDefaultsAndWritesNothingUntilFocusIsLost) {
    ManagerFixture f;
    engine::LogCapture log;
    PlayerPrefManager* manager = PlayerPrefManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->PlayerPrefData, PlayerPrefData());
    EXPECT_EQ(manager->userID(), "default");
    EXPECT_EQ(manager->gameObject().name(), "PlayerPrefData");
    EXPECT_TRUE(log.Has(engine::LogLevel::Info, PlayerPrefData().ToString()));
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, ""), 0u);

    f.world->RunFrames(3);
    f.world->world().SendApplicationFocus(true);
    // Neither plain frames nor gaining focus may create the file; only the focus loss below does.
    EXPECT_FALSE(std::filesystem::exists(f.settings.file()));

    f.world->world().SendApplicationFocus(false);
    EXPECT_EQ(f.settings.StoredDocument(), kDefaultDocument);
    EXPECT_TRUE(log.Has(
        engine::LogLevel::Info,
        std::string("PlayerPrefManager.Save: userID = default, content = ") + kDefaultDocument));
}

TEST(PlayerPrefManager, OneManagerSurvivesSceneLoads) {
    ManagerFixture f;
    f.world->world().RegisterScene("Next", [](engine::World& w) { w.CreateObject("NextRoot"); });
    PlayerPrefManager* manager = PlayerPrefManager::Instance();
    manager->PlayerPrefData.height = 190.0f;
    // The height of 190 has not been saved, so finding it after the load proves that the manager
    // was kept and not rebuilt from the file.
    f.world->world().LoadScene("Next");
    f.world->Frame();
    EXPECT_EQ(PlayerPrefManager::Instance(), manager);
    EXPECT_EQ(manager->PlayerPrefData.height, 190.0f);
    EXPECT_EQ(f.world->world().FindObjectsOfType<PlayerPrefManager>().size(), 1u);
}

TEST(PlayerPrefManager, SavesOnEachFocusLossAndAtQuitAndLoadsItBackNextLaunch) {
    ManagerFixture f;
    engine::LogCapture log;
    PlayerPrefManager::Instance()->PlayerPrefData = Changed();
    f.world->world().SendApplicationFocus(false);
    const std::string first = f.settings.StoredDocument();
    EXPECT_EQ(PlayerPrefData::FromJson(first), Changed());
    // Nothing changed since the last save, yet this focus loss saves again: the log count reaches
    // 2 while the document stays the same.
    f.world->world().SendApplicationFocus(false);
    EXPECT_EQ(f.settings.StoredDocument(), first);
    EXPECT_EQ(log.Count(engine::LogLevel::Info, "PlayerPrefManager.Save: userID = default"), 2u);

    PlayerPrefManager::Instance()->PlayerPrefData.height = 150.0f;
    f.world->world().Quit();
    EXPECT_EQ(log.Count(engine::LogLevel::Info, "PlayerPrefManager.Save: userID = default"), 3u);

    // Next launch: a new world, the file read afresh.
    f.world.reset();
    EXPECT_EQ(engine::World::Current(), nullptr);
    f.settings.Reopen();
    f.world = std::make_unique<engine::TestWorld>();
    PlayerPrefData expected = Changed();
    expected.height = 150.0f;
    EXPECT_EQ(PlayerPrefManager::Instance()->PlayerPrefData, expected);
}

// A scene build defers the life-cycle calls of what it adds; the manager's record is
// loaded at once all the same, and a write made during the build stays.
TEST(PlayerPrefManager, InstanceInsideASceneBuildIsLoadedAndKeepsWritesMadeThere) {
    ManagerFixture f;
    f.settings.Store(Changed().ToJson());
    engine::LogCapture log;
    f.world->world().RegisterScene("Scene", [](engine::World&) {
        PlayerPrefManager* manager = PlayerPrefManager::Instance();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->PlayerPrefData, Changed());
        manager->PlayerPrefData.height = 160.0f;
        EXPECT_EQ(PlayerPrefManager::Instance(), manager);
    });
    // The callback runs within this load. Its ASSERT_NE can leave only the callback, so the
    // manager is checked again afterwards.
    f.world->world().LoadSceneImmediate("Scene");
    f.world->Frame();
    PlayerPrefData expected = Changed();
    expected.height = 160.0f;
    ASSERT_NE(PlayerPrefManager::Instance(), nullptr);
    EXPECT_EQ(PlayerPrefManager::Instance()->PlayerPrefData, expected);
    EXPECT_EQ(f.world->world().FindObjectsOfType<PlayerPrefManager>().size(), 1u);
    // A second load, once the deferred life-cycle calls run, would put the stored 182.3 back over
    // the 160 written during the build.
    EXPECT_EQ(log.Count(engine::LogLevel::Info, "PlayerPrefData: "), 1u);  // loaded once
}

TEST(PlayerPrefManager, ChangeWithoutFocusLossOrQuitIsLost) {
    ManagerFixture f;
    f.settings.Store(Changed().ToJson());
    PlayerPrefManager::Instance()->PlayerPrefData.height = 120.0f;
    // Destroying the world must not count as a quit, so the height of 120 never reaches the file.
    f.world.reset();  // a crash: no focus loss, no quit
    EXPECT_EQ(PlayerPrefData::FromJson(f.settings.StoredDocument()), Changed());
}

// A damaged record gives defaults, and the file is kept beside it first so that the
// save writing the defaults does not take the fields that were fine.
TEST(PlayerPrefManager, UnreadableStoredDocumentGivesDefaultsAndIsKeptBeforeASave) {
    struct Case {
        const char* document;
        bool warned;
    };
    // NaN and 1e400, which overflows, make the whole document unreadable, unlike a member of the
    // wrong type, which costs just its own field. The last case is cut off in the middle of a
    // name.
    const Case cases[] = {
        {"", false},  // an empty string reads as no document
        {"not json", true},
        {"{\"height\":", true},
        {"[1,2,3]", true},
        {"\"text\"", true},
        {"{\"bodyTrackMode\":0,\"steppingSensitivity\":NaN,\"height\":160}", true},
        {"{\"bodyTrackMode\":0,\"height\":1e400}", true},
        {"{\"bodyTrackMode\":0,\"steppingSensitivity\":0.3,\"hei", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // A new fixture per case gives each its own folder, so a kept copy from one case cannot be
        // found by the next.
        ManagerFixture f;
        f.settings.Store(c.document);
        engine::LogCapture log;
        PlayerPrefManager* manager = PlayerPrefManager::Instance();
        ASSERT_NE(manager, nullptr);
        // Nothing is salvaged from a damaged document: the cut-off case holds a good bodyTrackMode
        // of 0, yet the result is the default 1.
        EXPECT_EQ(manager->PlayerPrefData, PlayerPrefData());
        const auto warnings = log.Texts(engine::LogLevel::Warning);
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        // A save repairs the document.
        f.world->world().SendApplicationFocus(false);
        EXPECT_EQ(f.settings.StoredDocument(), kDefaultDocument);
        if (!c.warned) continue;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(warnings[0].rfind("PlayerPrefManager.Load: ", 0), 0u) << warnings[0];
        const std::size_t at = warnings[0].find("kept as ");
        ASSERT_NE(at, std::string::npos) << warnings[0];
        // "kept as " is 8 characters long, and the rest of the message is the path of the copy.
        const std::filesystem::path kept = warnings[0].substr(at + 8);
        EXPECT_EQ(kept.parent_path(), f.settings.file().parent_path());
        // The copy opens as a settings store of its own and still yields the damaged document
        // unchanged, even though the save has replaced the original.
        EXPECT_EQ(engine::SettingsStore(kept).GetString("PlayerPref_default"), c.document);
    }
}

// The parser's reason quotes the stored document: in the log it is escaped (DEL, the CSI
// U+009B) and bounded however long the document.
TEST(PlayerPrefManager, UnreadableDocumentIsQuotedEscapedAndBounded) {
    ManagerFixture f;
    // An unterminated string of 102400 digits, opened by DEL and the two UTF-8 bytes of U+009B, so
    // the parser fails with both control characters in its reach.
    f.settings.Store("{\"height\":\"\x7f\xc2\x9b" + std::string(100 * 1024, '1'));
    engine::LogCapture log;
    ASSERT_NE(PlayerPrefManager::Instance(), nullptr);
    const auto warnings = log.Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0].rfind("PlayerPrefManager.Load: stored settings unreadable, defaults used: ", 0),
        0u);
    // The doubled backslashes look for the escapes as visible text; the loop below makes sure that
    // the raw bytes are in no log line.
    EXPECT_NE(warnings[0].find("\\x7f\\u009b"), std::string::npos) << "the quote is there";
    EXPECT_NE(warnings[0].find("kept as "), std::string::npos);
    for (const engine::LogLine& line : log.Lines()) {
        EXPECT_LT(line.text.size(), 1000u);
        EXPECT_EQ(line.text.find('\x7f'), std::string::npos);
        EXPECT_EQ(line.text.find("\xc2\x9b"), std::string::npos);
    }
}

// The operator learns of a failed save on the terminal; the save's own line stays.
TEST(PlayerPrefManager, FailedSaveIsToldToTheOperatorBesidesTheSaveLine) {
    ManagerFixture f;
    std::filesystem::create_directories(f.settings.file());  // no file can go there
    f.settings.Reopen();
    engine::LogCapture log;
    PlayerPrefManager::Instance();
    f.world->world().SendApplicationFocus(false);
    EXPECT_TRUE(log.Has(
        engine::LogLevel::Info,
        std::string("PlayerPrefManager.Save: userID = default, content = ") + kDefaultDocument));
    // Flush() waits for the writer and reports the failed write as false. It comes before the
    // error count because the error arises on the writer thread, later than the save line.
    EXPECT_FALSE(f.settings.store().Flush(std::chrono::seconds(60)));
    EXPECT_EQ(log.Count(engine::LogLevel::Error, "the settings were not saved"), 1u);
}

// A disk that does not answer holds up neither the frames nor the quit: the file work
// is done off the frame thread, and what was saved meanwhile reaches the file once the
// disk answers again.
TEST(PlayerPrefManager, FocusLossAndQuitDoNotWaitForADiskThatHangs) {
    ManagerFixture f;
    struct Disk {
        std::promise<void> answer;
        // Shared, because the hook waits on it once per write. After the answer is given, later
        // waits return at once.
        std::shared_future<void> answered = answer.get_future().share();
        std::promise<void> held;  // the first write is at the disk
        std::mutex mutex;
        std::vector<std::thread::id> writers;
    };
    // Shared ownership, since the store in f is destroyed after this local pointer and its hook
    // may still use the disk.
    auto disk = std::make_shared<Disk>();
    f.settings.Reopen([disk] {
        {
            // The lock ends with this block, before the wait, so a held write does not keep the
            // mutex from others.
            std::lock_guard lock(disk->mutex);
            disk->writers.push_back(std::this_thread::get_id());
            // A promise can be set only once; a second set_value() would throw on the writer
            // thread.
            if (disk->writers.size() == 1) disk->held.set_value();
        }
        // Bounded, so that a save on the frame thread fails the test instead of hanging it.
        disk->answered.wait_for(std::chrono::seconds(10));
    });
    std::future<void> held = disk->held.get_future();
    engine::LogCapture log;
    PlayerPrefManager::Instance()->PlayerPrefData = Changed();
    f.world->world().SendApplicationFocus(false);
    f.world->RunFrames(3);
    // Makes sure the first write, with height 182.3, has begun before the height changes, so that
    // the quit's save has to be a second write.
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    PlayerPrefManager::Instance()->PlayerPrefData.height = 150.0f;
    f.world->world().Quit();
    EXPECT_EQ(log.Count(engine::LogLevel::Info, "PlayerPrefManager.Save: userID = default"), 2u);
    // The hook runs before each write and is still waiting, so a file here would mean that the
    // disk was bypassed.
    EXPECT_FALSE(std::filesystem::exists(f.settings.file())) << "written on the frame thread";

    disk->answer.set_value();
    PlayerPrefData expected = Changed();
    expected.height = 150.0f;
    // StoredDocument() flushes first, so both writes are done by now and the later height of 150
    // must have won.
    EXPECT_EQ(PlayerPrefData::FromJson(f.settings.StoredDocument()), expected);
    std::lock_guard lock(disk->mutex);
    EXPECT_EQ(disk->writers.size(), 2u) << "the quit's save waits for the one in flight";
    for (const std::thread::id writer : disk->writers)
        EXPECT_NE(writer, std::this_thread::get_id());
}

// The instance belongs to the current world: none before a world exists, none after it ends, and a
// live one in the next world instead of a stale pointer to the first.
TEST(PlayerPrefManager, InstanceIsClearedWithItsWorldAndNoneWithoutWorld) {
    PlayerPrefStoreFixture settings;
    EXPECT_EQ(PlayerPrefManager::Instance(), nullptr);
    {
        engine::TestWorld world;
        ASSERT_NE(PlayerPrefManager::Instance(), nullptr);
    }
    EXPECT_EQ(PlayerPrefManager::Instance(), nullptr);
    engine::TestWorld again;
    PlayerPrefManager* second = PlayerPrefManager::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->IsDestroyed());
}

}  // namespace
}  // namespace teleop
