/*
 * Builds a small, complete stepping game in a test world, so that tests can drive it as an
 * operator or a tracked foot would. The constructor wires panel, manager, pads and foot inside one
 * scene build, binds the buttons, then runs a frame so that the game is set up when a test begins.
 * Tests act by clicking panel buttons, moving the foot or handing ankle values to the manager, and
 * read results back from the pads, the panel and the names of live objects. The raw pointers
 * belong to the world and are valid only while their objects live.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/media/audio_clip.hpp"
#include "engine/media/audio_source.hpp"
#include "engine/media/particle_system.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "link/body_tracker_joint.hpp"
#include "player_pref_manager_fixture.hpp"
#include "shell/stepping_game/dance_pad_hole.hpp"
#include "shell/stepping_game/dance_pad_ui_manager.hpp"
#include "shell/stepping_game/dance_pads_manager.hpp"
#include "shell/stepping_game/little_mole_controller.hpp"

namespace teleop {

// The mini game as the full-body scene holds it: the manager with `holeCount` pads
// (trigger box, own material, a mole) 2 m apart as its children, the panel with its
// four buttons bound to the manager, effect and sound templates, and one tracked foot
// parked far above the pads. Settings live in a temp store.
struct DanceGameFixture {
    static constexpr const char* kEffectName = "StepEffect";
    static constexpr const char* kSoundName = "ScoreSound";

    // With takeHolesFromChildren true, the manager's dancePadHoles list is left empty and the pads
    // are reachable only as its child objects. With false the same pads are also entered in that
    // list, in index order.
    explicit DanceGameFixture(int holeCount = 1, bool takeHolesFromChildren = true) {
        // A build holds back the life-cycle calls of what it adds. The manager is added before its
        // pads, so without the build it could start with neither pads nor panel in place.
        world->Build([&] {
            engine::SceneObject& ui = world->CreateObject("DancePadUI");
            panel = &ui.AddComponent<DancePadUIManager>();
            panel->GameStart =
                &world->CreateObject("GameStart", &ui).AddComponent<engine::Button>();
            panel->GamePause =
                &world->CreateObject("GamePause", &ui).AddComponent<engine::Button>();
            panel->GameContinue =
                &world->CreateObject("GameContinue", &ui).AddComponent<engine::Button>();
            panel->GameStop = &world->CreateObject("GameStop", &ui).AddComponent<engine::Button>();
            panel->m_TextScore =
                &world->CreateObject("Score", &ui).AddComponent<engine::Label>("0");

            managerObject = &world->CreateObject("DancePads");
            manager = &managerObject->AddComponent<DancePadsManager>();
            manager->DancePadUI = panel;
            for (int i = 0; i < holeCount; ++i) {
                engine::SceneObject& pad =
                    world->CreateObject("Hole" + std::to_string(i), managerObject);
                pad.transform().setPosition({2.0f * static_cast<float>(i), 0.0f, 0.0f});
                auto& box = pad.AddComponent<engine::BoxCollider>();
                box.isTrigger = true;
                // Pads are 0.5 m wide with centres 2 m apart, which leaves gaps of 1.5 m. The 0.1
                // m foot box can therefore overlap one pad at most.
                box.size = {0.5f, 0.1f, 0.5f};
                pad.AddComponent<engine::MeshRenderer>().setSharedMaterial(
                    std::make_shared<engine::Material>(nullptr));
                auto& hole = pad.AddComponent<DancePadHole>();
                hole.stepOnEffect = EffectTemplate();
                hole.scoreSFX = SoundTemplate();
                engine::SceneObject& mole = world->CreateObject("Mole", &pad);
                moles.push_back(&mole.AddComponent<LittleMoleController>());
                holes.push_back(&hole);
            }
            if (!takeHolesFromChildren) {
                for (DancePadHole* hole : holes) manager->dancePadHoles.emplace_back(hole);
            }
            manager->StepOnEffect = EffectTemplate();

            engine::SceneObject& footObject = world->CreateObject("LeftFootBone");
            footObject.transform().setPosition(kAway);
            footObject.AddComponent<engine::BoxCollider>().size = glm::vec3(0.1f);
            foot = &footObject.AddComponent<BodyTrackerJoint>();
            foot->bodyTrackerRole = TrackerJointRole::LeftFoot;
            foot->TrackingData.action = 900;
        });
        // The listeners capture this, which stays valid because the fixture cannot be copied or
        // moved: its settings member deletes copying.
        panel->GameStart->onClick.AddListener([this] { manager->OnStartDancePadGame(); });
        panel->GamePause->onClick.AddListener([this] { manager->OnPauseDancePadGame(); });
        panel->GameContinue->onClick.AddListener([this] { manager->OnContinueDancePadGame(); });
        panel->GameStop->onClick.AddListener([this] { manager->OnStopDancePadGame(); });
        world.Frame();  // the manager's set-up
    }

    static engine::Template EffectTemplate() {
        return {kEffectName, [](engine::SceneObject& root) {
                    // Turned off so that creating an instance does not by itself start the
                    // particles; the game has to play them.
                    root.AddComponent<engine::ParticleSystem>().playOnAwake = false;
                }};
    }
    static engine::Template SoundTemplate() {
        return {kSoundName, [](engine::SceneObject& root) {
                    root.AddComponent<engine::AudioSource>().clip =
                        engine::AudioClip::Create("score", 0.5f);
                }};
    }

    int CountObjects(const std::string& name) {
        int count = 0;
        // Each comparison adds 0 or 1. Effects and sounds can be counted through the template
        // names, kEffectName and kSoundName.
        for (engine::SceneObject* object : world->AllObjects()) count += object->name() == name;
        return count;
    }
    int ActiveHoles() const {
        int count = 0;
        for (DancePadHole* hole : holes) count += hole->IsActive();
        return count;
    }
    // Which of Start, Pause, Continue, Stop the operator can press.
    std::vector<bool> Enabled() const {
        return {panel->GameStart->interactable(), panel->GamePause->interactable(),
                panel->GameContinue->interactable(), panel->GameStop->interactable()};
    }
    // Puts the foot at the pad's centre, for example (2, 0, 0) for hole 1. The index is not
    // checked and must lie in 0 to holeCount - 1. No frame is run here, so the caller advances the
    // world.
    void StepFootOn(int hole) {
        foot->transform().setPosition(
            holes[static_cast<std::size_t>(hole)]->transform().position());
    }
    void LiftFoot() { foot->transform().setPosition(kAway); }
    // Calls the manager's detection directly with the two ankle values, without moving the foot;
    // the remaining arguments are empty or zero.
    void SetAnkles(int left, int right) {
        manager->DancePadHoleStepOnDetection({}, {}, left, right, 0, 0);
    }
    std::string ScoreText() const { return panel->m_TextScore->text(); }

    // Ten metres above pads whose boxes reach only 0.05 m up, so a foot parked here touches none
    // of them.
    static constexpr glm::vec3 kAway{0.0f, 10.0f, 0.0f};

    PlayerPrefStoreFixture settings;  // before the world: Instance() reads it
    engine::TestWorld world;
    engine::SceneObject* managerObject = nullptr;
    DancePadsManager* manager = nullptr;
    DancePadUIManager* panel = nullptr;
    // Filled in creation order, so holes[i] and moles[i] belong to the same pad.
    std::vector<DancePadHole*> holes;
    std::vector<LittleMoleController*> moles;
    BodyTrackerJoint* foot = nullptr;
};

}  // namespace teleop
