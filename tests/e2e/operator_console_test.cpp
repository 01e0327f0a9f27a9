/*
 * Drives the operator console as a user would, with lines of text, and checks its replies, its
 * panel views and the state of the world behind them. Some tests call Execute directly; others
 * send lines through a pipe, where LineReader cuts them, ServeConsole runs them between frames and
 * the replies go to a memory stream. Scene time moves only when a test runs frames, while snapshot
 * files are written off the frame thread in real time, so tests of those also sleep or wait on
 * conditions. The settings, headset services and managers are shared by the process, so each
 * fixture builds and closes its own world.
 */
#include "host/operator_console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/shared_data_manager.hpp"
#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/test_world.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/slider.hpp"
#include "engine/ui/toggle.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/walking_operator.hpp"
#include "host/console_input.hpp"
#include "host/interactive_run.hpp"
#include "link/body_tracker_sampler.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "panels/weight_setting.hpp"
#include "scenes/scene_registry.hpp"
#include "shell/audio/audio_manager.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/cameras/camera_manager.hpp"
#include "shell/panels/player.hpp"
#include "shell/settings/player_pref_manager.hpp"
#include "shell/startup/ui_startup.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "tests/engine/render/png_test_support.hpp"
#include "tests/scenes/scene_test_support.hpp"
#include "tests/shell/player_pref_manager_fixture.hpp"

namespace teleop::host {
namespace {

namespace fs = std::filesystem;

// The full-body scene without the camera, its discovery on an ephemeral port of a
// loopback address of its own: no fixed port is bound. The operator walks in place on
// the test clock; the settings live in a file of their own.
struct ConsoleFixture {
    // With the camera the scene binds the announcement ports: only in a private network.
    explicit ConsoleFixture(bool withCamera = false) {
        // The order counts: the operator and the scene settings are in place before the scene
        // loads, and the server can be looked up only once the load has made it.
        scenes::testing::InstallWalkingOperator(world);
        scenes::SceneSettings settings;
        settings.withCamera = withCamera;
        settings.discoveryBindAddress = "127.0.79.1";
        settings.discoveryPort = 0;
        scenes::RegisterScenes(world.world(), settings);
        LaunchSharedDataManager();
        world->LoadSceneImmediate(scenes::kBodyTrackingScene);
        world.RunFrames(3);  // calibrated trackers: the settings and the game show
        server = world->FindObjectOfType<UIRobotServer>();
        // A robot heard on the discovery port (the loopback address answers pings).
        server->ProcessReceivedData(R"({"data":{"robot_name":"arm","robot_ip":"127.0.79.2"}})");
    }
    // The world is quit while every member is still alive. After that the members go in reverse
    // order: console, world, settings file, headset services.
    ~ConsoleFixture() { world->Quit(); }

    OperatorConsole::Outcome Run(const std::string& line) { return console.Execute(line); }
    template <class T>
    T* Find() {
        return world->FindObjectOfType<T>(true);
    }
    // Finds a slider by its own name and its parent's, because SliderHeight is on both the start
    // menu and the settings panel. A slider with a matching name must have a parent. Callers use
    // the result unchecked, so both names must match the scene exactly.
    engine::Slider* Slider(const char* panel, const char* name) {
        for (auto* slider : world->FindObjectsOfType<engine::Slider>(true)) {
            if (slider->gameObject().name() == name &&
                slider->gameObject().parent()->name() == panel)
                return slider;
        }
        return nullptr;
    }

    // The scene's components let go of the headset services as the world goes: those
    // are reset after it.
    struct ServicesReset {
        ~ServicesReset() { engine::xr::Services::Reset(); }
    } services;
    PlayerPrefStoreFixture prefs;
    engine::TestWorld world;
    // Declared after the world it refers to, so it is destroyed first.
    OperatorConsole console{world.world()};
    UIRobotServer* server = nullptr;
};

// Builds a view line as the console prints it, with the text starting at column 26. "mode" with
// its two spaces takes 6 characters and is padded to 26; a name of 24 or more characters gets one
// space instead. The newline is part of the result, so a match also proves that nothing follows
// the text.
std::string WidgetLine(const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    line.resize(std::max<std::size_t>(26, line.size() + 1), ' ');
    return line + text + "\n";
}

TEST(OperatorConsole, RefusesWhatTheOperatorCannotDo) {
    ConsoleFixture f;
    struct Case {
        const char* line;
        const char* message;
    };
    // A refused command leaves the console and the scene as they were, so one fixture serves the
    // whole table. The messages are compared in full, since they are what tells the operator how
    // to go on.
    const Case cases[] = {
        {"jump", "unknown command jump (see help)"},
        {"press", "press needs a widget name (see help)"},
        {"press NoSuchButton", "no such widget: NoSuchButton (see `show`)"},
        {"press TeleportButton", "TeleportButton is disabled"},         // not connected yet
        {"press StopButton", "StopButton is hidden right now"},         // no diagnosis running
        {"press RobotList", "no such widget: RobotList (see `show`)"},  // not a button
        {"select RobotList 2", "RobotList has no entry 2"},
        {"select RobotList -1", "RobotList has no entry -1"},
        {"select RobotList arm/127.0.0.9", "RobotList has no entry arm/127.0.0.9"},
        {"toggle ConnectButton", "no such widget: ConnectButton (see `show`)"},
        {"press BtnContinue", "BtnContinue is hidden right now"},  // the start menu is hidden
        {"slide ConnectButton 1", "no such widget: ConnectButton (see `show`)"},
        {"slide SliderSensitivity", "SliderSensitivity takes a number from 0.1 to 1, not \"\""},
        {"slide SliderSensitivity 2", "SliderSensitivity takes a number from 0.1 to 1, not \"2\""},
        {"slide SliderSensitivity 0.05",
         "SliderSensitivity takes a number from 0.1 to 1, not \"0.05\""},
        {"slide SliderSensitivity nan",
         "SliderSensitivity takes a number from 0.1 to 1, not \"nan\""},
        {"slide SliderSensitivity inf",
         "SliderSensitivity takes a number from 0.1 to 1, not \"inf\""},
        {"slide SliderSensitivity 1e999",
         "SliderSensitivity takes a number from 0.1 to 1, not \"1e999\""},
        {"slide SliderSensitivity 0,5",  // the C form, whatever the locale
         "SliderSensitivity takes a number from 0.1 to 1, not \"0,5\""},
        {"slide SliderSensitivity 0.5 0.6",
         "SliderSensitivity takes a number from 0.1 to 1, not \"0.5 0.6\""},
        {"slide SliderHeight 99.4", "SliderHeight takes a number from 100 to 250, not \"99.4\""},
        {"slide SliderHeight \x1b[2J",
         "SliderHeight takes a number from 100 to 250, not "
         "\"\\x1b[2J\""},
        {"wait 0", "wait takes a number of seconds above 0 and up to 3600, not \"0\""},
        {"wait soon", "wait takes a number of seconds above 0 and up to 3600, not \"soon\""},
        {"wait 1e9", "wait takes a number of seconds above 0 and up to 3600, not \"1e9\""},
        {"snapshot", "snapshot: this scene has no camera view"},
    };
    for (const Case& c : cases) {
        const auto outcome = f.Run(c.line);
        EXPECT_FALSE(outcome.ok) << c.line;
        EXPECT_FALSE(outcome.quit) << c.line;
        EXPECT_EQ(outcome.message, c.message) << c.line;
    }
    // rfind with position 0 can match only at the start, so this is a starts-with check; the list
    // of panels after it is left open.
    EXPECT_EQ(f.Run("show Nowhere").message.rfind("no such panel: Nowhere (panels: ", 0), 0u);
    EXPECT_FALSE(f.server->IsConnected());
    // The refused waits in the table must not have left a wait pending.
    EXPECT_FALSE(f.console.Waiting());
    // Nothing refused reached a slider or the settings.
    EXPECT_FLOAT_EQ(f.Slider("BodyTrackerSetting", "SliderSensitivity")->value(), 0.8f);
    // Both the widget and the stored setting are checked, as a value could be refused on one path
    // and still slip into the other.
    EXPECT_FLOAT_EQ(PlayerPrefManager::Instance()->PlayerPrefData.steppingSensitivity, 0.8f);
    EXPECT_FLOAT_EQ(PlayerPrefManager::Instance()->PlayerPrefData.height, 175.0f);
}

TEST(OperatorConsole, WorksThePanelsByWidgetName) {
    ConsoleFixture f;
    // An entry can be picked by its text, as here, or by its number, as further down.
    EXPECT_TRUE(f.Run("select RobotList arm/127.0.79.2").ok);
    const auto pressed = f.Run("PRESS connectbutton");  // names and commands in any case
    EXPECT_TRUE(pressed.ok);
    EXPECT_EQ(pressed.panel, "RobotServerPanel");
    EXPECT_TRUE(f.server->IsConnected());
    // Connected: the list is locked and the view shows the new captions.
    EXPECT_EQ(f.Run("select RobotList 0").message, "RobotList is locked");
    // The panel name is found in any case, but the heading shows its real spelling. PanelView
    // returns an optional, which is read directly here because the panel is known to exist.
    const std::string view = *f.console.PanelView("robotserverpanel");
    EXPECT_EQ(view.rfind("[RobotServerPanel]\n", 0), 0u) << view;
    EXPECT_NE(view.find(WidgetLine("link", "connected (arm at 127.0.79.2)")), std::string::npos)
        << view;
    EXPECT_NE(view.find(WidgetLine("ConnectButton", "button \"断开连接\"")), std::string::npos)
        << view;
    EXPECT_NE(view.find(WidgetLine("TeleportButton", "button \"遥操作\"")), std::string::npos)
        << view;

    auto* weights = f.world->FindObjectOfType<WeightSetting>();
    ASSERT_NE(weights, nullptr);
    // The spaces around the typed number are dropped: the field reads "2.5", not "  2.5 ".
    const auto typed = f.Run("type WeightInput   2.5 ");
    EXPECT_TRUE(typed.ok);
    EXPECT_EQ(typed.message, "WeightInput reads \"2.5\"");
    EXPECT_EQ(weights->currentWeight(), 2.5f);
    EXPECT_TRUE(f.Run("type WeightInput heavy").ok);  // kept as typed, value unchanged
    EXPECT_EQ(weights->currentWeight(), 2.5f);

    // The same button now ends the connection, as its caption in the view above already said.
    EXPECT_TRUE(f.Run("press ConnectButton").ok);
    EXPECT_FALSE(f.server->IsConnected());
}

// Sliders move through their own change path: the label and the stored setting follow.
// A name on two shown panels is refused unless the panel is named.
TEST(OperatorConsole, SlidesASliderAsADragWould) {
    ConsoleFixture f;
    const auto moved = f.Run("slide slidersensitivity 0.35");
    EXPECT_TRUE(moved.ok) << moved.message;
    // The reply uses the widget's own spelling although the name was typed in lower case.
    EXPECT_EQ(moved.message, "SliderSensitivity is 0.35");
    EXPECT_EQ(moved.panel, "BodyTrackerSetting");
    // The setting is read from the manager, not from the slider, which shows that the change went
    // all the way through.
    EXPECT_FLOAT_EQ(PlayerPrefManager::Instance()->PlayerPrefData.steppingSensitivity, 0.35f);
    const std::string panel = *f.console.PanelView("BodyTrackerSetting");
    EXPECT_NE(panel.find(WidgetLine("SliderSensitivity", "slider 0.35 (0.1 to 1)")),
              std::string::npos)
        << panel;
    EXPECT_NE(panel.find(WidgetLine("TextSensitivityValue", "\"0.35\"")), std::string::npos)
        << panel;
    // This slider holds whole numbers, so 182.6 becomes 183 in the reply and in the stored
    // setting.
    EXPECT_EQ(f.Run("slide SliderHeight 182.6").message, "SliderHeight is 183");  // whole numbers
    EXPECT_FLOAT_EQ(PlayerPrefManager::Instance()->PlayerPrefData.height, 183.0f);
    // 1e2 is 100, the lower end, which also shows that the exponent form is taken.
    EXPECT_TRUE(f.Run("slide SliderHeight 1e2").ok);  // the range's ends are inside it
    EXPECT_TRUE(f.Run("slide SliderHeight 250").ok);

    // The start menu shown again beside the settings (as after a calibration).
    auto* startup = f.Find<UIStartup>();
    ASSERT_TRUE(startup && startup->startMenu);
    // From here both panels with a SliderHeight are shown, so the bare name no longer says which
    // one is meant.
    startup->startMenu->SetActive(true);
    EXPECT_EQ(f.Run("slide SliderHeight 190").message,
              "SliderHeight is on more than one panel: StartMenu/SliderHeight, "
              "BodyTrackerSetting/SliderHeight");
    EXPECT_TRUE(f.Run("slide startmenu/SliderHeight 190").ok);
    EXPECT_FLOAT_EQ(f.Slider("StartMenu", "SliderHeight")->value(), 190.0f);
    // The other slider keeps the 250 set above: naming the panel moves that panel's slider alone.
    EXPECT_FLOAT_EQ(f.Slider("BodyTrackerSetting", "SliderHeight")->value(), 250.0f);
    EXPECT_NE(f.console.PanelView("StartMenu")->find(WidgetLine("TextHeightValue", "\"190\"")),
              std::string::npos);
}

// Each slider takes the ends of its range as `show` prints them: the view's text is what
// an operator copies.
TEST(OperatorConsole, SlidersTakeTheRangeEndsThatShowPrints) {
    ConsoleFixture f;
    const std::string view = f.console.View();
    const std::regex header(R"(^\[(\w+)\]$)");
    // Takes the name and both ends from a slider's line. The upper end stops at a comma or a
    // bracket, so "(100 to 250, whole numbers)" gives 100 and 250.
    const std::regex slider(R"(^  (\w+) +slider \S+ \((\S+) to ([^,)]+)[,)].*$)");
    std::istringstream lines(view);
    std::string line;
    std::string panel;
    int sliders = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        // A heading sets the panel for the slider lines below it, so each slider can be named as
        // PANEL/NAME even when its name occurs twice.
        if (std::regex_match(line, match, header)) panel = match[1];
        if (!std::regex_match(line, match, slider)) continue;
        ++sliders;
        const std::string name = panel + "/" + match[1].str();
        for (const std::string& end : {match[2].str(), match[3].str()}) {
            const auto moved = f.Run("slide " + name + " " + end);
            EXPECT_TRUE(moved.ok) << name << " " << end << ": " << moved.message;
            // The reply must repeat the end exactly as the view printed it, so a number that is
            // rounded for display but refused or changed when typed back fails here.
            EXPECT_EQ(moved.message, match[1].str() + " is " + end);
        }
    }
    // Guards the loop itself: if the layout changed and the pattern matched nothing, the test
    // would otherwise pass without having tried a slider.
    EXPECT_GE(sliders, 2) << view;
}

// Every shown panel is grouped under its name with its widgets' states, the panels'
// own states first; hidden panels are named at the end.
TEST(OperatorConsole, ShowsEveryPanelOfTheFullBodyScene) {
    ConsoleFixture f;
    const std::string view = f.console.View();
    EXPECT_EQ(view.rfind("== BodyTracking ==\n", 0), 0u) << view;
    // Each expected line goes with the heading it must stand under, because finding it somewhere
    // in the view would not prove the grouping.
    const std::pair<const char*, std::string> expected[] = {
        {"[RobotServerPanel]", WidgetLine("RobotList", "dropdown >[0] None [1] arm/127.0.79.2")},
        {"[FunctionPanel]", WidgetLine("mode", "follow")},
        {"[FunctionPanel]", WidgetLine("SwitchMode", "button \"切换增量控制\"")},
        {"[WeightPanel]", WidgetLine("DropdownConfig", "dropdown (empty)")},
        {"[DiagnosisOverlay]", WidgetLine("diagnosis", "idle")},
        {"[BodyTrackerSetting]", WidgetLine("BtnCalibration", "button \"重新校准\"")},
        {"[BodyTrackerSetting]", WidgetLine("DropdownMode", "dropdown [0] 全身(低) >[1] 全身(高)")},
        {"[BodyTrackerSetting]", WidgetLine("SliderSensitivity", "slider 0.8 (0.1 to 1)")},
        {"[BodyTrackerSetting]", WidgetLine("TextSensitivityValue", "\"0.80\"")},
        {"[BodyTrackerSetting]",
         WidgetLine("SliderHeight", "slider 175 (100 to 250, whole numbers)")},
        {"[BodyTrackerSetting]", WidgetLine("TextHeightValue", "\"175\"")},
        {"[DisplaySetting]", WidgetLine("rays", "always shown (left shown, right shown)")},
        {"[DisplaySetting]", WidgetLine("DropdownSteppingEffect",
                                        "dropdown [0] 无 >[1] 落脚事件 [2] 脚跟和脚尖 "
                                        "[3] 脚跟 [4] 脚尖")},
        {"[DisplaySetting]", WidgetLine("DropdownMirror",
                                        "dropdown >[0] 自动 [1] 固定前方 "
                                        "[2] 固定后方 [3] 跟随前方 [4] 跟随后方")},
        {"[DisplaySetting]",
         WidgetLine("DropdownInterationRay", "dropdown [0] 按住握把显示 >[1] 始终显示")},
        {"[AudioSetting]", WidgetLine("AudioSetting", "toggle on")},
        {"[DancePads]", WidgetLine("game", "stopped, score 0, 0 of 4 moles out")},
        {"[DancePads]", WidgetLine("GameStart", "button \"开始\"")},
        {"[DancePads]", WidgetLine("GamePause", "button \"暂停\" (disabled)")},
        {"[DancePads]", WidgetLine("TextScore", "\"0\"")},
    };
    for (const auto& [panel, line] : expected) {
        const std::size_t at = view.find(std::string(panel) + "\n");
        ASSERT_NE(at, std::string::npos) << panel << "\n" << view;
        // The group ends at the newline before the next heading. For the last group find gives
        // npos, and substr then takes the rest of the view.
        const std::size_t end = view.find("\n[", at + 1);
        const std::string group = view.substr(at, end - at + 1);
        EXPECT_NE(group.find(line), std::string::npos) << panel << ": " << line << "\n" << group;
    }
    EXPECT_NE(
        view.find(
            "hidden: LoadingOverlay, EnergyBarPanel, StartMenu, RecorderUI (not recording)\n"),
        std::string::npos)
        << view;
    // A group holds its own widgets only; `show PANEL` prints that group.
    const std::string display = *f.console.PanelView("displaysetting");
    EXPECT_EQ(display.find("SliderSensitivity"), std::string::npos) << display;
    // The view of one panel is the same text as its part of the full view, so the two cannot drift
    // apart.
    EXPECT_NE(view.find(display), std::string::npos);
    EXPECT_EQ(f.Run("show DisplaySetting").message, display);
    EXPECT_EQ(*f.console.PanelView("RecorderUI"), "[RecorderUI] hidden (not recording)\n");

    // The ray hint shows with the start menu while the rays follow the grip.
    auto* startup = f.Find<UIStartup>();
    ASSERT_TRUE(startup && startup->startMenu);
    // Entry 0 shows the rays only while the grip is held; the hint checked below belongs to that
    // mode.
    ASSERT_TRUE(f.Run("select DropdownInterationRay 0").ok);
    EXPECT_NE(f.console.PanelView("DisplaySetting")
                  ->find(WidgetLine("rays",
                                    "shown while the grip is held (left hidden, right "
                                    "hidden)")),
              std::string::npos);
    startup->startMenu->SetActive(true);
    EXPECT_NE(
        f.console.PanelView("StartMenu")->find(WidgetLine("TextRayHint", "\"按住握把键显示射线\"")),
        std::string::npos);
    EXPECT_NE(f.console.PanelView("StartMenu")->find(WidgetLine("BtnContinue", "button \"继续\"")),
              std::string::npos);
}

// What the robot sends is shown escaped and cut: no terminal control, no NUL cutting
// the view short, no endless line.
TEST(OperatorConsole, ShowsTextsFromTheNetworkEscapedAndCut) {
    ConsoleFixture f;
    f.server->ProcessReceivedData(
        R"({"data":{"robot_name":"a\u001b[2Jb\u0000c","robot_ip":"127.0.79.3"}})");
    // Far longer than the 40 characters that the view lets through.
    const std::string longName(300, 'n');
    f.server->ProcessReceivedData(R"({"data":{"robot_name":")" + longName +
                                  R"(","robot_ip":"127.0.79.4"}})");
    // The list holds None at 0, the fixture's arm at 1 and the two robots added here at 2 and 3,
    // so this picks the name with the control characters.
    ASSERT_TRUE(f.Run("select RobotList 2").ok);
    ASSERT_TRUE(f.Run("press ConnectButton").ok);
    const std::string view = f.console.View();
    EXPECT_EQ(view.find('\x1b'), std::string::npos);
    // The reply is a std::string, so a NUL inside it would not end it, and the search can look for
    // one.
    EXPECT_EQ(view.find('\0'), std::string::npos);
    EXPECT_NE(view.find(">[2] a\\x1b[2Jb\\0c/127.0.79.3"), std::string::npos) << view;
    EXPECT_NE(view.find(WidgetLine("link", "connected (a\\x1b[2Jb\\0c at 127.0.79.3)")),
              std::string::npos)
        << view;
    // The view goes on after the robot's texts.
    EXPECT_NE(view.find("[DancePads]"), std::string::npos);
    // 40 characters and an ellipsis. The list is marked as locked because the robot is connected
    // by now.
    EXPECT_NE(view.find(" [3] " + std::string(40, 'n') + "… (locked)\n"), std::string::npos)
        << view;
    // No run of 41 anywhere, so the long name is cut in every place where the view shows it.
    EXPECT_EQ(view.find(std::string(41, 'n')), std::string::npos);
}

// What the operator types is echoed escaped, whichever part of a refusal it lands in:
// widgets named with control characters reach each refusal that names the widget.
TEST(OperatorConsole, EchoesTypedTextEscaped) {
    ConsoleFixture f;
    // Makes an object at the top of the scene. Without a panel above it, it counts as its own,
    // which is why the refusal below reads Twice\x1b/Twice\x1b.
    auto widget = [&](const char* name) -> engine::SceneObject& {
        return f.world->CreateObject(name);
    };
    // Each widget is put in the state that leads to one refusal: disabled, locked, without the
    // wanted entry, out of range, or there twice.
    widget("Go\x1b[2J").AddComponent<engine::Button>().setInteractable(false);
    widget("Pick\x1b[2J").AddComponent<engine::Dropdown>().setInteractable(false);
    // Left enabled and given an entry, so that the command gets past the lock check and fails on
    // the entry instead.
    auto& open = widget("List\x07").AddComponent<engine::Dropdown>();
    open.AddOptions({"one"});
    widget("Slide\x1b]0;x\x07").AddComponent<engine::Slider>();
    widget("Mute\x7f").AddComponent<engine::Toggle>().setInteractable(false);
    widget("Twice\x1b").AddComponent<engine::Toggle>();
    widget("Twice\x1b").AddComponent<engine::Toggle>();
    struct Case {
        const char* line;
        const char* message;
    };
    // Most names are typed in another case than the widget's. The refusal repeats what was typed,
    // "go" and not "Go", so it is the typed text that has to be escaped.
    const Case cases[] = {
        {"press go\x1b[2J", "go\\x1b[2J is disabled"},
        {"select pick\x1b[2J 0", "pick\\x1b[2J is locked"},
        {"select LIST\x07 two\x1b[31m", "LIST\\x07 has no entry two\\x1b[31m"},
        {"slide slide\x1b]0;x\x07 9\x08",
         "slide\\x1b]0;x\\x07 takes a number from 0 to 1, not \"9\\x08\""},
        {"toggle mute\x7f", "mute\\x7f is disabled"},
        {"toggle twice\x1b",
         "twice\\x1b is on more than one panel: Twice\\x1b/Twice\\x1b, Twice\\x1b/Twice\\x1b"},
        {"press no\x1b[2Jsuch", "no such widget: no\\x1b[2Jsuch (see `show`)"},
        {"jump\x1b[2J", "unknown command jump\\x1b[2J (see help)"},
        {"show pan\x1b[2Jel", nullptr},
        {"wait 1\x1b[2J",
         "wait takes a number of seconds above 0 and up to 3600, not \"1\\x1b[2J\""},
    };
    for (const Case& c : cases) {
        const auto outcome = f.Run(c.line);
        EXPECT_FALSE(outcome.ok) << c.line;
        // A null message means that the wording is not pinned; the check of the bytes below still
        // applies.
        if (c.message != nullptr) {
            EXPECT_EQ(outcome.message, c.message) << c.line;
        }
        // No byte below the space and no DEL may get through. Where char is signed, bytes above
        // 0x7f are negative and fail as well, so these replies have to be plain ASCII.
        for (const char byte : outcome.message) {
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << outcome.message;
        }
    }
}

// The frames go on behind an overlay: the video line says the quad is hidden, and by which.
TEST(OperatorConsole, VideoLineSaysWhatCoversTheQuad) {
    scenes::testing::InPrivateNetwork([] {
        ConsoleFixture f(true);
        auto* view = f.Find<WebRTCCamerView>();
        ASSERT_TRUE(view && view->videoRenderer);
        // A frame on the quad, as the view puts it there.
        view->videoRenderer->sharedMaterial()->setMainTexture(
            std::make_shared<engine::Texture2D>(4, 2));
        view->videoRenderer->setEnabled(true);
        // Cuts the state out of the video line: what stands between column 26, where texts start,
        // and " frames shown". Without such a line it returns the whole panel, so that the failed
        // comparison shows what was printed.
        auto video = [&] {
            const std::string panel = f.Run("show CameraView").message;
            const std::string head = "  video" + std::string(19, ' ');
            const std::size_t at = panel.find(head);
            if (at == std::string::npos) return "no video line in " + panel;
            const std::size_t from = at + head.size();
            return panel.substr(from, panel.find(" frames shown", from) - from);
        };
        // The count is 0 because the texture was put on the quad by hand and did not arrive as a
        // video frame.
        EXPECT_EQ(video(), "4x2, 0");
        ASSERT_TRUE(f.Run("select RobotList arm/127.0.79.2").ok);
        ASSERT_TRUE(f.Run("press ConnectButton").ok);
        // Teleoperation is refused until the link has had its answer, so the clock must move on
        // before the button is pressed.
        f.world.RunFor(1.0);  // the robot's address answers a ping
        const auto teleoperating = f.Run("press TeleportButton");
        ASSERT_TRUE(teleoperating.ok) << teleoperating.message;

        // The item records asked for: the loading overlay, also through its time-out message.
        ASSERT_TRUE(f.Run("press GetSettingsButton").ok);
        EXPECT_EQ(video(), "hidden (covered by the loading overlay), 4x2, 0");
        // Half a second past the time-out: the request has failed, but the overlay is still up
        // with its message.
        f.world.RunFor(WeightSetting::REQUEST_TIMEOUT_SECONDS + 0.5);
        EXPECT_NE(f.console.View().find("\"数据请求超时\""), std::string::npos);
        EXPECT_EQ(video(), "hidden (covered by the loading overlay), 4x2, 0");
        // The half second from the step before carries over, so this ends just after the message's
        // time is up.
        f.world.RunFor(CubeLoading::MESSAGE_DURATION);
        EXPECT_EQ(video(), "4x2, 0");

        // A diagnosis, and the records asked for while it runs.
        ASSERT_TRUE(f.Run("press Diagnose").ok);
        EXPECT_EQ(video(), "hidden (covered by the diagnosis overlay), 4x2, 0");
        ASSERT_TRUE(f.Run("press GetSettingsButton").ok);
        // With two covers at once both are named, so that the operator does not close one and
        // wonder why the quad stays hidden.
        EXPECT_EQ(video(),
                  "hidden (covered by the loading overlay and the diagnosis overlay), 4x2, 0");
        // Both time out; the failure panel still covers the quad until it is confirmed.
        f.world.RunFor(WeightSetting::REQUEST_TIMEOUT_SECONDS + CubeLoading::MESSAGE_DURATION +
                       0.5);
        EXPECT_NE(f.console.View().find("failed: \"诊断超时"), std::string::npos);
        EXPECT_EQ(video(), "hidden (covered by the diagnosis overlay), 4x2, 0");
        // Unlike the loading overlay, the failed diagnosis does not go away with time; it needs
        // this confirmation.
        ASSERT_TRUE(f.Run("press FailedConfirmButton").ok);
        EXPECT_EQ(video(), "4x2, 0");

        // Off for another reason.
        view->videoRenderer->gameObject().SetActive(false);
        // The quad's object is switched off with no overlay up, so the line says hidden and gives
        // no cover as the reason.
        EXPECT_EQ(video(), "hidden, 4x2, 0");
    });
}

// A script piped in, read as it arrives and run between frames: the settings panels,
// then the game: start, a scored step, pause, stop.
TEST(OperatorConsole, PipedScriptWalksTheSettingsAndTheGame) {
    ConsoleFixture f;
    auto* game = f.Find<DancePadsManager>();
    auto* sampler = f.Find<BodyTrackerSampler>();
    // Both are used below without another check, so the test stops here if the scene has no game
    // or no tracker sampler.
    ASSERT_TRUE(game && sampler);
    // Every pad just under the resting left foot, outward of it, so that the right foot
    // stays off: whichever mole comes out, the walking foot can kick it.
    const glm::vec3 foot =
        sampler->BonesList[static_cast<std::size_t>(TrackerJointRole::LeftFoot)]->position();
    // Moving all the pads to one place makes the score independent of which mole the game happens
    // to bring out.
    for (const auto& hole : game->dancePadHoles) {
        hole->transform().setPosition(
            {foot.x - 0.1f,
             static_cast<float>(engine::xr::sim::WalkingOperator::kFootRestHeight) - 0.05f,
             foot.z});
    }

    // The script mixes the forms a piped file may hold: entries by number and by caption, one line
    // ending in CR LF, and a last line without a newline.
    const std::string script =
        "select DropdownMode 0\n"
        "slide SliderSensitivity 0.5\n"
        "slide SliderHeight 182\n"
        "select DropdownSteppingEffect 2\r\n"
        "select DropdownMirror 跟随后方\n"
        "select DropdownInterationRay 0\n"
        "toggle AudioSetting\n"
        "press GameStart\n"
        "wait 6\n"
        "show DancePads\n"
        "press GamePause\n"
        "wait 0.5\n"
        "press GameStop\n"
        "quit";  // the last line needs no newline
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Nobody reads yet, so the whole script has to fit in the pipe's buffer, or this write would
    // block the test for good.
    ASSERT_EQ(::write(pipeEnds[1], script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    ::close(pipeEnds[1]);
    // The writing end is closed already, so the reader meets the end of the input after "quit" and
    // can take it as a line.
    LineReader input(pipeEnds[0]);
    char* printed = nullptr;
    std::size_t printedSize = 0;
    std::FILE* out = ::open_memstream(&printed, &printedSize);
    bool quit = false;
    // At most 20 seconds of scene time at 72 frames a second. The waits in the script take 6.5 of
    // them, so only a stuck console reaches the limit.
    for (int frame = 0; frame < 72 * 20 && !quit; ++frame) {
        f.world.Frame();
        f.console.Tick();
        quit = ServeConsole(input, f.console, out);
    }
    // Closing the stream brings the buffer and its size up to date; only then are they read, and
    // the buffer is freed by hand.
    std::fclose(out);
    const std::string text(printed, printedSize);
    std::free(printed);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(quit) << text;
    // A refused command is printed with "! " in front, so its absence means that each line of the
    // script was accepted.
    EXPECT_EQ(text.find("! "), std::string::npos) << text;

    // Each setting was stored and applied.
    const auto& stored = PlayerPrefManager::Instance()->PlayerPrefData;
    EXPECT_EQ(stored.bodyTrackMode, 0);
    EXPECT_FLOAT_EQ(stored.steppingSensitivity, 0.5f);
    EXPECT_FLOAT_EQ(stored.height, 182.0f);
    EXPECT_EQ(stored.steppingEffect, 2);
    EXPECT_EQ(BodyTrackingManager::SteppingEffectType, 2);
    // The entry picked by its caption is stored as its number, 4, the last of the five in the
    // list.
    EXPECT_EQ(stored.cameraStandMode, 4);
    ASSERT_NE(CameraManager::Instance(), nullptr);
    EXPECT_EQ(CameraManager::Instance()->curCameraStandMode(), CameraStandMode::FollowingBack);
    EXPECT_EQ(stored.interactionRayMode, 0);
    EXPECT_EQ(f.Find<Player>()->curRayMode(), 0);
    EXPECT_FALSE(AudioManager::Instance()->BackgroundMusic()->isPlaying());
    // Each command printed its panel as it left it.
    EXPECT_NE(text.find(WidgetLine("TextSensitivityValue", "\"0.50\"")), std::string::npos) << text;
    EXPECT_NE(text.find(WidgetLine("rays",
                                   "shown while the grip is held (left hidden, "
                                   "right hidden)")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(WidgetLine("AudioSetting", "toggle off")), std::string::npos) << text;

    // The game: scored while playing, then paused, then stopped.
    const std::regex played("waiting 6 s\n> \\[DancePads\\]\n  game +playing, score ([0-9]+),");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, played)) << text;
    EXPECT_GE(std::stoi(match[1]), 1) << text;
    // Gives the start of the panel as printed when the state text goes on: the 26 columns and the
    // state, without WidgetLine's newline, so "paused, score " matches whatever the score is.
    auto gameLine = [](const std::string& state) {
        return "[DancePads]\n" + WidgetLine("game", state).substr(0, 26 + state.size());
    };
    const std::size_t paused = text.find("pressed GamePause\n" + gameLine("paused, score "));
    EXPECT_NE(paused, std::string::npos) << text;
    // Searched from the pause onwards, so the stop must come after it in the output.
    EXPECT_NE(text.find("pressed GameStop\n" + gameLine("stopped, score "), paused),
              std::string::npos)
        << text;
    // Stopping ends the game but leaves the score as it was.
    EXPECT_GE(game->m_TotalScore, 1);
    EXPECT_FALSE(game->IsDancePadGamePlaying());
}

TEST(OperatorConsole, ShowsTheMenuAndTheHalfBodyScene) {
    ConsoleFixture f;
    ASSERT_TRUE(f.Run("press SwitchScene").ok);
    // The new scene is not there at once after the press; two frames let it load and start.
    f.world.RunFrames(2);
    std::string view = f.console.View();
    EXPECT_EQ(view.rfind("== Setup ==\n[MenuPanels]\n", 0), 0u) << view;
    EXPECT_NE(view.find(WidgetLine("Title", "\"选择追踪模式\"")), std::string::npos) << view;
    EXPECT_NE(view.find(WidgetLine("HalfBodyTracking", "button \"半身追踪\"")), std::string::npos)
        << view;
    EXPECT_NE(view.find(WidgetLine("FullBodyTracking", "button \"全身追踪\"")), std::string::npos)
        << view;
    EXPECT_NE(view.find("hidden: LoadingOverlay\n"), std::string::npos) << view;

    ASSERT_TRUE(f.Run("press HalfBodyTracking").ok);
    // Long enough for the overlay to come up and the menu to go, but too short for the next scene
    // to take over.
    f.world.RunFor(0.1);
    view = f.console.View();
    EXPECT_NE(view.find("[LoadingOverlay]\n"), std::string::npos) << view;
    EXPECT_NE(view.find("hidden: MenuPanels\n"), std::string::npos) << view;
    f.world.RunFor(3.0);
    view = f.console.View();
    EXPECT_EQ(view.rfind("== HalfScene ==\n", 0), 0u) << view;
    EXPECT_NE(view.find("[ActionAvatar]\n  avatar                  avatar of user "),
              std::string::npos)
        << view;
    // The number of bone cubes must start with 1 to 9, so an avatar that loaded without bones
    // fails.
    EXPECT_TRUE(
        std::regex_search(view, std::regex(" loaded, [1-9][0-9]* bone cubes, not sending\n")))
        << view;
    for (const char* panel : {"[RobotServerPanel]", "[FunctionPanel]", "[WeightPanel]"}) {
        EXPECT_NE(view.find(panel), std::string::npos) << panel << "\n" << view;
    }
    // The stepping game belongs to the full-body scene alone.
    EXPECT_EQ(view.find("[DancePads]"), std::string::npos);
}

TEST(OperatorConsole, ShowHelpQuitAndWait) {
    ConsoleFixture f;
    // An empty line asks for the view just as `show` does, through the show flag and not through a
    // message.
    EXPECT_TRUE(f.Run("").show);
    EXPECT_TRUE(f.Run("  show ").show);
    EXPECT_EQ(f.Run("help").message, OperatorConsole::HelpText());
    EXPECT_TRUE(f.Run("quit").quit);
    EXPECT_TRUE(f.Run("exit").quit);
    EXPECT_FALSE(f.Run("press ConnectButton now").quit);
    EXPECT_EQ(f.Run("wait 0.5").message, "waiting 0.5 s");
    EXPECT_TRUE(f.console.Waiting());
    // 0.45 s is just short of the wait and 0.55 s just past it, so the two checks hold its end
    // from both sides.
    f.world.RunFor(0.45);
    EXPECT_TRUE(f.console.Waiting());
    f.world.RunFor(0.1);
    EXPECT_FALSE(f.console.Waiting());
}

// Commands waiting behind `wait` stay in the pipe's order; overlong lines go whole.
TEST(LineReader, TakesWholeLinesAndDropsOverlongOnesWhole) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    LineReader reader(ends[0]);
    std::string line;
    // Reader and writer share one thread, so each text must fit in the pipe's buffer or the write
    // would never return.
    auto send = [&](const std::string& text) {
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    send("show Dan");
    // The half line is kept inside the reader, and the next write completes it to "show
    // DancePads".
    EXPECT_FALSE(reader.Next(line));  // not a line yet
    send("cePads\r\nhelp\n");
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "show DancePads");
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "help");
    // Over the limit: the whole line goes, its tail is not taken for a command.
    send(std::string(LineReader::kMaxLine - 10, 'x'));
    // The line is now 10 characters over the limit before " quit" is even counted. A reader that
    // emptied its buffer at the limit and went on would hand out the tail as a command of its own.
    send(std::string(20, 'x') + " quit\npress GameStart\n");
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "press GameStart");
    // Counts lines, not pieces: the overlong line came in two writes and still counts once.
    EXPECT_EQ(reader.dropped(), 1u);
    send(std::string(LineReader::kMaxLine, 'y') + "\nquit");
    ::close(ends[1]);
    ASSERT_TRUE(reader.Next(line));  // exactly the limit is a line
    EXPECT_EQ(line.size(), LineReader::kMaxLine);
    ASSERT_TRUE(reader.Next(line));  // the last line without its newline
    EXPECT_EQ(line, "quit");
    EXPECT_FALSE(reader.Next(line));
    // Closed only after the last line has been handed out, so a caller that stops at closed loses
    // nothing.
    EXPECT_TRUE(reader.closed());
    ::close(ends[0]);
}

// The limit counts the line, not its ending: a CR before the newline is not part of it,
// even when the two come in separate writes.
TEST(LineReader, TheLimitIsTheSameForLfAndCrlfEndings) {
    const std::string full(LineReader::kMaxLine, 'y');
    // `writes` are sent one by one and read in between; `kept` says whether the long line is to
    // come through.
    const struct {
        const char* name;
        std::vector<std::string> writes;
        bool kept;
    } cases[] = {
        {"the limit, LF", {full + "\n"}, true},
        {"the limit, CRLF", {full + "\r\n"}, true},
        {"the limit, CR and LF written apart", {full + "\r", "\nnext"}, true},
        {"one over, LF", {full + "y\n"}, false},
        {"one over, CRLF", {full + "y\r\n"}, false},
        {"a CR at the limit that is not the ending", {full + "\r", "y\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        LineReader reader(ends[0]);
        std::vector<std::string> lines;
        std::string line;
        for (const std::string& text : c.writes) {
            // The reader is emptied after each write, so in the split cases it sees the CR at the
            // very end of its input before it can know what follows.
            ASSERT_EQ(::write(ends[1], text.data(), text.size()),
                      static_cast<ssize_t>(text.size()));
            while (reader.Next(line)) lines.push_back(line);
        }
        // Every case ends with the line "next", which shows that the reader has recovered. One
        // case carries it already, so an empty text is written there, and that adds nothing.
        const std::string next = c.writes.back().ends_with("next") ? "" : "next";
        ASSERT_EQ(::write(ends[1], next.data(), next.size()), static_cast<ssize_t>(next.size()));
        ::close(ends[1]);
        while (reader.Next(line)) lines.push_back(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "next");
        // Two lines when the long one is kept, and just "next" when it was dropped.
        EXPECT_EQ(lines.size(), c.kept ? 2u : 1u);
        if (lines.size() == 2) {
            // Compared inside EXPECT_TRUE so that a failure prints the length and not the whole
            // long line.
            EXPECT_TRUE(lines.front() == full) << lines.front().size();
        }
        EXPECT_EQ(reader.dropped(), c.kept ? 0u : 1u);
        ::close(ends[0]);
    }
}

// A world with only a camera view whose quad shows a 4x2 frame.
struct SnapshotFixture {
    explicit SnapshotFixture(PngWriter writePng = engine::WritePngFile) {
        auto& quad = world->CreateObject("VideoQuad");
        renderer = &quad.AddComponent<engine::MeshRenderer>();
        // The material starts without a texture; a test that wants a picture puts `frame` on it,
        // so the case with no frame yet can be tried as well.
        renderer->setSharedMaterial(
            std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Texture")));
        auto& view = world->CreateObject("CameraView").AddComponent<WebRTCCamerView>();
        view.videoRenderer = renderer;
        frame = std::make_shared<engine::Texture2D>(4, 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Red runs 0, 1/3, 2/3, 1 along a row and green is 0 in one row and 1 in the
                // other. The eight pixels all differ, so a picture that is mirrored or upside down
                // is noticed.
                frame->SetPixel(x, y, engine::Color(x / 3.0f, static_cast<float>(y), 0.5f, 1.0f));
            }
        }
        OperatorConsole::Options options;
        options.snapshotFolder = folder.path;
        options.writePng = std::move(writePng);
        console = std::make_unique<OperatorConsole>(world.world(), options);
    }
    ~SnapshotFixture() { world->Quit(); }

    // `snapshot ARGS`, then frames until its write has ended: its line.
    OperatorConsole::Outcome Snapshot(const std::string& args = "") {
        return SnapshotOf(*console, args);
    }
    OperatorConsole::Outcome SnapshotOf(OperatorConsole& target, const std::string& args) {
        const auto started = target.Execute("snapshot" + (args.empty() ? "" : " " + args));
        // A refusal that comes at once has started no write, so there is nothing to wait for.
        if (!started.ok) return started;
        // Asks for the result between frames, as the running program does, for at least 14 seconds
        // of real time before giving up.
        for (int i = 0; i < 72 * 100; ++i) {
            if (auto written = target.SnapshotOutcome()) return *written;
            world.Frame();
            // The file is written in real time while frames here take next to none, so without the
            // sleep the loop could run out before the write ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the snapshot's write did not end";
        return {};
    }

    engine::testing::TempFolder folder{"console-snapshot"};  // goes after the world
    engine::TestWorld world;
    // Owned by the world; good only as long as the world is.
    engine::MeshRenderer* renderer = nullptr;
    std::shared_ptr<engine::Texture2D> frame;
    // A pointer, because the console can be made only once the folder and the writer are in its
    // options.
    std::unique_ptr<OperatorConsole> console;
};

TEST(OperatorConsole, SnapshotWritesTheQuadsFrameAsANewPng) {
    SnapshotFixture f;
    // The quad is there but has no texture yet, which is a different refusal from a scene without
    // a camera view.
    EXPECT_EQ(f.console->Execute("snapshot").message, "snapshot: no video frame on the quad yet");
    f.renderer->sharedMaterial()->setMainTexture(f.frame);

    const auto first = f.Snapshot();
    ASSERT_TRUE(first.ok) << first.message;
    // Without a name the console makes one from digits and dashes in the snapshot folder; the path
    // is caught to open the file below.
    const std::regex written("snapshot of the 4x2 frame in (.*teleop-snapshot-[0-9-]+\\.png)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first.message, match, written)) << first.message;
    const fs::path firstPath = match[1].str();
    EXPECT_EQ(firstPath.parent_path(), f.folder.path);
    const engine::testing::PngPixels png = engine::testing::ReadPng(firstPath);
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, 4);
    ASSERT_EQ(png.height, 2);
    // The texture's rows run from the bottom up; the file's from the top down.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // File row 0 is texture row 1, so the first line of the picture has full green, 255.
            const engine::Color expected = f.frame->GetPixel(x, 1 - y);
            // A tolerance of one step covers the rounding from a float colour to a byte.
            EXPECT_NEAR(png.At(x, y)[0], expected.r * 255.0f, 1.0f) << x << "," << y;
            EXPECT_NEAR(png.At(x, y)[1], expected.g * 255.0f, 1.0f) << x << "," << y;
        }
    }
    // A second snapshot at once takes a new name: the first file stays as it was.
    const auto firstSize = fs::file_size(firstPath);
    const auto second = f.Snapshot();
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(second.message.find(firstPath.string()), std::string::npos) << second.message;
    // Exactly two files: no name was used twice and nothing temporary was left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.folder.path), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::file_size(firstPath), firstSize);

    // The name has a space in it, so everything after the command must be taken as one file name.
    const fs::path named = f.folder.path / "named shot.png";
    EXPECT_EQ(f.Snapshot(named.string()).message, "snapshot of the 4x2 frame in " + named.string());
    EXPECT_EQ(engine::testing::ReadPng(named).width, 4);
}

TEST(OperatorConsole, SnapshotRefusesBadPathsAndGoesOn) {
    SnapshotFixture f;
    f.renderer->sharedMaterial()->setMainTexture(f.frame);
    const fs::path existing = f.folder.path / "taken.png";
    std::ofstream(existing) << "keep me";
    struct Case {
        std::string file;
        std::string reason;
    };
    // Four reasons a path cannot be used, each with its own words; the last puts a regular file
    // where a folder should be.
    const Case cases[] = {
        {existing.string(), "the file exists (nothing was overwritten)"},
        {f.folder.path.string(), "it is a folder (give a file name)"},
        {(f.folder.path / "missing" / "x.png").string(), "the folder does not exist"},
        {(existing / "x.png").string(), "Not a directory"},
    };
    for (const Case& c : cases) {
        const auto outcome = f.Snapshot(c.file);
        EXPECT_FALSE(outcome.ok) << c.file;
        EXPECT_FALSE(outcome.quit) << c.file;
        // The same form for each reason, whether it was found at once or by the write, since
        // Snapshot returns either result.
        EXPECT_EQ(outcome.message, "snapshot: cannot write " + c.file + ": " + c.reason);
    }
    std::ifstream kept(existing);
    // The file that was in the way still holds its own text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    // A default folder that is gone.
    OperatorConsole::Options options;
    options.snapshotFolder = f.folder.path / "gone";
    // A second console on the same world, so only the folder differs from the one that works.
    OperatorConsole elsewhere(f.world.world(), options);
    const auto outcome = f.SnapshotOf(elsewhere, "");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("the folder does not exist"), std::string::npos)
        << outcome.message;
    // The console goes on.
    EXPECT_TRUE(f.Snapshot().ok);
}

// A PNG writer that holds until released, as on a disk that stopped answering; then it
// writes for real, or fails. Its wait ends by itself after a long while, so that a write
// on the frame thread shows as a failed test rather than a hang.
struct HeldDisk {
    // Shared by the test and the writing thread; both flags are read and set under the mutex, and
    // one condition serves both, so each wait checks its own flag.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    // Shared with each writer made from it, so a write left behind still has a live mutex and
    // condition after the HeldDisk itself is gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    PngWriter Writer(bool writeWhenReleased) const {
        return [state = state, writeWhenReleased](const fs::path& path, int width, int height,
                                                  std::span<const std::uint8_t> rgba,
                                                  engine::PngRows rows) -> std::string {
            {
                std::unique_lock lock(state->mutex);
                // Reported before the wait starts, so the test can know that a write is under way
                // and not merely asked for.
                state->entered = true;
                state->changed.notify_all();
                state->changed.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return state->released; });
            }
            // Fails without touching the disk, for tests whose folder may be gone by the time the
            // writer is released.
            if (!writeWhenReleased) return "cannot write " + path.string() + ": released late";
            return engine::WritePngFile(path, width, height, rgba, rows);
        };
    }
    // False if no write has begun after 20 seconds, so a snapshot that never starts fails the test
    // and does not hang it.
    bool WaitEntered() const {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return state->entered; });
    }
    void Release() const {
        const std::lock_guard lock(state->mutex);
        // Stays set, so later writes through the same disk pass without a hold.
        state->released = true;
        state->changed.notify_all();
    }
};

// What the console printed so far.
struct Printed {
    Printed() : out(::open_memstream(&buffer, &size)) {}
    ~Printed() {
        // The stream is closed before its buffer is freed, as closing it can still write there.
        std::fclose(out);
        std::free(buffer);
    }
    std::string Text() {
        // A memory stream brings the buffer and its size up to date only on a flush or close, so
        // reading without this could miss the latest output.
        std::fflush(out);
        return std::string(buffer, size);
    }
    // Declared before `out`: members are set in this order, so the null and the zero are in place
    // before the stream gets their addresses.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out;
};

// Both ends stay open until the test is over, so the reader never meets the end of its input and a
// test can send more lines later.
struct ScriptPipe {
    ScriptPipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~ScriptPipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void Write(const std::string& text) const {
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int ends[2] = {-1, -1};
};

TEST(OperatorConsole, SnapshotOnADiskThatHoldsKeepsTheFramesGoing) {
    const HeldDisk disk;
    SnapshotFixture f(disk.Writer(true));
    f.renderer->sharedMaterial()->setMainTexture(f.frame);
    ScriptPipe script;
    LineReader input(script.ends[0]);
    Printed printed;
    // The second command arrives while the first write is held; it must be refused and not queued.
    script.Write("snapshot\nsnapshot\n");
    ServeConsole(input, *f.console, printed.out);
    // Makes sure that the frames below really run beside a held write and not before it has begun.
    ASSERT_TRUE(disk.WaitEntered());
    // A second of frames while the write is held: each frame's turn of the console returns.
    for (int frame = 0; frame < 72; ++frame) {
        f.world.Frame();
        ServeConsole(input, *f.console, printed.out);
    }
    // The whole output so far: the start of the first snapshot and the refusal of the second, with
    // nothing more added by the 72 turns.
    EXPECT_EQ(printed.Text(),
              "writing the snapshot of the 4x2 frame\n> "
              "! snapshot: the previous snapshot is still being written\n> ");

    disk.Release();
    // The result comes as a line of its own after the prompt, and a new prompt follows it.
    const std::regex written("\n> (snapshot of the 4x2 frame in (.*\\.png))\n> $");
    std::smatch match;
    std::string text;
    for (int frame = 0; frame < 72 * 100; ++frame) {
        f.world.Frame();
        ServeConsole(input, *f.console, printed.out);
        // `match` points into `text`, so the text is kept in a variable and searched again after
        // each change.
        text = printed.Text();
        if (std::regex_search(text, match, written)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(std::regex_search(text, match, written)) << text;
    EXPECT_EQ(engine::testing::ReadPng(match[2].str()).width, 4);
    // The writer is free again.
    EXPECT_TRUE(f.Snapshot().ok);
}

TEST(OperatorConsole, QuitLeavesASnapshotStuckOnTheDiskBehind) {
    // Lives outside the block, so the console and its world are gone while the write is still
    // held; leaving the block must not wait for it.
    const HeldDisk disk;
    {
        SnapshotFixture f(disk.Writer(false));
        f.renderer->sharedMaterial()->setMainTexture(f.frame);
        ScriptPipe script;
        LineReader input(script.ends[0]);
        Printed printed;
        script.Write("snapshot\nquit\n");
        // True because the `quit` behind the snapshot was read in the same turn.
        ASSERT_TRUE(ServeConsole(input, *f.console, printed.out));
        // Without this the console could finish before the write had begun, and the case of a
        // stuck write would not be tried.
        ASSERT_TRUE(disk.WaitEntered());
        FinishConsole(*f.console, printed.out);  // returns although the write never ends
        // The message gives the time it waited and the file's name, so the operator knows where a
        // late file might still turn up.
        const std::regex notSaved(
            "writing the snapshot of the 4x2 frame\n> "
            "! snapshot: the snapshot was not saved: its file was still being written after 0.3 s "
            "\\((.*teleop-snapshot-[0-9-]+\\.png) holds the whole PNG or nothing\\)\n");
        const std::string text = printed.Text();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, notSaved)) << text;
        EXPECT_EQ(fs::path(match[1].str()).parent_path(), f.folder.path);
        // Nothing is left to wait for: the console goes at once.
        EXPECT_FALSE(f.console->EndSnapshot(3600.0).has_value());
    }
    disk.Release();  // the worker left behind ends on its own
}

// A real disk that stops answering: the first file opened in the folder is held in its
// open (a fanotify permission event; root only) until Thaw, as by a frozen file system.
// Every other open there goes on.
class FrozenFolder {
  public:
    explicit FrozenFolder(const fs::path& folder) {
        // Permission events need this class of listener, and opening one takes rights that an
        // ordinary user lacks.
        fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        // If either step fails, no thread is started and `problem` says why. The event flag covers
        // the files directly in the folder, not just the folder itself.
        if (fanotify_ < 0 ||
            ::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                            folder.c_str()) != 0) {
            problem = std::strerror(errno);
            return;
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        // Started in the constructor's body, when all members are ready, including the mutex and
        // flags declared after the thread.
        responder_ = std::thread([this] { Respond(); });
    }
    ~FrozenFolder() {
        // The stop flag is set first, then Thaw wakes the thread, which lets a held open go before
        // it returns. The descriptors are closed only after the join, since the thread polls them
        // until then.
        if (responder_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            Thaw();
            responder_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        if (fanotify_ >= 0) ::close(fanotify_);
    }

    // The file whose open is held, once one is.
    std::optional<fs::path> WaitHeld() {
        // Empty if no file was opened within 20 seconds.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return heldPath_.has_value(); });
        return heldPath_;
    }
    void Thaw() {
        {
            const std::lock_guard lock(mutex_);
            // Set before the wake-up, so the thread finds it when it looks. The answer is left to
            // that thread, because it alone has the held descriptor. May be called more than once.
            thawed_ = true;
        }
        const std::uint64_t one = 1;
        // An eventfd takes exactly eight bytes. It exists only when `problem` is empty, so Thaw
        // must not be called otherwise.
        EXPECT_EQ(::write(wake_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

    std::string problem;  // why the folder cannot be frozen here

  private:
    void Allow(int fd) const {
        // The process that opens the file sleeps in the kernel until this answer is written. The
        // event's own descriptor is closed afterwards, or one would leak with each open.
        const fanotify_response response{fd, FAN_ALLOW};
        EXPECT_EQ(::write(fanotify_, &response, sizeof response),
                  static_cast<ssize_t>(sizeof response));
        ::close(fd);
    }
    void Respond() {
        // Known to this thread alone; -1 while no open is held.
        int held = -1;
        for (;;) {
            // Waits without a time limit for an open in the folder or for a wake-up; the
            // destructor relies on the second to end the thread.
            std::array<pollfd, 2> ends{{{fanotify_, POLLIN, 0}, {wake_, POLLIN, 0}}};
            if (::poll(ends.data(), ends.size(), -1) < 0 && errno == EINTR) continue;
            if (ends[1].revents != 0) {
                // Reading resets the counter; otherwise poll would return at once on every round.
                std::uint64_t count = 0;
                (void)::read(wake_, &count, sizeof count);
                const std::lock_guard lock(mutex_);
                // The exchange leaves -1 behind, so a second wake-up does not answer the same open
                // again.
                if (thawed_ && held >= 0) Allow(std::exchange(held, -1));
                if (stopping_) return;
            }
            if (ends[0].revents == 0) continue;
            // The bytes are read as event records, so the buffer needs their alignment.
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t got = ::read(fanotify_, buffer, sizeof buffer);
            if (got <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read can bring several events, and each needs its answer, or the process behind
            // it stays blocked.
            for (ssize_t left = got; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                // An event without a file, such as the notice that the queue overflowed, has
                // nothing to answer.
                if (event->fd < 0) continue;
                const std::lock_guard lock(mutex_);
                // Only the first open is held. The test's own opens in the folder come through
                // here as well and would block it for good if they were not let go.
                if (thawed_ || heldPath_) {
                    Allow(event->fd);
                    continue;
                }
                held = event->fd;
                std::error_code error;
                // The event carries a descriptor and no name, so the name is looked up through
                // /proc. If that fails the path is empty, but the open still counts as held.
                heldPath_ = fs::read_symlink("/proc/self/fd/" + std::to_string(held), error);
                changed_.notify_all();
            }
        }
    }

    int fanotify_ = -1;
    int wake_ = -1;
    std::thread responder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<fs::path> heldPath_;
    bool thawed_ = false;
    bool stopping_ = false;
};

// A snapshot on a disk that stops answering mid-write, then quit: its name holds nothing
// while it is stuck, and a file that takes the name meanwhile is never replaced when the
// disk comes back; the write's temporary goes.
TEST(OperatorConsole, ASnapshotStuckOnTheDiskLeavesItsNameEmptyAndReplacesNothing) {
    SnapshotFixture f;
    f.renderer->sharedMaterial()->setMainTexture(f.frame);
    // Declared after the fixture, so it goes first: a write still held is let go before the world
    // and its folder are taken down.
    FrozenFolder disk(f.folder.path);
    if (!disk.problem.empty()) GTEST_SKIP() << "needs fanotify permission events: " << disk.problem;
    const fs::path frozen = f.folder.path / "frozen.png";
    ScriptPipe script;
    LineReader input(script.ends[0]);
    Printed printed;
    script.Write("snapshot " + frozen.string() + "\nquit\n");
    ASSERT_TRUE(ServeConsole(input, *f.console, printed.out));
    // From here the write is known to be stuck inside its open.
    const auto held = disk.WaitHeld();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->parent_path(), f.folder.path);
    // The status is taken without following links, so even a dangling link under that name would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(frozen)));
    // Gives up on the write after a short time; the printed line promises that the name will hold
    // the whole picture or nothing.
    FinishConsole(*f.console, printed.out);
    EXPECT_EQ(printed.Text(),
              "writing the snapshot of the 4x2 frame\n> "
              "! snapshot: the snapshot was not saved: its file was still being written after "
              "0.3 s (" +
                  frozen.string() + " holds the whole PNG or nothing)\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(frozen)));

    // This open passes, as one is held already. The file now has the name that the stuck write was
    // going to use.
    std::ofstream(frozen) << "keep me";
    disk.Thaw();
    // The write left behind ends on its own; then only the file that took the name is left.
    auto entries = [&] {
        return std::distance(fs::directory_iterator(f.folder.path), fs::directory_iterator());
    };
    // Up to 20 seconds of real time for the write left behind to finish and clear up.
    for (int i = 0; i < 10000 && entries() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(entries(), 1);
    std::ifstream kept(frozen);
    // The text is unchanged, so the late write did not replace the file that came first.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

TEST(FrameRateWindow, CountsTheFramesOfTheLastFiveSeconds) {
    struct Case {
        const char* what;
        double fps;  // for the first `seconds`
        double seconds;
        double thenIdle;  // seconds with no new frame after
        std::optional<double> rate;
    };
    // The rate covers the last five seconds only. In the third case the frames stop 2.5 s before
    // the end, so 75 frames in 5 s give 15; in the second the stop is longer than the window and
    // gives 0, which is not the same as no rate. Half a second of data is too little for a rate.
    const Case cases[] = {
        {"steady", 30.0, 10.0, 0.0, 30.0},
        {"stalled for the whole window", 60.0, 5.0, 6.0, 0.0},
        {"stalled for half of it", 30.0, 10.0, 2.5, 15.0},
        {"under a second", 30.0, 0.5, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        FrameRateWindow window;
        double t = 100.0;
        std::uint64_t frames = 0;
        // Steps at 72 a second; the small amount taken off keeps rounding from adding a step at
        // the end.
        for (double s = 0.0; s < c.seconds + c.thenIdle - 1e-9; s += 1.0 / 72.0) {
            t = 100.0 + s;
            // A running total, as a stream would count. After `seconds` it stays where it is while
            // samples go on, which is how a stall looks to the window.
            if (s < c.seconds) frames = static_cast<std::uint64_t>(s * c.fps);
            window.Add(t, frames);
        }
        const auto rate = window.Rate();
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.what;
        if (rate) {
            // The totals are whole frames and the samples do not fall exactly on the window's
            // edges; 0.6 allows for 3 frames in 5 seconds.
            EXPECT_NEAR(*rate, *c.rate, 0.6) << c.what;
        }
    }
    // A new stream counts from zero again: the window starts afresh.
    FrameRateWindow window;
    // Three seconds of frames bring the total to 216, enough for a rate; the drop to 0 at 3.1 s is
    // what marks a new stream. The counts are unsigned, so subtracting across that drop would wrap
    // to a huge number.
    for (int i = 0; i <= 72 * 3; ++i) window.Add(i / 72.0, static_cast<std::uint64_t>(i));
    window.Add(3.1, 0);
    EXPECT_FALSE(window.Rate().has_value());
}

}  // namespace
}  // namespace teleop::host
