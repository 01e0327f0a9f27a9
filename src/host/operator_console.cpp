/*
 * Turns typed command lines into actions on the scene's widgets and renders the scene's panels as
 * plain text. A line is split into a command and its arguments, the widget is found by name among
 * the world's objects and then driven through its own interaction methods, and an Outcome tells
 * the caller what to print. For the view, the scene's top-level objects are sorted into panels,
 * and each gets summary lines for the components it is known by, followed by its widgets. Between
 * calls the console keeps the end of a wait, the samples of the video rate and the snapshot in
 * progress. Its owner has to call Tick on every frame for the rate, and collect a snapshot's
 * result with SnapshotOutcome or, at the end, EndSnapshot.
 */
#include "host/operator_console.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/world.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/render/line_renderer.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/slider.hpp"
#include "engine/ui/text_input.hpp"
#include "engine/ui/toggle.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "shell/action_avatar.hpp"
#include "shell/cameras/camera_recorder.hpp"
#include "shell/cameras/ui_recorder.hpp"
#include "shell/panels/player.hpp"
#include "shell/settings/ui_display_setting.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pad_ui_manager.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"

namespace teleop::host {
namespace {

using engine::SceneObject;

// Texts on the panels may come from the robot (names, modes, item records, messages), and
// refusals echo what the operator typed: each is shown escaped and cut, so none can drive
// the terminal or flood a line.
constexpr std::size_t kTextWidth = 60;
constexpr std::size_t kOptionWidth = 40;
// Limits only the listing: EntryIndex searches the whole list, so an entry beyond the twentieth
// can still be selected by its number or text.
constexpr std::size_t kMaxOptionsShown = 20;
// The longest single wait, one hour; the limit itself is accepted.
constexpr double kMaxWaitSeconds = 3600.0;

std::string Bounded(std::string_view text, std::size_t width = kTextWidth) {
    return engine::CutText(text, width);
}

std::string Quoted(std::string_view text, std::size_t width = kTextWidth) {
    return engine::CutQuoted(text, width);
}

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from
    // `b` as `a` has. The casts are needed because std::tolower is undefined for negative char
    // values, which bytes outside ASCII can have.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the same characters, so it lives only as long as the caller's text. A blank
// text ends as an empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The first word and the rest of the line.
std::pair<std::string_view, std::string_view> Split(std::string_view text) {
    // For "slide Volume  0.5 " the result is "slide" and "Volume  0.5"; splitting that rest again
    // gives "Volume" and "0.5". A single word gives an empty rest, and both parts point into the
    // caller's text.
    text = Trim(text);
    const std::size_t gap = text.find_first_of(" \t");
    if (gap == std::string_view::npos) return {text, {}};
    return {text.substr(0, gap), Trim(text.substr(gap))};
}

// A container with nothing of its own (the settings canvas): its children are the panels.
bool IsBare(const SceneObject& object) {
    // An object with one component but no children is not bare, so it remains a panel candidate
    // itself.
    return object.components().size() == 1 && !object.children().empty();
}

// The panel an object belongs to: its top-level object, or under a bare one the child
// on the way down.
SceneObject& PanelOf(SceneObject& object) {
    // `below` trails `current` by one step. For a button at Canvas/Settings/Row/Button the walk
    // ends with `current` at Canvas and `below` at Settings, and Settings is returned if Canvas is
    // bare, else Canvas. For a top-level object `below` stays null and the object is its own
    // panel.
    SceneObject* below = nullptr;
    SceneObject* current = &object;
    while (current->parent() != nullptr) {
        below = current;
        current = current->parent();
    }
    return below != nullptr && IsBare(*current) ? *below : *current;
}

// The `true` arguments extend the search to inactive objects. Without them a hidden panel would
// drop out of Panels, and View could not name it among the hidden ones.
bool HoldsSomethingToShow(const SceneObject& object) {
    return object.GetComponentInChildren<engine::Selectable>(true) != nullptr ||
           object.GetComponentInChildren<engine::Label>(true) != nullptr ||
           object.GetComponentInChildren<WebRTCCamerView>(true) != nullptr ||
           object.GetComponentInChildren<ActionAvatar>(true) != nullptr;
}

// A control's caption: the first label among its children.
std::string Caption(const engine::Component& control) {
    // The search starts at the children, so a label on the control's own object is not taken as
    // its caption. Without any label the caption is empty.
    for (SceneObject* child : control.gameObject().children()) {
        if (const auto* label = child->GetComponentInChildren<engine::Label>(true)) {
            return label->text();
        }
    }
    return {};
}

// Reads an unset or destroyed label as empty text, so callers need no check of their own.
std::string Text(const engine::Ref<engine::Label>& label) {
    return label ? label->text() : std::string();
}

bool Shown(const engine::Ref<SceneObject>& object) {
    return object && object->activeInHierarchy();
}

// Two spaces, the name padded to 23 columns and one more space put the text at column 26. BarsText
// indents its further rows by the same 26, so a change of the width here has to be made there too.
std::string Line(std::string_view name, std::string_view text) {
    return fmt::format("  {:<23} {}\n", name, text);
}

// Prints the numbers that `select` accepts, with ">" before the current entry, as in "dropdown [0]
// Low >[1] High". With 23 entries the list ends in "… 3 more", and a current entry among those
// three is not marked.
std::string DropdownText(const engine::Dropdown& dropdown) {
    std::string text = "dropdown";
    const auto& options = dropdown.options();
    for (std::size_t i = 0; i < options.size() && i < kMaxOptionsShown; ++i) {
        const bool selected = static_cast<int>(i) == dropdown.value();
        text += fmt::format(" {}[{}] {}", selected ? ">" : "", i,
                            Bounded(options[i].text, kOptionWidth));
    }
    if (options.size() > kMaxOptionsShown) {
        text += fmt::format(" … {} more", options.size() - kMaxOptionsShown);
    }
    if (options.empty()) text += " (empty)";
    if (!dropdown.IsInteractable()) text += " (locked)";
    return text;
}

std::string SliderText(const engine::Slider& slider) {
    std::string text =
        fmt::format("slider {} ({} to {}{})", slider.value(), slider.minValue(), slider.maxValue(),
                    slider.wholeNumbers() ? ", whole numbers" : "");
    if (!slider.IsInteractable()) text += " (disabled)";
    return text;
}

// The line of one widget, or of a label.
std::string WidgetText(const SceneObject& object) {
    // The first kind that matches decides the text. Label is tested last, so an object that
    // carries both a widget and a label is described as the widget. A selectable of some other
    // kind gives empty text, and ListWidgets then prints its name alone.
    if (const auto* button = object.GetComponent<engine::Button>()) {
        return "button " + Quoted(Caption(*button)) +
               (button->IsInteractable() ? "" : " (disabled)");
    }
    if (const auto* dropdown = object.GetComponent<engine::Dropdown>()) {
        return DropdownText(*dropdown);
    }
    if (const auto* slider = object.GetComponent<engine::Slider>()) return SliderText(*slider);
    if (const auto* toggle = object.GetComponent<engine::Toggle>()) {
        const std::string caption = Caption(*toggle);
        return fmt::format("toggle {}{}{}", toggle->isOn() ? "on" : "off",
                           caption.empty() ? "" : " " + Quoted(caption),
                           toggle->IsInteractable() ? "" : " (disabled)");
    }
    if (const auto* input = object.GetComponent<engine::TextInput>()) {
        return "input " + Quoted(input->text()) + (input->IsInteractable() ? "" : " (disabled)");
    }
    if (const auto* label = object.GetComponent<engine::Label>()) return Quoted(label->text());
    return {};
}

// Active widgets and labels in tree order; a widget's own parts (its caption) are not
// listed apart.
void ListWidgets(const SceneObject& object, std::string& text) {
    // An inactive object ends the walk for its whole subtree, because nothing below it can be
    // active in the hierarchy.
    if (!object.activeInHierarchy()) return;
    const bool widget = object.GetComponent<engine::Selectable>() != nullptr;
    if (widget || object.GetComponent<engine::Label>() != nullptr) {
        text += Line(object.name(), WidgetText(object));
    }
    if (widget) return;
    for (const SceneObject* child : object.children()) ListWidgets(*child, text);
}

// Whether `list` holds `object` or one of its parents: hiding either hides the object.
bool Covers(const std::vector<engine::Ref<SceneObject>>& list, const SceneObject& object) {
    for (const auto& entry : list) {
        // The walk starts at the object itself and goes up to the root. An empty entry gives null,
        // which never equals `at`, so it covers nothing.
        for (const SceneObject* at = &object; at != nullptr; at = at->parent()) {
            if (entry.get() == at) return true;
        }
    }
    return false;
}

// Why the quad is not drawn: the overlays that show now and hide it while they do.
std::string HiddenText(const engine::World& world, const SceneObject& quad) {
    // The two overlays are looked up separately and both are named when both cover the quad, since
    // the quad stays hidden until the last of them is gone.
    bool loading = false;
    // Inactive overlays are found as well, so finding one proves nothing: each has to be showing
    // and also list the quad or one of its parents.
    for (const CubeLoading* overlay : world.FindObjectsOfType<CubeLoading>(true)) {
        loading = loading || (overlay->IsVisible() && overlay->componentsToHide &&
                              Covers(*overlay->componentsToHide, quad));
    }
    bool diagnosis = false;
    for (const DiagnosisManager* overlay : world.FindObjectsOfType<DiagnosisManager>(true)) {
        diagnosis =
            diagnosis || (overlay->gameObject().activeInHierarchy() && overlay->IsShowingAnyUI() &&
                          Covers(overlay->componentsToHide, quad));
    }
    if (loading && diagnosis)
        return "hidden (covered by the loading overlay and the diagnosis overlay)";
    if (loading) return "hidden (covered by the loading overlay)";
    if (diagnosis) return "hidden (covered by the diagnosis overlay)";
    // No overlay accounts for it, for example when the quad's own object is inactive for another
    // reason.
    return "hidden";
}

std::string LinkText(const UIRobotServer& server) {
    // Teleoperation is asked about only while connected, so a lost link reads as disconnected
    // whatever the other flag says. The robot's name and address are added whenever the server has
    // them, in either state.
    std::string state = server.IsConnected()
                            ? (server.IsTeleporting() ? "teleoperating" : "connected")
                            : "disconnected";
    if (auto robot = server.GetCurrentRobotInfo()) {
        state += fmt::format(" ({} at {})", Bounded(robot->robot_name, kOptionWidth),
                             Bounded(robot->robot_ip, kOptionWidth));
    }
    return state;
}

std::string ModeText(const UIFunctionSetting& panel) {
    std::string mode = Bounded(panel.currentControlMode(), kOptionWidth);
    // An empty target means that no switch is pending. While one is, the current mode stays in
    // front and the target follows in brackets.
    if (!panel.targetControlMode().empty()) {
        mode += " (switching to " + Bounded(panel.targetControlMode(), kOptionWidth) + ")";
    }
    return mode;
}

std::string DiagnosisText(const DiagnosisManager& diagnosis) {
    // The result panels are tested before the running state, so a result on display wins over
    // IsDiagnosing.
    if (Shown(diagnosis.successPanel.get())) return "success";
    if (Shown(diagnosis.failedPanel.get())) return "failed: " + Quoted(Text(diagnosis.failedText));
    if (diagnosis.IsDiagnosing()) {
        std::string text = "running " + Bounded(Text(diagnosis.progressText));
        // While a diagnosis runs, a stop button that no longer takes presses is read as a stop
        // already asked for.
        if (diagnosis.stopButton && !diagnosis.stopButton->interactable()) {
            text += " (stop requested)";
        }
        return text;
    }
    return "idle";
}

std::string BarsText(const EnergyBarManager& bars) {
    if (!bars.IsVisible()) return "hidden";
    struct Group {
        const char* name;
        int start, count;
    };
    // Each group covers the bars from start up to, but not including, start + count, all in the
    // one energyBars list.
    const Group groups[] = {
        {"L arm", EnergyBarManager::LEFT_ARM_START, EnergyBarManager::LEFT_ARM_COUNT},
        {"R arm", EnergyBarManager::RIGHT_ARM_START, EnergyBarManager::RIGHT_ARM_COUNT},
        {"L hand", EnergyBarManager::LEFT_HAND_START, EnergyBarManager::LEFT_HAND_COUNT},
        {"R hand", EnergyBarManager::RIGHT_HAND_START, EnergyBarManager::RIGHT_HAND_COUNT},
    };
    std::string text;
    for (const Group& group : groups) {
        // Further groups start on a new line, indented to the column where Line put the first one.
        if (!text.empty()) text += "\n" + std::string(26, ' ');
        text += fmt::format("{:<6}", group.name);
        for (int i = group.start; i < group.start + group.count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // The list can be shorter than the groups expect, or have empty slots. Such a bar
            // prints as "-" and keeps its place, so three bars without the last read "L arm  0.50
            // 1.20 -".
            if (index >= bars.energyBars.size() || !bars.energyBars[index]) {
                text += " -";
                continue;
            }
            text += fmt::format(" {:.2f}", bars.energyBars[index]->currentValue);
        }
    }
    return text + "  (A)";
}

std::string GameText(const DancePadsManager& game) {
    const DancePadUIManager* ui = game.DancePadUI.get();
    // The game itself only tells playing from not playing. A Continue button that can be pressed
    // is what sets a paused game apart from a stopped one.
    const char* state = game.IsDancePadGamePlaying() ? "playing"
                        : ui != nullptr && ui->GameContinue && ui->GameContinue->interactable()
                            ? "paused"
                            : "stopped";
    int out = 0;
    // The && binds before the ?:, so an empty slot adds 0. The total printed below still counts
    // it, because that is the size of the list.
    for (const auto& hole : game.dancePadHoles) out += hole && hole->IsActive() ? 1 : 0;
    return fmt::format("{}, score {}, {} of {} moles out", state, game.m_TotalScore, out,
                       game.dancePadHoles.size());
}

std::string RecorderText(const UIRecorder& panel) {
    const CameraRecorder* recorder = panel.cameraRecorder.get();
    if (recorder == nullptr) return "no recorder";
    return recorder->IsRecording() ? "recording" : "not recording";
}

// Beside a hidden panel's name: whether its recorder is recording.
std::string HiddenNote(const SceneObject& panel) {
    // Searches inactive objects too, because the panel this is asked about is itself hidden.
    // Panels without a recorder get empty text, which callers can append without a check.
    const auto* recorder = panel.GetComponentInChildren<UIRecorder>(true);
    return recorder == nullptr ? std::string() : " (" + RecorderText(*recorder) + ")";
}

std::string RaysText(const Player& player) {
    auto shown = [](const engine::Ref<SceneObject>& ray) {
        // A ray counts as shown only if its object exists, has a line renderer, that renderer is
        // enabled and the object is active in the hierarchy. The ray mode is reported apart from
        // this, so a ray shown only on grip can read as hidden now.
        const auto* line = ray ? ray->GetComponent<engine::LineRenderer>() : nullptr;
        return line != nullptr && line->enabled() && ray->activeInHierarchy() ? "shown" : "hidden";
    };
    const std::int32_t mode = player.curRayMode();
    // A mode outside the two known ones is printed by its number rather than passed off as one of
    // them.
    const std::string kind = mode == Player::kRayAlways      ? "always shown"
                             : mode == Player::kRayWhileGrip ? "shown while the grip is held"
                                                             : fmt::format("mode {}", mode);
    return fmt::format("{} (left {}, right {})", kind, shown(player.leftHandRay),
                       shown(player.rightHandRay));
}

std::string AvatarText(const ActionAvatar& avatar) {
    // The stages are tested in the order they are reached, and the first unfinished one is
    // reported. The user id is therefore printed only after the sign-in has finished.
    if (!avatar.isPlatformFinish()) return "signing in to the account service";
    const std::string user = Bounded(avatar.userId(), kOptionWidth);
    if (!avatar.isAvatarLoaded()) return "loading the avatar of user " + user;
    return fmt::format("avatar of user {} loaded, {} bone cubes, {}", user,
                       avatar.boneCubes().size(),
                       avatar.ShouldTransmitData() ? "sending the upper body" : "not sending");
}

// Finds the index of an entry given as its number or its exact text.
std::optional<int> EntryIndex(const engine::Dropdown& dropdown, std::string_view entry) {
    const auto& options = dropdown.options();
    // Text is tried before numbers, so in a list of "2", "1" the entry `1` picks index 1 by its
    // text, while `0` can only be an index. The match is exact in case, unlike widget names, and
    // of equal texts the first wins; the others need their number.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].text == entry) return static_cast<int>(i);
    }
    int index = -1;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), index);
    // The whole entry has to be a number within the list: "2x", "-1" and an index equal to the
    // size are all refused.
    if (error == std::errc{} && end == entry.data() + entry.size() && index >= 0 &&
        static_cast<std::size_t>(index) < options.size()) {
        return index;
    }
    return std::nullopt;
}

// A decimal number in the C form whatever the locale ("0.5", "-2", "1e-1"); finite only,
// and in range of T.
template <class T = double>
std::optional<T> ParseNumber(std::string_view text) {
    T value = 0;
    // std::from_chars skips no leading spaces and takes no leading "+", so "+5" is refused. The
    // end check refuses trailing text as in "5s", and the isfinite check is needed because "inf"
    // and "nan" do parse.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Only `ok` and the message are set. The panel, show and quit members keep their defaults, so a
// refused command prints its reason and nothing else.
OperatorConsole::Outcome Refused(std::string why) {
    OperatorConsole::Outcome outcome;
    outcome.ok = false;
    outcome.message = std::move(why);
    return outcome;
}

}  // namespace

std::string OperatorConsole::HelpText() {
    return "Console commands (names are the widgets' object names shown by `show`, any case;\n"
           "a name shown on two panels at once is written PANEL/NAME):\n"
           "  show [PANEL]            every panel of the scene as it stands (also an empty\n"
           "                          line), or one panel\n"
           "  select DROPDOWN ENTRY   choose an entry by its number or its text\n"
           "  press BUTTON            press a button\n"
           "  type INPUT TEXT         type TEXT into an input and end the edit\n"
           "  toggle TOGGLE           flip a toggle\n"
           "  slide SLIDER VALUE      move a slider to VALUE (a number in its range, e.g. 0.5)\n"
           "  snapshot [FILE]         save the video's current frame as a PNG file (default: a\n"
           "                          new file next to the log); an existing file is never\n"
           "                          overwritten\n"
           "  wait SECONDS            hold the next commands that long (for piped scripts)\n"
           "  help                    this text\n"
           "  quit                    leave (settings are saved, the link is closed)\n";
}

std::vector<SceneObject*> OperatorConsole::Panels() const {
    std::vector<SceneObject*> panels;
    const engine::Scene* scene = world_->activeScene();
    for (SceneObject* object : world_->AllObjects()) {
        // Only top-level objects of the active scene count, so objects that belong to another
        // scene are not listed.
        if (object->parent() != nullptr || object->scene() != scene) continue;
        std::vector<SceneObject*> candidates =
            IsBare(*object) ? object->children() : std::vector<SceneObject*>{object};
        // A bare container is replaced by its children, in line with PanelOf; the two have to
        // agree, or a widget's panel name would not be found by PanelView. Candidates with nothing
        // to print are left out.
        for (SceneObject* candidate : candidates) {
            if (HoldsSomethingToShow(*candidate)) panels.push_back(candidate);
        }
    }
    return panels;
}

template <class T>
T* OperatorConsole::FindWidget(std::string_view name, std::string& why) const {
    std::string_view panel;
    std::string_view widget = name;
    // Only the first slash separates the panel from the widget. Without a slash, or with nothing
    // before it, the panel stays empty and every panel is searched.
    if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
        panel = name.substr(0, slash);
        widget = name.substr(slash + 1);
    }
    bool hidden = false;
    std::vector<T*> found;
    for (SceneObject* object : world_->AllObjects()) {
        if (!SameName(object->name(), widget)) continue;
        // The type is part of the match: `press` on a slider's name finds nothing and is answered
        // with "no such widget".
        T* match = object->GetComponent<T>();
        if (match == nullptr) continue;
        if (!panel.empty() && !SameName(PanelOf(*object).name(), panel)) continue;
        // Hidden matches are only remembered for the message. If two panels have a widget of the
        // same name and one panel is hidden, the plain name means the visible one.
        if (!object->activeInHierarchy()) {
            hidden = true;
            continue;
        }
        found.push_back(match);
    }
    if (found.size() == 1) return found.front();
    // Nothing is chosen when several visible widgets match. The message lists each as PANEL/NAME,
    // the form that can be typed to tell them apart.
    if (found.size() > 1) {
        std::string places;
        for (T* match : found) {
            places += (places.empty() ? "" : ", ") + Bounded(PanelOf(match->gameObject()).name()) +
                      "/" + Bounded(match->gameObject().name());
        }
        why = fmt::format("{} is on more than one panel: {}", Bounded(name), places);
        return nullptr;
    }
    why = hidden ? fmt::format("{} is hidden right now", Bounded(name))
                 : fmt::format("no such widget: {} (see `show`)", Bounded(name));
    return nullptr;
}

OperatorConsole::Outcome OperatorConsole::Execute(std::string_view line) {
    const auto [command, rest] = Split(line);
    Outcome outcome;
    // An empty line and a plain `show` both only set the flag; the caller then prints View itself.
    if (command.empty() || (SameName(command, "show") && rest.empty())) {
        outcome.show = true;
        return outcome;
    }
    if (SameName(command, "show")) {
        // The whole rest is taken as the name, so a panel name may contain spaces. Widget names
        // further down end at the first space or tab.
        if (auto text = PanelView(rest)) {
            outcome.message = std::move(*text);
            return outcome;
        }
        std::string names;
        for (SceneObject* panel : Panels()) {
            names += (names.empty() ? "" : ", ") + Bounded(panel->name());
        }
        return Refused(fmt::format("no such panel: {} (panels: {})", Bounded(rest), names));
    }
    if (SameName(command, "help")) {
        outcome.message = HelpText();
        return outcome;
    }
    if (SameName(command, "quit") || SameName(command, "exit")) {
        outcome.quit = true;
        return outcome;
    }
    if (SameName(command, "wait")) {
        const auto seconds = ParseNumber(rest);
        // Checked before waitUntil_ is touched, so a refused wait holds nothing up. `wait 0` is
        // refused, `wait 3600` is accepted.
        if (!seconds || *seconds <= 0.0 || *seconds > kMaxWaitSeconds) {
            return Refused(
                fmt::format("wait takes a number of seconds above 0 and up to {}, not {}",
                            kMaxWaitSeconds, Quoted(rest, kOptionWidth)));
        }
        // Counted in world time, the same clock that Waiting reads, from the moment the command
        // runs.
        waitUntil_ = world_->time() + *seconds;
        outcome.message = fmt::format("waiting {} s", *seconds);
        return outcome;
    }
    if (SameName(command, "snapshot")) {
        // The rest goes in whole, so a file name may contain spaces, and an empty one stands for
        // the default. What Start reports is printed at once; the result of a write still in
        // progress comes later through SnapshotOutcome.
        return FromSnapshot(snapshots_.Start(*world_, std::string(rest), options_.snapshotFolder));
    }
    // Tested before the widget name is looked at, so that a mistyped command is named as the
    // mistake even when no widget follows it.
    const bool known = SameName(command, "press") || SameName(command, "select") ||
                       SameName(command, "type") || SameName(command, "toggle") ||
                       SameName(command, "slide");
    if (!known) return Refused(fmt::format("unknown command {} (see help)", Bounded(command)));
    const auto [name, argument] = Split(rest);
    if (name.empty())
        return Refused(fmt::format("{} needs a widget name (see help)", Bounded(command)));
    if (SameName(command, "slide")) return Slide(name, argument);
    std::string why;
    if (SameName(command, "press")) {
        auto* button = FindWidget<engine::Button>(name, why);
        if (button == nullptr) return Refused(why);
        if (!button->IsInteractable()) return Refused(fmt::format("{} is disabled", Bounded(name)));
        // Kept as a name and not as a pointer, because the panel may be gone once the click has
        // run.
        outcome.panel = PanelOf(button->gameObject()).name();
        outcome.message = fmt::format("pressed {}", button->gameObject().name());
        button->Click();  // last: the click may destroy the button (a scene change)
    } else if (SameName(command, "select")) {
        auto* dropdown = FindWidget<engine::Dropdown>(name, why);
        if (dropdown == nullptr) return Refused(why);
        if (!dropdown->IsInteractable()) return Refused(fmt::format("{} is locked", Bounded(name)));
        const auto index = EntryIndex(*dropdown, argument);
        if (!index) {
            return Refused(fmt::format("{} has no entry {}", Bounded(name), Bounded(argument)));
        }
        outcome.panel = PanelOf(dropdown->gameObject()).name();
        // Built before Pick, while the dropdown and its entries are still as they were found.
        // EntryIndex only returns indexes inside the list, so the access is in range.
        outcome.message =
            fmt::format("selected {} in {}", Bounded(dropdown->options()[*index].text),
                        dropdown->gameObject().name());
        dropdown->Pick(*index);
    } else if (SameName(command, "type")) {
        auto* input = FindWidget<engine::TextInput>(name, why);
        if (input == nullptr) return Refused(why);
        if (!input->IsInteractable()) return Refused(fmt::format("{} is disabled", Bounded(name)));
        outcome.panel = PanelOf(input->gameObject()).name();
        // The message reads the text back from the input instead of echoing the argument, so it
        // shows what the input holds before Submit ends the edit. An empty argument is accepted
        // and typed as empty text.
        input->Type(std::string(argument));
        outcome.message =
            fmt::format("{} reads {}", input->gameObject().name(), Quoted(input->text()));
        input->Submit();
    } else if (SameName(command, "toggle")) {
        auto* toggle = FindWidget<engine::Toggle>(name, why);
        if (toggle == nullptr) return Refused(why);
        if (!toggle->IsInteractable()) return Refused(fmt::format("{} is disabled", Bounded(name)));
        outcome.panel = PanelOf(toggle->gameObject()).name();
        // Copied before the press, since the name is also needed when the toggle no longer exists.
        // The Ref then tests false, and the message leaves out the state.
        const std::string toggleName = toggle->gameObject().name();
        const engine::Ref<engine::Toggle> pressed(toggle);  // a listener may destroy it
        toggle->Press();
        outcome.message = pressed
                              ? fmt::format("{} is {}", toggleName, pressed->isOn() ? "on" : "off")
                              : "pressed " + toggleName;
    }
    return outcome;
}

OperatorConsole::Outcome OperatorConsole::Slide(std::string_view name, std::string_view argument) {
    std::string why;
    auto* slider = FindWidget<engine::Slider>(name, why);
    if (slider == nullptr) return Refused(why);
    if (!slider->IsInteractable()) return Refused(fmt::format("{} is disabled", Bounded(name)));
    // The ends are floats, and 0.1 as a float is about 0.1000000015. Parsed as a double, a typed
    // 0.1 would lie below that end and be refused; parsed as a float it equals the end and is
    // accepted.
    const float low = slider->minValue();
    const float high = slider->maxValue();
    // In the slider's own type: the ends `show` prints ("0.1") read back as those very ends.
    const auto value = ParseNumber<float>(argument);
    // Both ends are allowed. A value outside them is refused rather than clamped, so a typing
    // mistake does not move the slider to an end.
    if (!value || *value < low || *value > high) {
        return Refused(fmt::format("{} takes a number from {} to {}, not {}", Bounded(name), low,
                                   high, Quoted(argument, kOptionWidth)));
    }
    Outcome outcome;
    outcome.panel = PanelOf(slider->gameObject()).name();
    const std::string sliderName = slider->gameObject().name();
    const engine::Ref<engine::Slider> moved(slider);  // a listener may destroy it
    slider->Drag(*value);                             // the widget's change path, as a drag
    // Reports the value the slider holds after the drag, not the typed one, so any adjustment by
    // the widget or a listener is visible.
    outcome.message =
        moved ? fmt::format("{} is {}", sliderName, moved->value()) : "moved " + sliderName;
    return outcome;
}

OperatorConsole::Outcome OperatorConsole::FromSnapshot(SnapshotResult result) {
    Outcome outcome;
    outcome.ok = result.ok;
    outcome.message = std::move(result.message);
    return outcome;
}

// Does not wait: it gives nothing as long as no result is there, so it can be asked on every
// frame.
std::optional<OperatorConsole::Outcome> OperatorConsole::SnapshotOutcome() {
    std::optional<SnapshotResult> result = snapshots_.Take();
    if (!result) return std::nullopt;
    return FromSnapshot(std::move(*result));
}

std::optional<OperatorConsole::Outcome> OperatorConsole::EndSnapshot(double seconds) {
    // With no snapshot pending it returns at once, and quitting costs no wait. Otherwise it waits
    // up to `seconds`, and returns either the snapshot's own result or a refusal that names the
    // file left behind, if there is one.
    if (!snapshots_.Pending()) return std::nullopt;
    if (std::optional<SnapshotResult> result = snapshots_.Wait(seconds))
        return FromSnapshot(std::move(*result));
    const std::string& file = snapshots_.LeftBehind().native();
    return Refused(fmt::format(
        "snapshot: the snapshot was not saved: its file was still being written after {} s{}",
        seconds,
        file.empty() ? ""
                     : " (" + engine::EscapeControl(file) + " holds the whole PNG or nothing)"));
}

bool OperatorConsole::Waiting() const {
    // The comparison is strict, so commands go on with the first frame whose time has reached
    // waitUntil_.
    return world_->time() < waitUntil_;
}

void OperatorConsole::Tick() {
    const double now = world_->time();
    // Takes a sample at most every 0.1 s of world time. At 72 frames/s seven frames last 0.097 s
    // and eight last 0.111 s, so about every eighth frame is sampled. A negative lastSample_, or a
    // time that went backwards, leads to a sample at once.
    if (lastSample_ >= 0.0 && now >= lastSample_ && now - lastSample_ < 0.1) return;
    lastSample_ = now;
    videoRate_.Add(now, CurrentVideoFrame(*world_).framesShown);
}

std::string OperatorConsole::VideoLine() const {
    const VideoFrame frame = CurrentVideoFrame(*world_);
    if (frame.view == nullptr) return {};
    // The frames keep coming while the quad is off: the line must not read as shown.
    std::string text;
    if (const engine::Renderer* quad = frame.view->videoRenderer.get()) {
        // Before the first frame the view itself keeps the renderer off.
        if (!quad->gameObject().activeInHierarchy() || (frame.texture && !quad->enabled())) {
            text = HiddenText(*world_, quad->gameObject()) + ", ";
        }
    }
    if (!frame.texture) {
        // No picture yet: the line names the step the connection has reached. Any reason for a
        // hidden quad stays in front of it.
        if (!frame.view->isWebRTCInitialized) return text + "waiting for a camera announcement";
        return text + (frame.view->signalingEnded
                           ? "the robot's camera signaling ended (see the log)"
                           : "connecting to the robot's camera");
    }
    text += fmt::format("{}x{}, {} frames shown", frame.texture->width(), frame.texture->height(),
                        frame.framesShown);
    // The rate comes from the samples Tick has added, and is empty until they allow one. The line
    // then says so instead of printing 0.
    if (const auto rate = videoRate_.Rate()) {
        text += fmt::format(", {:.1f} frames/s over 5 s", *rate);
    } else {
        text += ", frames/s not measured yet";
    }
    std::int64_t lost = 0;
    double jitter = 0.0;
    bool video = false;
    for (const auto& stats : frame.view->lastInboundStats()) {
        // An entry without a kind is counted as video; only entries that name another kind, such
        // as audio, are skipped.
        if (!stats.kind.empty() && stats.kind != "video") continue;
        video = true;
        // Losses add up over the video entries, while for jitter the worst one is kept. Jitter is
        // in seconds and printed in milliseconds, so 0.012 reads as 12.0 ms.
        lost += stats.packetsLost;
        jitter = std::max(jitter, stats.jitter);
    }
    // The flag tells a measured loss of 0 from statistics that have not arrived.
    if (video) {
        text += fmt::format(", {} packets lost, jitter {:.1f} ms", lost, jitter * 1000.0);
    } else {
        text += ", loss and jitter not read yet";
    }
    return text;
}

std::string OperatorConsole::PanelText(SceneObject& panel) const {
    // A hidden panel is reduced to one line, since its widgets cannot be used and FindWidget would
    // refuse them.
    if (!panel.activeInHierarchy()) {
        return "[" + panel.name() + "] hidden" + HiddenNote(panel) + "\n";
    }
    std::string text = "[" + panel.name() + "]\n";
    // Here and below the search runs without `true`, so a component on an inactive part of a
    // visible panel adds no line.
    if (const auto* server = panel.GetComponentInChildren<UIRobotServer>()) {
        text += Line("link", LinkText(*server));
    }
    if (const auto* functions = panel.GetComponentInChildren<UIFunctionSetting>()) {
        text += Line("mode", ModeText(*functions));
    }
    if (const auto* diagnosis = panel.GetComponentInChildren<DiagnosisManager>()) {
        text += Line("diagnosis", DiagnosisText(*diagnosis));
    }
    if (panel.GetComponentInChildren<WebRTCCamerView>() != nullptr) {
        text += Line("video", VideoLine());
    }
    if (const auto* game = panel.GetComponentInChildren<DancePadsManager>()) {
        text += Line("game", GameText(*game));
    }
    if (const auto* recorder = panel.GetComponentInChildren<UIRecorder>()) {
        text += Line("recorder", RecorderText(*recorder));
    }
    if (const auto* display = panel.GetComponentInChildren<UIDisplaySetting>()) {
        if (const Player* player = display->player.get()) text += Line("rays", RaysText(*player));
    }
    if (const auto* avatar = panel.GetComponentInChildren<ActionAvatar>()) {
        text += Line("avatar", AvatarText(*avatar));
    }
    // Has to stay the last of these tests: its return skips ListWidgets, and a summary line added
    // after it would be missing from this panel.
    if (const auto* bars = panel.GetComponentInChildren<EnergyBarManager>()) {
        // Its labels are the bars' numbers, shown here as one table.
        return text + Line("bars", BarsText(*bars));
    }
    ListWidgets(panel, text);
    return text;
}

std::optional<std::string> OperatorConsole::PanelView(std::string_view name) const {
    // Hidden panels are found too and give their one-line form. If two panels share a name, the
    // first in the order of Panels is taken.
    for (SceneObject* panel : Panels()) {
        if (SameName(panel->name(), name)) return PanelText(*panel);
    }
    return std::nullopt;
}

std::string OperatorConsole::View() const {
    const engine::Scene* scene = world_->activeScene();
    std::string view = fmt::format("== {} ==\n", scene ? scene->name() : "(no scene)");
    std::string hidden;
    for (SceneObject* panel : Panels()) {
        // Hidden panels are gathered into a single line at the end, so the panels that can be used
        // now are not broken up by them.
        if (!panel->activeInHierarchy()) {
            hidden += (hidden.empty() ? "" : ", ") + panel->name() + HiddenNote(*panel);
            continue;
        }
        view += PanelText(*panel);
    }
    if (!hidden.empty()) view += "hidden: " + hidden + "\n";
    return view;
}

}  // namespace teleop::host
