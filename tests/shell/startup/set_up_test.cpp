#include "shell/startup/set_up.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/ui/label.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_display.hpp"

namespace teleop {
namespace {

using engine::SceneObject;

// A menu scene with both buttons and the loading overlay covering the menu panel. The
// menu and the overlay are kept across loads so that the whole routine can be watched
// (in the app the menu ends with its scene).
struct MenuFixture {
    // The display is installed before the world is built and run, as the menu switches see-through
    // on during that time. The flags leave out the overlay or the buttons; the matching pointers
    // then stay null, and the menu gets null buttons or no overlay.
    explicit MenuFixture(bool withOverlay = true, bool withButtons = true) {
        engine::xr::Services::Install(display);
        for (const char* scene : {"HalfScene", "BodyTracking"}) {
            // Each scene leaves a marker named after itself, such as HalfSceneRoot for HalfScene.
            world->RegisterScene(
                scene, [scene](engine::World& w) { w.CreateObject(std::string(scene) + "Root"); });
        }
        world->Build([&] {
            panel = &world->CreateObject("MenuPanel");
            if (withButtons) {
                half = &world->CreateObject("Half", panel).AddComponent<engine::Button>();
                full = &world->CreateObject("Full", panel).AddComponent<engine::Button>();
            }
            SceneObject& menuObject = world->CreateObject("SetUp");
            menu = &menuObject.AddComponent<SetUp>();
            menu->halfBodyTrackingButton = half;
            menu->fullBodyTrackingButton = full;
            world->DontDestroyOnLoad(menuObject);
            if (withOverlay) {
                SceneObject& overlayObject = world->CreateObject("Loading");
                overlay = &overlayObject.AddComponent<CubeLoading>();
                overlay->loadingText =
                    &world->CreateObject("Text", &overlayObject).AddComponent<engine::Label>();
                overlay->componentsToHide = std::vector<engine::Ref<SceneObject>>{panel};
                menu->loadingComponent = overlay;
                world->DontDestroyOnLoad(overlayObject);
            }
        });
        // Takes the overlay down before the first frame, so that a later click has to bring it up.
        if (overlay != nullptr) overlay->HideWithoutShowingComponents();
        world.Frame();
    }
    ~MenuFixture() { engine::xr::Services::Reset(); }

    // A scene counts as loaded once its marker object exists in the world.
    bool Loaded(const std::string& scene) const {
        for (SceneObject* object : world.world().AllObjects()) {
            if (object->name() == scene + "Root") return true;
        }
        return false;
    }

    std::shared_ptr<engine::xr::sim::SimDisplay> display =
        std::make_shared<engine::xr::sim::SimDisplay>();
    // Mutable so that the const Loaded can walk the objects of the world.
    mutable engine::TestWorld world;
    SceneObject* panel = nullptr;
    engine::Button* half = nullptr;
    engine::Button* full = nullptr;
    SetUp* menu = nullptr;
    CubeLoading* overlay = nullptr;
};

TEST(SetUp, StartSwitchesSeeThroughOn) {
    MenuFixture f;
    EXPECT_TRUE(f.display->VideoSeeThrough());
}

TEST(SetUp, EachButtonLoadsItsSceneBehindTheLoadingOverlay) {
    struct Case {
        bool halfBody;
        const char* logLine;
        const char* scene;
        const char* message;
    };
    const Case cases[] = {
        {true, "切换到半身追踪场景", "HalfScene", "正在加载半身追踪场景..."},
        {false, "切换到全身追踪场景", "BodyTracking", "正在加载全身追踪场景..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        MenuFixture f;
        engine::LogCapture log;
        (c.halfBody ? f.half : f.full)->Click();
        EXPECT_TRUE(log.Has(engine::LogLevel::Info, c.logLine));
        // Shown at once with its message, the menu hidden behind it.
        EXPECT_EQ(f.overlay->baseLoadingText, c.message);
        EXPECT_TRUE(f.overlay->IsVisible());
        EXPECT_FALSE(f.panel->activeSelf());
        f.world.Frame();
        // Searches the label instead of comparing it, so the label may show more than the bare
        // message.
        EXPECT_NE(f.overlay->loadingText->text().find(c.message), std::string::npos);

        // 0.4 s stays short of the half-second wait, so the scene must not be there yet.
        f.world.RunFor(0.4);
        EXPECT_FALSE(f.Loaded(c.scene));
        f.world.RunFor(0.15);  // past 0.5 s: the load starts and happens at the frame's end
        EXPECT_TRUE(f.Loaded(c.scene));
        f.world.Frame();  // the routine sees the load done
        EXPECT_FALSE(f.overlay->IsVisible());
    }
}

// The wait belongs to the menu and not to the overlay: with no overlay, 0.4 s is still too early
// and 0.55 s is enough.
TEST(SetUp, WithoutOverlayTheClickStillLoadsAfterHalfASecond) {
    MenuFixture f(false);
    engine::LogCapture log;
    f.full->Click();
    EXPECT_TRUE(log.Has(engine::LogLevel::Info, "切换到全身追踪场景"));
    f.world.RunFor(0.4);
    EXPECT_FALSE(f.Loaded("BodyTracking"));
    f.world.RunFor(0.15);
    EXPECT_TRUE(f.Loaded("BodyTracking"));
    EXPECT_FALSE(f.Loaded("HalfScene"));
}

TEST(SetUp, MissingButtonsGetNothingAndLogNothing) {
    // Capturing starts before the fixture, so messages from the build and the first frame would
    // count as well.
    engine::LogCapture log;
    MenuFixture f(true, false);
    f.world.RunFrames(3);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SetUp, LoadingSceneEndsTheMenuWithItsRoutine) {
    // As in the app: the menu lives in the menu scene and goes with it.
    engine::TestWorld world;
    engine::xr::Services::Install(std::make_shared<engine::xr::sim::SimDisplay>());
    world->RegisterScene("HalfScene", [](engine::World& w) { w.CreateObject("HalfSceneRoot"); });
    // A Ref turns false once its object is destroyed, so it can be asked after the load, when a
    // raw pointer would dangle.
    engine::Ref<teleop::SetUp> menu;
    engine::Button* button = nullptr;
    world->Build([&] {
        button = &world->CreateObject("Half").AddComponent<engine::Button>();
        menu = &world->CreateObject("SetUp").AddComponent<teleop::SetUp>();
        menu->halfBodyTrackingButton = button;
    });
    world.Frame();
    button->Click();
    // 0.6 s passes the wait, so the load happens within this run and takes the menu along.
    world.RunFor(0.6);
    EXPECT_FALSE(menu);
    // These extra frames give a routine that outlived its menu the chance to show itself.
    world.RunFrames(2);
    EXPECT_EQ(world->FindObjectsOfType<teleop::SetUp>(true).size(), 0u);
    // There is no MenuFixture here to reset the registry on the way out.
    engine::xr::Services::Reset();
}

}  // namespace
}  // namespace teleop
