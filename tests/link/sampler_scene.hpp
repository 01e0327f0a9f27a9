/*
 * Builds a world in which a BodyTrackerSampler runs on scripted tracking data. The constructor
 * installs the fake service, fills the sampler's fields while the avatar is hidden, lets the test
 * change them through configure, and only then activates the avatar and runs the first frame.
 * Tests then set joints or calibration on tracking and call Frame to have the sampler read them.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/math/math.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "engine/xr/services.hpp"
#include "engine/xr/sim/fake_body_tracking.hpp"
#include "link/body_tracker_sampler.hpp"

namespace teleop::test {

// The full-body avatar as the scene sets it up: 24 bones (independent objects, so
// tests can place the toes freely), a parent for the preview cubes, a cube template
// with a renderer, and a scriptable body-tracking service.
struct SamplerScene {
    struct Options {
        bool calibrated = true;
        bool runFirstFrame = true;
        // Runs after the fields are set, before the avatar is activated.
        std::function<void(SamplerScene&)> configure;
    };

    SamplerScene() : SamplerScene(Options{}) {}
    explicit SamplerScene(Options options)
        : tracking(std::make_shared<engine::xr::sim::FakeBodyTracking>()) {
        world.emplace();
        engine::xr::Services::Install(tracking);
        tracking->SetCalibrationState(options.calibrated ? 1 : 0);
        // An arbitrary but recognisable time: the frame test looks for it among the times at which
        // poses were read.
        tracking->SetPredictedDisplayTime(12.5);
        cubeMaterial = std::make_shared<engine::Material>(engine::Shader::Find("Lit"));
        cubeMaterial->setColor(engine::Color::gray);

        previewParent = &(*world)->CreateObject("BonesParent");
        for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
            bones.push_back(&(*world)->CreateObject("Bone" + std::to_string(i)));
        }
        avatar = &(*world)->CreateObject("Avatar");
        // Must come before AddComponent, so that the sampler does not start with an empty bone
        // list.
        avatar->SetActive(false);
        sampler = &avatar->AddComponent<BodyTrackerSampler>();
        for (std::size_t i = 0; i < kTrackerJointCount; ++i) {
            sampler->BonesList[i] = &bones[i]->transform();
        }
        sampler->bonesParent = &previewParent->transform();
        // A local copy lets the template own a share of the material instead of capturing the
        // scene.
        auto material = cubeMaterial;
        sampler->BodyBonePrefab = engine::Template{
            "BoneCube", [material](engine::SceneObject& root) {
                root.AddComponent<engine::MeshRenderer>().setSharedMaterial(material);
            }};
        // The last chance to change bones or fields before the sampler sees them.
        if (options.configure) options.configure(*this);
        avatar->SetActive(true);
        if (options.runFirstFrame) Frame();
    }
    ~SamplerScene() {
        // The world goes first, so that components are destroyed while the tracking service is
        // still installed. This is why world is an optional: a plain member would outlive the
        // destructor body and thus the Reset.
        world.reset();
        engine::xr::Services::Reset();
    }

    void Frame(double dt = engine::TestWorld::kDefaultDt) { world->Frame(dt); }
    engine::World& World() { return world->world(); }

    // Record k at local position (0.1 k, 0.2, 0.3) with a small turn about y.
    static TrackerJointArray SampleJoints(double shift = 0.0) {
        TrackerJointArray joints{};
        for (std::size_t k = 0; k < joints.size(); ++k) {
            // The y angle differs per record, 25 for record 5, so a bone driven by the wrong
            // record shows.
            const glm::quat q = engine::Euler(10.0f, 20.0f + static_cast<float>(k), 30.0f);
            joints[k].role = static_cast<TrackerJointRole>(k);
            joints[k].localPose = {static_cast<std::int64_t>(k),
                                   0.1 * static_cast<double>(k) + shift,
                                   0.2,
                                   0.3,
                                   q.x,
                                   q.y,
                                   q.z,
                                   q.w};
        }
        return joints;
    }

    std::optional<engine::TestWorld> world;
    std::shared_ptr<engine::xr::sim::FakeBodyTracking> tracking;
    std::shared_ptr<engine::Material> cubeMaterial;
    engine::SceneObject* previewParent = nullptr;
    std::vector<engine::SceneObject*> bones;
    engine::SceneObject* avatar = nullptr;
    BodyTrackerSampler* sampler = nullptr;
};

}  // namespace teleop::test
