/*
 * Checks when scene loads take effect, in which order component callbacks run around them, and
 * which world counts as current. The fixture registers two scenes whose builders attach a Recorder
 * to one shared journal; a test steps frames by hand, empties the journal and compares its lines
 * with the expected sequence. Loads asked for through LoadScene or LoadSceneAsync need a frame to
 * happen, while LoadSceneImmediate needs none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/math/math.hpp"
#include "tests/engine/core/recorder.hpp"

namespace engine {
namespace {

using test::Recorder;
using Journal = std::vector<std::string>;

class SceneTest : public ::testing::Test {
  protected:
    SceneTest() {
        t->RegisterScene("Menu", [this](World& world) {
            world.CreateObject("menu").AddComponent<Recorder>(journal, "menu");
        });
        t->RegisterScene("Game", [this](World& world) {
            auto& root = world.CreateObject("game");
            root.AddComponent<Recorder>(journal, "game");
            journal.push_back("built");  // before the Awake of what it built
        });
    }
    // Hands over the lines so far and leaves the journal empty, so the next check sees only what
    // happened since.
    Journal Take() { return std::exchange(journal, {}); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (SceneObject* object : t->AllObjects()) names.push_back(object->name());
        return names;
    }

    // Declared before the world so that it is destroyed after it: recorders hold on to the journal
    // and can still write to it while the world is torn down.
    Journal journal;
    TestWorld t;
};

TEST_F(SceneTest, LoadReplacesTheSceneAtEndOfFrameAndKeepsPersistentObjects) {
    t->LoadSceneImmediate("Menu");
    auto& keeper = t->CreateObject("keeper");
    auto& keeperChild = t->CreateObject("keeper-child", &keeper);
    Ref<Recorder> kept = &keeper.AddComponent<Recorder>(journal, "keeper");
    DontDestroyOnLoad(keeperChild);  // takes its root along
    t.Frame();
    // Drops the start-up lines; keeper has had its Start by now, which is why the last expectation
    // lists game.Start alone.
    Take();

    t->LoadScene("Game");
    EXPECT_EQ(t->activeScene()->name(), "Menu");  // not before the end of the frame
    t.Frame();
    const Journal frame = Take();
    // The updates of this frame come first and their number is not pinned; the size check keeps
    // end() - 5 inside the journal.
    ASSERT_GE(frame.size(), 5u);
    EXPECT_EQ(
        Journal(frame.end() - 5, frame.end()),
        (Journal{"menu.OnDisable", "menu.OnDestroy", "built", "game.Awake", "game.OnEnable"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"keeper", "keeper-child", "game"}));
    EXPECT_TRUE(kept);
    EXPECT_EQ(t->activeScene()->name(), "Game");
    EXPECT_EQ(keeper.scene()->name(), "DontDestroyOnLoad");
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"game.Start", "keeper.Update", "game.Update", "keeper.LateUpdate",
                               "game.LateUpdate"}));
}

TEST_F(SceneTest, AsyncLoadReportsDoneOnceTheLoadHappened) {
    auto operation = t->LoadSceneAsync("Game");
    EXPECT_FALSE(operation->isDone());
    t.Frame();
    EXPECT_TRUE(operation->isDone());
    EXPECT_TRUE(operation->succeeded());
    EXPECT_NE(t->FindObjectOfType<Recorder>(), nullptr);
}

TEST_F(SceneTest, UnknownSceneIsAnErrorLineNotACrash) {
    LogCapture capture;
    t->LoadSceneImmediate("Menu");
    t->LoadScene("Nowhere");
    auto operation = t->LoadSceneAsync("Nowhere");
    t.Frame();
    EXPECT_TRUE(operation->isDone());
    EXPECT_FALSE(operation->succeeded());
    // One line for each of the two requests. The failed operation still becomes done, so a loop
    // waiting on isDone() ends.
    EXPECT_EQ(capture.Count(LogLevel::Error, "Nowhere"), 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"menu"}));
}

TEST_F(SceneTest, RoutineOfALoadingComponentEndsWithItsScene) {
    t->LoadSceneImmediate("Menu");
    auto& menu = *t->FindObjectOfType<Recorder>();
    bool afterLoad = false;
    // The lambda needs a name that outlives the routine: a coroutine reaches captures through the
    // closure object, which a temporary would take away at the end of the statement.
    auto loader = [&]() -> Routine {
        auto operation = LoadSceneAsync("Game");
        while (!operation->isDone()) co_await NextFrame();
        afterLoad = true;  // the menu, and this routine with it, is gone by now
    };
    RoutineHandle handle = menu.StartRoutine(loader());
    t.RunFrames(3);
    EXPECT_FALSE(afterLoad);
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(SceneTest, InstantiateBuildsPlacesThenAwakes) {
    auto& parent = t->CreateObject("parent");
    // With the parent off the origin, a position taken as local would put the copy at (11, 2, 3)
    // instead of (1, 2, 3).
    parent.transform().setPosition({10.0f, 0.0f, 0.0f});
    glm::vec3 positionSeenInAwake{-1.0f};
    Template effect{"Effect", [&](SceneObject& root) {
                        auto& child = t->CreateObject("spark", &root);
                        auto& recorder = child.AddComponent<Recorder>(journal, "spark");
                        recorder.onAwake = [&] {
                            positionSeenInAwake = root.transform().position();
                        };
                        root.transform().setLocalScale(glm::vec3(2.0f));
                        // AddComponent has not run Awake yet; that delay is what lets onAwake be
                        // set after the component was added.
                        EXPECT_TRUE(journal.empty());
                    }};
    const glm::quat turn = Euler(0.0f, 90.0f, 0.0f);
    SceneObject& copy = t->Instantiate(effect, {1.0f, 2.0f, 3.0f}, turn, &parent.transform());
    EXPECT_EQ(copy.name(), "Effect");
    EXPECT_EQ(copy.parent(), &parent);
    EXPECT_EQ(Take(), (Journal{"spark.Awake", "spark.OnEnable"}));
    EXPECT_NEAR(glm::distance(positionSeenInAwake, glm::vec3(1.0f, 2.0f, 3.0f)), 0.0f, 1e-5f);
    EXPECT_LT(Angle(copy.transform().rotation(), turn), 0.01f);
    EXPECT_EQ(copy.transform().localScale(), glm::vec3(2.0f));
    EXPECT_NE(copy.transform().Find("spark"), nullptr);
}

TEST_F(SceneTest, CurrentIsTheNewestLiveWorld) {
    World* outer = World::Current();
    EXPECT_EQ(outer, &t.world());
    {
        TestWorld inner;
        EXPECT_EQ(World::Current(), &inner.world());
    }
    EXPECT_EQ(World::Current(), outer);
}

}  // namespace
}  // namespace engine
