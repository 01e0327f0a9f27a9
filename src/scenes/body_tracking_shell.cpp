/*
 * Assembles the scene's objects in code and wires their components together through pointers,
 * leaving behaviour to the components themselves. BuildBodyTrackingShell runs the helpers in
 * dependency order, because later steps take the references that earlier ones return: the player
 * goes into the display settings, the front mirror camera into the recorder, and the start menu,
 * mini game and recorder panel into the scene controller, which is created last. The world holds
 * what is created here, so returned references are good while those objects exist. Effects and
 * sounds are handed over as templates, whose builder functions run later, for each copy.
 */
#include "scenes/body_tracking_shell.hpp"

#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/media/audio_clip.hpp"
#include "engine/media/audio_source.hpp"
#include "engine/media/particle_system.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/raw_image.hpp"
#include "engine/ui/slider.hpp"
#include "engine/ui/toggle.hpp"
#include "scenes/scene_parts.hpp"
#include "shell/audio/audio_manager.hpp"
#include "shell/body_tracking_manager.hpp"
#include "shell/cameras/camera_manager.hpp"
#include "shell/cameras/camera_recorder.hpp"
#include "shell/cameras/ui_recorder.hpp"
#include "shell/common/auto_destroy.hpp"
#include "shell/common/snap_follow.hpp"
#include "shell/panels/player.hpp"
#include "shell/settings/ui_audio_setting.hpp"
#include "shell/settings/ui_body_tracker_setting.hpp"
#include "shell/settings/ui_display_setting.hpp"
#include "shell/startup/ui_startup.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pad_ui_manager.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "shell/stepping_game/little_mole_controller.hpp"

namespace teleop::scenes {
namespace {

using engine::SceneObject;

// Body-tracking modes in the service's index order.
const std::vector<std::string> kModeOptions = {"全身(低)", "全身(高)"};
// Both height sliders, in the start menu and in the tracker settings, take this range, so a height
// chosen in one fits the other. With whole numbers on, that gives 151 possible values.
constexpr float kMinHeightCm = 100.0f;
constexpr float kMaxHeightCm = 250.0f;

// A short burst that removes itself; the step effects are never destroyed by their spawner.
engine::Template StepEffect(const std::string& name, engine::Color color) {
    // The builder runs after this function has returned, so it holds the colour by value; a
    // reference to the parameter would dangle.
    return engine::Template{
        name, [color](SceneObject& root) {
            engine::World& world = root.world();
            auto& burst = world.CreateObject("Burst", &root);
            auto& particles = burst.AddComponent<engine::ParticleSystem>();
            particles.looping = false;
            // Emission at 40 per second for 0.3 s gives about 12 particles on top of the burst of
            // 12, so roughly 24 per step.
            particles.duration = 0.3f;
            particles.startLifetime = 1.0f;
            particles.emissionRate = 40.0f;
            particles.burstCount = 12;
            auto material = std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Color"));
            material->setColor(color);
            burst.AddComponent<engine::MeshRenderer>().setSharedMaterial(material);
            // The last particles appear at 0.3 s and live 1.0 s, so they are gone by 1.3 s;
            // removal at 1.6 s leaves 0.3 s to spare. Raise this value if either of those times
            // grows.
            root.AddComponent<AutoDestroy>().duration = 1.6f;
        }};
}

// A sound template. The audio manager releases the copies it plays itself; the pads
// never remove theirs, so their template removes each copy when its clip ends.
engine::Template SoundTemplate(const std::string& name, float seconds,
                               bool removeAfterClip = false) {
    // Everything is captured by copy: name refers to the caller's string, here a temporary made
    // from a literal, which is gone by the time the builder runs.
    return engine::Template{name, [name, seconds, removeAfterClip](SceneObject& root) {
                                auto& source = root.AddComponent<engine::AudioSource>();
                                source.clip = engine::AudioClip::Create(name, seconds);
                                if (removeAfterClip) source.DestroyWhenFinished(root);
                            }};
}

UIStartup& BuildStartMenu(engine::World& world) {
    SceneObject& menu = world.CreateObject("StartMenu");
    menu.transform().setPosition({0.0f, 1.4f, 1.2f});
    AddLabel(world, "Title", &menu, "请先校准追踪器");
    // Widgets first: the menu attaches to them when it wakes.
    auto& mode = AddDropdown(world, "DropdownMode", &menu, kModeOptions);
    auto& height = AddSlider(world, "SliderHeight", &menu, kMinHeightCm, kMaxHeightCm, true);
    auto& heightText = AddLabel(world, "TextHeightValue", &menu, "");
    auto& rayHint = AddLabel(world, "TextRayHint", &menu, "按住握把键显示射线");
    auto& continueButton = *AddButton(world, "BtnContinue", &menu, "继续").button;
    auto& calibrate = *AddButton(world, "BtnCalibrate", &menu, "校准").button;

    auto& startup = menu.AddComponent<UIStartup>();
    startup.startMenu = &menu;
    startup.btnContinue = &continueButton;
    startup.dropdownMode = &mode;
    startup.sliderHeight = &height;
    startup.textHeightValue = &heightText;
    startup.textRayHint = &rayHint;
    // The listener lives on the button, so it holds a Ref and looks the panel up on each click:
    // once the panel is gone, get() gives null and the click does nothing. A plain reference
    // captured here could dangle.
    const engine::Ref<UIStartup> menuRef(&startup);
    // UIStartup gets no pointer to the calibrate button, so its click is connected here, while the
    // continue button is handed over as a field.
    calibrate.onClick.AddListener([menuRef] {
        if (UIStartup* panel = menuRef.get()) panel->OnDemoStart();
    });
    return startup;
}

// The three panels hang under gameCanvas, so their positions are offsets from it: with the canvas
// at (0, 1.2, 1.0), the tracker panel at x -0.4 lands at (-0.4, 1.2, 1.0) and the display panel at
// (0.4, 1.2, 1.0). The audio panel is given no offset.
void BuildSettingsPanels(engine::World& world, SceneObject& gameCanvas, Player& player) {
    SceneObject& tracker = world.CreateObject("BodyTrackerSetting", &gameCanvas);
    auto& trackerPanel = tracker.AddComponent<UIBodyTrackerSetting>();
    trackerPanel.btnCalibration = AddButton(world, "BtnCalibration", &tracker, "重新校准").button;
    trackerPanel.dropdownMode = &AddDropdown(world, "DropdownMode", &tracker, kModeOptions);
    trackerPanel.sliderSensitivity =
        &AddSlider(world, "SliderSensitivity", &tracker, 0.1f, 1.0f, false);
    trackerPanel.textSensitivityValue = &AddLabel(world, "TextSensitivityValue", &tracker, "");
    trackerPanel.sliderHeight =
        &AddSlider(world, "SliderHeight", &tracker, kMinHeightCm, kMaxHeightCm, true);
    trackerPanel.textHeightValue = &AddLabel(world, "TextHeightValue", &tracker, "");
    tracker.transform().setLocalPosition({-0.4f, 0.0f, 0.0f});

    SceneObject& display = world.CreateObject("DisplaySetting", &gameCanvas);
    auto& displayPanel = display.AddComponent<UIDisplaySetting>();
    displayPanel.btnAlignGround = AddButton(world, "BtnAlignGround", &display, "地面对齐").button;
    displayPanel.dropdownSteppingEffect =
        &AddDropdown(world, "DropdownSteppingEffect", &display,
                     {"无", "落脚事件", "脚跟和脚尖", "脚跟", "脚尖"});
    displayPanel.dropdownMirror =
        &AddDropdown(world, "DropdownMirror", &display,
                     {"自动", "固定前方", "固定后方", "跟随前方", "跟随后方"});
    displayPanel.dropdownInterationRay =
        &AddDropdown(world, "DropdownInterationRay", &display, {"按住握把显示", "始终显示"});
    displayPanel.player = &player;

    SceneObject& audio = world.CreateObject("AudioSetting", &gameCanvas);
    auto& toggle = audio.AddComponent<engine::Toggle>();
    // Set before UIAudioSetting is added and without raising the change event, so the toggle
    // starts checked and no listener reacts to the set-up.
    toggle.SetIsOnWithoutNotify(true);
    audio.AddComponent<UIAudioSetting>().toggleMusic = &toggle;
    display.transform().setLocalPosition({0.4f, 0.0f, 0.0f});
}

AudioManager& BuildAudio(engine::World& world) {
    SceneObject& object = world.CreateObject("AudioManager");
    SceneObject& musicObject = world.CreateObject("BackgroundMusic", &object);
    auto& music = musicObject.AddComponent<engine::AudioSource>();
    music.clip = engine::AudioClip::Create("BackgroundMusic", 120.0f);
    SceneObject& pool = world.CreateObject("EffectPool", &object);
    auto& audio = object.AddComponent<AudioManager>();
    audio.backgroundMusic = &music;
    // Keeps the default of no self-removal: the audio manager releases these copies, and one that
    // also destroyed itself would vanish while the manager still held it.
    audio.vfxTemplate = SoundTemplate("PooledEffect", 0.5f);
    audio.vfxTemplateParent = &pool.transform();
    return audio;
}

// Returns the front camera, the one the recorder names.
engine::Camera& BuildMirror(engine::World& world) {
    SceneObject& object = world.CreateObject("CameraManager");
    auto camera = [&](const char* name, glm::vec3 offset) {
        SceneObject& cameraObject = world.CreateObject(name, &object);
        cameraObject.AddComponent<engine::Camera>();
        auto& follow = cameraObject.AddComponent<SnapFollow>();
        follow.m_TargetOffset = offset;
        return &cameraObject;
    };
    auto& manager = object.AddComponent<CameraManager>();
    // The two cameras differ in their follow offset, +2 and -2 units along z. What they follow is
    // not set here. frontCamera must be assigned before the return statement reads it back.
    manager.frontCamera = camera("FrontCamera", {0.0f, 0.0f, 2.0f});
    manager.backCamera = camera("BackCamera", {0.0f, 0.0f, -2.0f});
    SceneObject& screen = world.CreateObject("MirrorScreen", &object);
    screen.transform().setPosition({0.0f, 1.5f, 2.5f});
    manager.screen = &screen.AddComponent<engine::RawImage>();
    // The dereference holds because the helper above adds a Camera to each object it makes.
    return *manager.frontCamera->GetComponent<engine::Camera>();
}

// The recorder panel is the object the scene controller hides at creation. The
// recorder stands apart, since the panel switches its object with the recording; it
// starts inactive, so it takes the mirror camera rather than looking for one.
SceneObject& BuildRecorderPanel(engine::World& world, engine::Camera& mirrorCamera) {
    SceneObject& panel = world.CreateObject("RecorderUI");
    panel.transform().setPosition({-0.6f, 1.2f, 1.0f});
    auto& toggle = world.CreateObject("ToggleAutoRecording", &panel).AddComponent<engine::Toggle>();
    AddLabel(world, "ToggleAutoRecordingText", &toggle.gameObject(), "自动录制");
    // The button's caption is the status label: it names what the button does next.
    const LabelledButton record = AddButton(world, "BtnRecording", &panel, UIRecorder::kStartText);

    SceneObject& recorderObject = world.CreateObject("CameraRecorder");
    // Switched off before the component is added, so the recorder is never on an active object
    // while targetCamera is still unset.
    recorderObject.SetActive(false);
    auto& recorder = recorderObject.AddComponent<CameraRecorder>();
    recorder.targetCamera = &mirrorCamera;

    auto& ui = panel.AddComponent<UIRecorder>();
    ui.toggleAutoRecording = &toggle;
    ui.btnRecording = record.button;
    ui.textStatus = record.label;
    ui.cameraRecorder = &recorder;
    return panel;
}

DancePadsManager& BuildMiniGame(engine::World& world) {
    SceneObject& object = world.CreateObject("DancePads");
    object.transform().setPosition({0.0f, 0.0f, 0.6f});
    auto& game = object.AddComponent<DancePadsManager>();
    game.StepOnEffect = StepEffect("DancePadStepOnEffect", engine::Color{1.0f, 0.8f, 0.2f, 1.0f});

    SceneObject& ui = world.CreateObject("DancePadUI", &object);
    auto& buttons = ui.AddComponent<DancePadUIManager>();
    buttons.GameStart = AddButton(world, "GameStart", &ui, "开始").button;
    buttons.GamePause = AddButton(world, "GamePause", &ui, "暂停").button;
    buttons.GameContinue = AddButton(world, "GameContinue", &ui, "继续").button;
    buttons.GameStop = AddButton(world, "GameStop", &ui, "停止").button;
    buttons.m_TextScore = &AddLabel(world, "TextScore", &ui, "0");
    const engine::Ref<DancePadsManager> gameRef(&game);
    // gameRef is captured by reference here but by value in the inner listener, which is the copy
    // that outlives this function. The operation is a member pointer, so one helper serves all
    // four buttons, and a click after the game is gone does nothing.
    auto bind = [&gameRef](engine::Button* button, void (DancePadsManager::*operation)()) {
        button->onClick.AddListener([gameRef, operation] {
            if (DancePadsManager* manager = gameRef.get()) (manager->*operation)();
        });
    };
    bind(buttons.GameStart.get(), &DancePadsManager::OnStartDancePadGame);
    bind(buttons.GamePause.get(), &DancePadsManager::OnPauseDancePadGame);
    bind(buttons.GameContinue.get(), &DancePadsManager::OnContinueDancePadGame);
    bind(buttons.GameStop.get(), &DancePadsManager::OnStopDancePadGame);
    game.DancePadUI = &buttons;

    struct Pad {
        const char* name;
        DancePadHole::DirectionType direction;
        glm::vec3 position;
    };
    // Offsets from the game object at z 0.6: the up pad lands at z 0.95 and the down pad at 0.25.
    // Neighbours leave a gap: with a width of 0.3 the left pad spans x -0.5 to -0.2, the up pad
    // -0.15 to 0.15.
    const Pad pads[] = {{"PadLeft", DancePadHole::DirectionType::Left, {-0.35f, 0.0f, 0.0f}},
                        {"PadUp", DancePadHole::DirectionType::Up, {0.0f, 0.0f, 0.35f}},
                        {"PadRight", DancePadHole::DirectionType::Right, {0.35f, 0.0f, 0.0f}},
                        {"PadDown", DancePadHole::DirectionType::Down, {0.0f, 0.0f, -0.35f}}};
    for (const Pad& pad : pads) {
        SceneObject& holeObject = world.CreateObject(pad.name, &object);
        holeObject.transform().setLocalPosition(pad.position);
        auto& collider = holeObject.AddComponent<engine::BoxCollider>();
        // A trigger reports contact without pushing back, so feet pass through the pad.
        collider.isTrigger = true;
        collider.size = {0.3f, 0.1f, 0.3f};
        // Each pad gets its own material, so a colour change on one pad does not reach the others.
        holeObject.AddComponent<engine::MeshRenderer>().setSharedMaterial(
            std::make_shared<engine::Material>(engine::Shader::Find("Lit")));
        SceneObject& mole = world.CreateObject("LittleMole", &holeObject);
        mole.transform().setLocalScale(glm::vec3(0.01f));
        auto& hole = holeObject.AddComponent<DancePadHole>();
        hole.direction = pad.direction;
        hole.m_LittleMole = &mole.AddComponent<LittleMoleController>();
        hole.stepOnEffect = StepEffect("HoleStepOnEffect", engine::Color{0.2f, 1.0f, 0.4f, 1.0f});
        hole.scoreSFX = SoundTemplate("ScoreSFX", 0.4f, true);
        // The holes are appended in table order: left, up, right, down.
        game.dancePadHoles.emplace_back(&hole);
    }
    return game;
}

}  // namespace

void BuildBodyTrackingShell(engine::World& world, SceneObject& origin, SceneObject& avatar) {
    UIStartup& startup = BuildStartMenu(world);
    Player& player = BuildPlayer(world, &origin);
    SceneObject& gameCanvas = world.CreateObject("GameCanvas");
    gameCanvas.transform().setPosition({0.0f, 1.2f, 1.0f});
    BuildSettingsPanels(world, gameCanvas, player);
    BuildAudio(world);
    engine::Camera& mirrorCamera = BuildMirror(world);
    DancePadsManager& game = BuildMiniGame(world);
    SceneObject& recorder = BuildRecorderPanel(world, mirrorCamera);

    // The fields are filled after the component is added, so its constructor cannot rely on them.
    auto& manager = world.CreateObject("BodyTrackingManager").AddComponent<BodyTrackingManager>();
    manager.startCanvas = &startup;
    manager.DancePadManager = &game;
    manager.RecorderUI = &recorder;
    manager.gameCanvas = &gameCanvas;
    manager.XROrigin = &origin;
    manager.Avatar = &avatar;
    // Heels are red, toes blue, and the pair named by foot alone is white. The two variants in
    // each pair look the same and differ only in template name, so a colour change belongs in
    // both.
    manager.stepOnLeftHeelEffect = StepEffect("StepOnLeftHeelEffect", {1.0f, 0.3f, 0.3f, 1.0f});
    manager.stepOnHeelEffect = StepEffect("StepOnHeelEffect", {1.0f, 0.3f, 0.3f, 1.0f});
    manager.stepOnLeftToeEffect = StepEffect("StepOnLeftToeEffect", {0.3f, 0.3f, 1.0f, 1.0f});
    manager.stepOnToeEffect = StepEffect("StepOnToeEffect", {0.3f, 0.3f, 1.0f, 1.0f});
    manager.stepOnLeftEffect = StepEffect("StepOnLeftEffect", {1.0f, 1.0f, 1.0f, 1.0f});
    manager.stepOnRightEffect = StepEffect("StepOnRightEffect", {1.0f, 1.0f, 1.0f, 1.0f});
    // Leaving out self-removal rests on the audio manager playing these two sounds; copies spawned
    // any other way would stay in the scene after the clip ends.
    manager.stepOnHeelSFX = SoundTemplate("StepOnHeelSFX", 0.3f);
    manager.stepOnToeSFX = SoundTemplate("StepOnToeSFX", 0.3f);
}

}  // namespace teleop::scenes
