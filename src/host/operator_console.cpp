#include "host/operator_console.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "camera/web_rtc_camer_view.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/world.hpp"
#include "engine/render/material.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture.hpp"
#include "engine/rtc/rtc_peer_connection.hpp"
#include "engine/rtc/rtc_video_track.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/text_input.hpp"
#include "engine/ui/toggle.hpp"
#include "link/ping_color_monitor.hpp"
#include "link/ui_robot_server.hpp"
#include "overlays/cube_loading.hpp"
#include "overlays/diagnosis_manager.hpp"
#include "overlays/energy_bar_manager.hpp"
#include "panels/ui_function_setting.hpp"
#include "panels/weight_setting.hpp"

namespace teleop::host {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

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
    text = Trim(text);
    const std::size_t gap = text.find_first_of(" \t");
    if (gap == std::string_view::npos) return {text, {}};
    return {text.substr(0, gap), Trim(text.substr(gap))};
}

// A control's caption: the first label among its children.
std::string Caption(const engine::Component& control) {
    const auto* label = control.gameObject().GetComponentInChildren<engine::Label>(true);
    return label == nullptr ? std::string() : label->text();
}

std::string Text(const engine::Ref<engine::Label>& label) {
    return label ? label->text() : std::string();
}

bool Shown(const engine::Ref<engine::SceneObject>& object) {
    return object && object->activeInHierarchy();
}

std::string ButtonText(const engine::Button& button) {
    std::string text = fmt::format("{} \"{}\"", button.gameObject().name(), Caption(button));
    if (!button.IsInteractable()) text += " (disabled)";
    return text;
}

std::string DropdownText(const engine::Dropdown& dropdown) {
    std::string text = dropdown.gameObject().name() + ":";
    const auto& options = dropdown.options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const bool selected = static_cast<int>(i) == dropdown.value();
        text += fmt::format(" {}[{}] {}", selected ? ">" : "", i, options[i].text);
    }
    if (options.empty()) text += " (empty)";
    if (!dropdown.IsInteractable()) text += " (locked)";
    return text;
}

std::string DiagnosisText(const DiagnosisManager& diagnosis) {
    if (Shown(diagnosis.successPanel.get())) {
        return fmt::format("success: {} | {} | {} | {}", Text(diagnosis.biasCalibText),
                           Text(diagnosis.timeDelayCalibText), Text(diagnosis.bandwidthText),
                           Text(diagnosis.meanCoherenceText));
    }
    if (Shown(diagnosis.failedPanel.get())) {
        return "failed: " + Text(diagnosis.failedText);
    }
    if (diagnosis.IsDiagnosing()) {
        std::string text = "running " + Text(diagnosis.progressText);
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
    const Group groups[] = {
        {"L arm", EnergyBarManager::LEFT_ARM_START, EnergyBarManager::LEFT_ARM_COUNT},
        {"R arm", EnergyBarManager::RIGHT_ARM_START, EnergyBarManager::RIGHT_ARM_COUNT},
        {"L hand", EnergyBarManager::LEFT_HAND_START, EnergyBarManager::LEFT_HAND_COUNT},
        {"R hand", EnergyBarManager::RIGHT_HAND_START, EnergyBarManager::RIGHT_HAND_COUNT},
    };
    std::string text;
    for (const Group& group : groups) {
        if (!text.empty()) text += "\n            ";
        text += fmt::format("{:<6}", group.name);
        for (int i = group.start; i < group.start + group.count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            if (index >= bars.energyBars.size() || !bars.energyBars[index]) {
                text += " -";
                continue;
            }
            text += fmt::format(" {:.2f}", bars.energyBars[index]->currentValue);
        }
    }
    return text + "  (A)";
}

std::string VideoText(const WebRTCCamerView& view) {
    const engine::Renderer* quad = view.videoRenderer.get();
    std::uint64_t frames = 0;
    if (view.peerConnection && !view.peerConnection->tracks().empty()) {
        frames = view.peerConnection->tracks().front()->framesShown();
    }
    std::shared_ptr<engine::Texture> texture;
    if (quad != nullptr && quad->sharedMaterial()) texture = quad->sharedMaterial()->mainTexture();
    if (!texture) {
        return view.isWebRTCInitialized ? "connecting to the robot's camera"
                                        : "waiting for a camera announcement";
    }
    return fmt::format("{}x{}, {} frames shown", texture->width(), texture->height(), frames);
}

// Finds the index of an entry given as its number or its exact text.
std::optional<int> EntryIndex(const engine::Dropdown& dropdown, std::string_view entry) {
    const auto& options = dropdown.options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].text == entry) return static_cast<int>(i);
    }
    int index = -1;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), index);
    if (error == std::errc{} && end == entry.data() + entry.size() && index >= 0 &&
        static_cast<std::size_t>(index) < options.size()) {
        return index;
    }
    return std::nullopt;
}

}  // namespace

std::string OperatorConsole::HelpText() {
    return "Console commands (names are the widgets' object names shown by `show`, any case):\n"
           "  show                    the panels as they stand (also an empty line)\n"
           "  select DROPDOWN ENTRY   choose an entry by its number or its text\n"
           "  press BUTTON            press a button\n"
           "  type INPUT TEXT         type TEXT into an input and end the edit\n"
           "  toggle TOGGLE           flip a toggle\n"
           "  help                    this text\n"
           "  quit                    leave (settings are saved, the link is closed)\n";
}

template <class T>
T* OperatorConsole::FindWidget(std::string_view name, std::string& why) const {
    bool hidden = false;
    for (engine::SceneObject* object : world_->AllObjects()) {
        if (!SameName(object->name(), name)) continue;
        T* widget = object->GetComponent<T>();
        if (widget == nullptr) continue;
        if (!object->activeInHierarchy()) {
            hidden = true;
            continue;
        }
        return widget;
    }
    why = hidden ? fmt::format("{} is hidden right now", name)
                 : fmt::format("no such widget: {} (see `show`)", name);
    return nullptr;
}

OperatorConsole::Outcome OperatorConsole::Execute(std::string_view line) {
    const auto [command, rest] = Split(line);
    Outcome outcome;
    if (command.empty() || SameName(command, "show")) {
        outcome.show = true;
        return outcome;
    }
    if (SameName(command, "help")) {
        outcome.message = HelpText();
        return outcome;
    }
    if (SameName(command, "quit") || SameName(command, "exit")) {
        outcome.quit = true;
        return outcome;
    }
    auto fail = [&outcome](std::string why) {
        outcome.ok = false;
        outcome.message = std::move(why);
        return outcome;
    };
    const bool known = SameName(command, "press") || SameName(command, "select") ||
                       SameName(command, "type") || SameName(command, "toggle");
    if (!known) return fail(fmt::format("unknown command {} (see help)", command));
    const auto [name, argument] = Split(rest);
    if (name.empty()) return fail(fmt::format("{} needs a widget name (see help)", command));
    std::string why;
    if (SameName(command, "press")) {
        auto* button = FindWidget<engine::Button>(name, why);
        if (button == nullptr) return fail(why);
        if (!button->IsInteractable()) return fail(fmt::format("{} is disabled", name));
        button->Click();
        outcome.message = fmt::format("pressed {}", button->gameObject().name());
    } else if (SameName(command, "select")) {
        auto* dropdown = FindWidget<engine::Dropdown>(name, why);
        if (dropdown == nullptr) return fail(why);
        if (!dropdown->IsInteractable()) return fail(fmt::format("{} is locked", name));
        const auto index = EntryIndex(*dropdown, argument);
        if (!index) return fail(fmt::format("{} has no entry {}", name, argument));
        dropdown->Pick(*index);
        outcome.message = fmt::format("selected {} in {}", dropdown->options()[*index].text,
                                      dropdown->gameObject().name());
    } else if (SameName(command, "type")) {
        auto* input = FindWidget<engine::TextInput>(name, why);
        if (input == nullptr) return fail(why);
        if (!input->IsInteractable()) return fail(fmt::format("{} is disabled", name));
        input->Type(std::string(argument));
        input->Submit();
        outcome.message = fmt::format("{} reads \"{}\"", input->gameObject().name(), input->text());
    } else if (SameName(command, "toggle")) {
        auto* toggle = FindWidget<engine::Toggle>(name, why);
        if (toggle == nullptr) return fail(why);
        if (!toggle->IsInteractable()) return fail(fmt::format("{} is disabled", name));
        toggle->Press();
        outcome.message =
            fmt::format("{} is {}", toggle->gameObject().name(), toggle->isOn() ? "on" : "off");
    }
    return outcome;
}

std::string OperatorConsole::View() const {
    std::vector<std::string> lines;
    auto add = [&lines](std::string_view caption, const std::string& text) {
        lines.push_back(fmt::format("{:<12}{}", caption, text));
    };
    const engine::Scene* scene = world_->activeScene();
    lines.push_back(fmt::format("== {} ==", scene ? scene->name() : "(no scene)"));

    if (auto* server = world_->FindObjectOfType<UIRobotServer>()) {
        if (server->robotListDropdown) add("Robots", DropdownText(*server->robotListDropdown));
        std::string state = server->IsConnected()
                                ? (server->IsTeleporting() ? "teleoperating" : "connected")
                                : "disconnected";
        if (auto robot = server->GetCurrentRobotInfo()) {
            state += fmt::format(" ({} at {})", robot->robot_name, robot->robot_ip);
        }
        add("Link", state);
    }
    if (auto* ping = world_->FindObjectOfType<PingColorMonitor>(true)) {
        add("Ping", ping->gameObject().activeInHierarchy() ? Text(ping->pingText) : "hidden");
    }
    if (auto* panel = world_->FindObjectOfType<UIFunctionSetting>()) {
        std::string mode = panel->currentControlMode();
        if (!panel->targetControlMode().empty()) {
            mode += " (switching to " + panel->targetControlMode() + ")";
        }
        if (panel->SwitchMode) mode += ", button \"" + Caption(*panel->SwitchMode) + "\"";
        add("Mode", mode);
    }
    if (auto* diagnosis = world_->FindObjectOfType<DiagnosisManager>(true)) {
        add("Diagnosis", DiagnosisText(*diagnosis));
    }
    if (auto* weights = world_->FindObjectOfType<WeightSetting>()) {
        if (weights->DropdownConfig) add("Items", DropdownText(*weights->DropdownConfig));
        std::string inputs;
        for (const auto& input : {weights->WeightInput, weights->ForceXInput, weights->ForceYInput,
                                  weights->ForceZInput}) {
            if (input) inputs += fmt::format("{}={} ", input->gameObject().name(), input->text());
        }
        add("Inputs", inputs);
    }
    if (auto* bars = world_->FindObjectOfType<EnergyBarManager>(true)) {
        add("Bars", BarsText(*bars));
    }
    if (auto* loading = world_->FindObjectOfType<CubeLoading>(true)) {
        add("Loading", loading->IsVisible() ? "\"" + Text(loading->loadingText) + "\"" : "hidden");
    }
    if (auto* view = world_->FindObjectOfType<WebRTCCamerView>()) add("Video", VideoText(*view));

    std::string buttons;
    for (engine::Button* button : world_->FindObjectsOfType<engine::Button>()) {
        if (!buttons.empty()) buttons += "\n            ";
        buttons += ButtonText(*button);
    }
    add("Buttons", buttons.empty() ? "(none)" : buttons);
    for (engine::Toggle* toggle : world_->FindObjectsOfType<engine::Toggle>()) {
        add("Toggle",
            fmt::format("{} {}", toggle->gameObject().name(), toggle->isOn() ? "on" : "off"));
    }
    std::string view;
    for (const auto& line : lines) view += line + "\n";
    return view;
}

}  // namespace teleop::host
