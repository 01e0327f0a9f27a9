/*
 * Checks BodyTrackerSampler from creation through single frames to its helper functions, with
 * SamplerScene supplying the avatar and the tracking data. The creation test changes the bones
 * before activation, while the frame tests set joints, run one frame and compare bones, preview
 * cubes, stored records and touch values. Others cover the extended record list, the foot colours
 * and starting the high-frequency sender. Joint indices are used directly: 7 and 8 are the left
 * and right ankle, 10 and 11 the matching toes.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/io/log.hpp"
#include "engine/render/renderer.hpp"
#include "link/body_tracker_joint.hpp"
#include "link/high_frequency_sampler.hpp"
#include "sampler_scene.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;

// Expects unit quaternions. The dot product is the cosine of half the angle between the two
// rotations, so a tolerance of 1e-5 lets them differ by about half a degree.
void ExpectQuatNear(glm::quat actual, glm::quat expected) {
    // q and -q are the same rotation.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f);
}

TEST(SamplerCreation, BuildsPreviewCubesFootMaterialsAndJoints) {
    LogCapture log;
    const glm::quat turned = engine::Euler(0.0f, 90.0f, 0.0f);
    // All three changes must be made before activation, when the sampler records start rotations
    // and adds cubes and joint components. Bone 2 tests the recorded rotation, bone 3 a joint
    // component that already exists, and index 13 a gap in the list.
    SamplerScene scene({.calibrated = false, .configure = [&turned](SamplerScene& s) {
                            s.bones[2]->transform().setRotation(turned);
                            s.bones[3]->AddComponent<BodyTrackerJoint>().bodyTrackerRole =
                                TrackerJointRole::RightKnee;
                            s.sampler->BonesList[13] = nullptr;
                        }});
    BodyTrackerSampler& sampler = *scene.sampler;

    for (int i = 0; i < static_cast<int>(kTrackerJointCount); ++i) {
        SCOPED_TRACE(i);
        engine::SceneObject* cube = sampler.MainCube(i);
        // An empty slot is skipped as a whole: it gets no cube and no start rotation, and the bone
        // object left out of the list gets no joint component. The indices after it do not shift.
        if (i == 13) {
            EXPECT_EQ(cube, nullptr);
            EXPECT_EQ(sampler._startRotationDic.count(13), 0u);
            continue;
        }
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->transform().parent(), &scene.previewParent->transform());
        EXPECT_FALSE(cube->activeSelf());  // not calibrated before the first frame
        auto* joint = scene.bones[i]->GetComponent<BodyTrackerJoint>();
        ASSERT_NE(joint, nullptr);
        // An existing joint component keeps the role it had.
        EXPECT_EQ(static_cast<int>(joint->bodyTrackerRole), i == 3 ? 5 : i);
    }
    ExpectQuatNear(sampler._startRotationDic.at(2), turned);
    EXPECT_EQ(scene.bones[13]->GetComponent<BodyTrackerJoint>(), nullptr);

    // Each foot cube needs a material of its own, since recolouring one shared with the template
    // would change the other cubes too. The template's material must therefore still be gray
    // afterwards.
    for (int foot : {7, 8, 10, 11}) {
        auto material = sampler.FootMaterial(foot);
        ASSERT_NE(material, nullptr);
        EXPECT_NE(material, scene.cubeMaterial);
        EXPECT_EQ(material->color(), engine::Color::white);
        EXPECT_EQ(sampler.MainCube(foot)->GetComponent<engine::Renderer>()->sharedMaterial(),
                  material);
    }
    EXPECT_EQ(sampler.FootMaterial(9), nullptr);
    EXPECT_EQ(scene.cubeMaterial->color(), engine::Color::gray);
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackerSampler] Created foot material for LeftFootToe (index 10) - "
                        "Color: RGBA(1.000, 1.000, 1.000, 1.000)"));

    // The sender is added before the first frame and does not run yet.
    ASSERT_NE(sampler.highFrequencySampler(), nullptr);
    EXPECT_EQ(&sampler.highFrequencySampler()->gameObject(), scene.avatar);
    EXPECT_FALSE(sampler.highFrequencySampler()->IsRunning());
}

TEST(SamplerFrame, DrivesBonesJointsCubesAndTouchBits) {
    const glm::quat start = engine::Euler(0.0f, 90.0f, 0.0f);
    // Starting uncalibrated keeps the first frame from driving the bones, so the frame under test
    // is the first to apply tracking data.
    SamplerScene scene({.calibrated = false, .configure = [&start](SamplerScene& s) {
                            s.bones[5]->transform().setRotation(start);
                        }});
    TrackerJointArray joints = SamplerScene::SampleJoints();
    // Four different values, so that a mix-up of left and right or of ankle and toe would show in
    // the touch fields.
    joints[7].action = 1;
    joints[8].action = 0;
    joints[10].action = 4;
    joints[11].action = 8;
    scene.tracking->SetJoints(joints);
    scene.tracking->SetCalibrationState(1);
    scene.Frame();
    BodyTrackerSampler& sampler = *scene.sampler;

    ASSERT_TRUE(sampler.isCalibrated());
    // The pose must be read for the predicted display time that the service reports, which the
    // scene set to 12.5.
    EXPECT_EQ(scene.tracking->poseReadTimes().back(), 12.5);
    EXPECT_TRUE(sampler.MainCube(0)->activeSelf());
    EXPECT_EQ(scene.bones[0]->transform().localPosition(), glm::vec3(0.0f, 0.2f, 0.3f));

    const TrackerJointPose& pose = joints[5].localPose;
    // engine::Quat takes x, y, z, w, whereas the glm::quat constructor by default takes w first.
    const glm::quat q =
        engine::Quat(static_cast<float>(pose.rotQx), static_cast<float>(pose.rotQy),
                     static_cast<float>(pose.rotQz), static_cast<float>(pose.rotQw));
    // The order of the product matters: the tracked rotation is applied on top of the rotation the
    // bone had at the start. With start * q the 90 degree turn would come out about other axes.
    ExpectQuatNear(scene.bones[5]->transform().rotation(), q * start);

    const TrackerJointRecord& kept = scene.bones[5]->GetComponent<BodyTrackerJoint>()->TrackingData;
    // The joint component keeps the record in double precision, so exact equality is expected
    // here, while the transforms hold floats.
    EXPECT_EQ(kept.localPose.posX, pose.posX);
    EXPECT_EQ(kept.localPose.timestamp, 5);

    // The preview stands mirrored in depth 1.3 m ahead: 0.3 m deep lands on 1.0.
    const engine::Transform& cube = sampler.MainCube(5)->transform();
    EXPECT_EQ(cube.localPosition(), glm::vec3(0.5f, 0.2f, 1.0f));
    // For the cube's rotation only the z component changes sign; x, y and w pass through as they
    // are. The bone's start rotation plays no part in it.
    ExpectQuatNear(cube.localRotation(),
                   engine::Quat(static_cast<float>(pose.rotQx), static_cast<float>(pose.rotQy),
                                static_cast<float>(-pose.rotQz), static_cast<float>(pose.rotQw)));

    EXPECT_EQ(sampler.LeftTouchGroundAction, 1);
    EXPECT_EQ(sampler.RightTouchGroundAction, 0);
    EXPECT_EQ(sampler.LeftToeTouchGroundAction, 4);
    EXPECT_EQ(sampler.RightToeTouchGroundAction, 8);
    EXPECT_EQ(sampler.LeftFootToeBone(), &scene.bones[10]->transform());
    EXPECT_EQ(sampler.RightFootBone(), &scene.bones[8]->transform());
}

// A frame without a usable read leaves every output as the last good frame set it.
TEST(SamplerFrame, FailedReadOrLostCalibrationFreezesOutputs) {
    // Both cases must freeze the data but differ in the cubes: a failed read leaves them shown,
    // lost calibration hides them.
    struct Case {
        const char* name;
        bool failRead;
        bool cubesShown;
    };
    for (const Case& c :
         {Case{"failed read", true, true}, Case{"calibration lost", false, false}}) {
        SCOPED_TRACE(c.name);
        SamplerScene scene;
        TrackerJointArray joints = SamplerScene::SampleJoints();
        joints[7].action = 4;
        scene.tracking->SetJoints(joints);
        scene.Frame();
        BodyTrackerSampler& sampler = *scene.sampler;
        const glm::vec3 pelvis = scene.bones[0]->transform().localPosition();
        const glm::quat bone = scene.bones[4]->transform().rotation();
        const glm::vec3 cube = sampler.MainCube(4)->transform().localPosition();

        // New data that must not come through: x of record 4 would go from 0.4 to 0.9, the pelvis
        // from 0 to 0.5, and the left ankle's value from 4 to 0.
        TrackerJointArray moved = SamplerScene::SampleJoints(0.5);
        for (auto& record : moved) record.action = 0;
        scene.tracking->SetJoints(moved);
        if (c.failRead) {
            // Calibration stays valid here, so the failed read alone has to stop the update.
            scene.tracking->SetPoseResult(-1);
        } else {
            scene.tracking->SetCalibrationState(0);
        }
        scene.Frame();

        EXPECT_EQ(scene.bones[0]->transform().localPosition(), pelvis);
        EXPECT_EQ(scene.bones[4]->transform().rotation(), bone);
        EXPECT_EQ(sampler.MainCube(4)->transform().localPosition(), cube);
        EXPECT_EQ(scene.bones[4]->GetComponent<BodyTrackerJoint>()->TrackingData.localPose.posX,
                  joints[4].localPose.posX);
        EXPECT_EQ(sampler.LeftTouchGroundAction, 4);
        EXPECT_EQ(sampler.MainCube(4)->activeSelf(), c.cubesShown);
    }
}

TEST(SamplerExtendedData, PseudoJointCarriesOnlyTheFootFlags) {
    // The flags travel as coordinates, left in x and right in y: left grounded and right lifted
    // gives (1, 0, 0).
    struct Case {
        bool left, right;
        double x, y;
    };
    for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, 1, 0},
                          Case{false, true, 0, 1}, Case{true, true, 1, 1}}) {
        // The two flags print side by side, so a failure in the third case is traced as "01".
        SCOPED_TRACE(testing::Message() << c.left << c.right);
        const TrackerJointRecord r = BodyTrackerSampler::CreateFootStateTransform(c.left, c.right);
        EXPECT_EQ(r.localPose.posX, c.x);
        EXPECT_EQ(r.localPose.posY, c.y);
        EXPECT_EQ(r.localPose.posZ, 0.0);
        // All zeros, not the identity quaternion.
        EXPECT_EQ(r.localPose.rotQx, 0.0);
        EXPECT_EQ(r.localPose.rotQy, 0.0);
        EXPECT_EQ(r.localPose.rotQz, 0.0);
        EXPECT_EQ(r.localPose.rotQw, 0.0);
        EXPECT_EQ(static_cast<int>(r.role), 0);
        EXPECT_EQ(r.action, 0u);
        EXPECT_EQ(r.globalPose.posX, 0.0);
        EXPECT_EQ(r.velocity, nullptr);
        EXPECT_EQ(r.angularAcceleration, nullptr);
    }
}

// Without a ground detector a foot is grounded when its ankle or toe reports any bit.
TEST(SamplerExtendedData, FootFlagsFallBackToTheActionBitsWithoutADetector) {
    struct Case {
        std::uint32_t ankle, toe;
        bool grounded;
    };
    for (const Case& c : {Case{0, 0, false}, Case{4, 0, true}, Case{0, 4, true}, Case{1, 0, true},
                          Case{0, 8, true}}) {
        SCOPED_TRACE(testing::Message() << "ankle " << c.ankle << " toe " << c.toe);
        SamplerScene scene;
        TrackerJointArray joints = SamplerScene::SampleJoints();
        // The values are crossed between the feet so that one case tests both ways in: with ankle
        // 4 and toe 0, the left foot is grounded by its ankle and the right one by its toe. Both
        // flags must then come out the same.
        joints[7].action = c.ankle;   // left ankle
        joints[10].action = c.toe;    // left toe
        joints[8].action = c.toe;     // right ankle gets the toe's bits ...
        joints[11].action = c.ankle;  // ... and the right toe the ankle's
        scene.tracking->SetJoints(joints);
        scene.Frame();
        EXPECT_EQ(scene.sampler->groundDetector(), nullptr);

        const std::vector<TrackerJointRecord> records = scene.sampler->CreateExtendedTrackingData();
        // The 24 tracked joints followed by the foot-state record at index 24. The loop below
        // checks that adding it leaves position and action of the real joints unchanged.
        ASSERT_EQ(records.size(), 25u);
        EXPECT_EQ(records[24].localPose.posX, c.grounded ? 1.0 : 0.0);
        EXPECT_EQ(records[24].localPose.posY, c.grounded ? 1.0 : 0.0);
        for (std::size_t k = 0; k < kTrackerJointCount; ++k) {
            EXPECT_EQ(records[k].localPose.posX, joints[k].localPose.posX);
            EXPECT_EQ(records[k].action, joints[k].action);
        }
    }
}

TEST(SamplerFootColor, RecoloursOnlyFootCubes) {
    SamplerScene scene;
    BodyTrackerSampler& sampler = *scene.sampler;
    // Opened after the scene is built, because creating the foot materials logs as well and the
    // first check needs an empty log.
    LogCapture log;

    // Index 9 is not a foot joint, so the call must do nothing and log nothing.
    sampler.UpdateFootColor(9, true);
    EXPECT_TRUE(log.Lines().empty());

    sampler.UpdateFootColor(10, true);
    EXPECT_EQ(sampler.FootMaterial(10)->color(), BodyTrackerSampler::FOOT_COLOR_GROUNDED);
    // Another foot keeps its colour, which shows that the four materials are not shared with each
    // other.
    EXPECT_EQ(sampler.FootMaterial(7)->color(), BodyTrackerSampler::FOOT_COLOR_LIFTED);
    EXPECT_TRUE(log.Has(LogLevel::Info,
                        "[BodyTrackerSampler] LeftFootToe color updated: grounded -> RGBA(0.000, "
                        "1.000, 0.000, 1.000)"));

    sampler.UpdateFootColor(10, false);
    EXPECT_EQ(sampler.FootMaterial(10)->color(), BodyTrackerSampler::FOOT_COLOR_LIFTED);
    // Counts only the line with "lifted"; the earlier call logged "grounded" for the same joint
    // and does not match.
    EXPECT_EQ(log.Count("LeftFootToe color updated: lifted"), 1u);
}

TEST(SamplerFootColor, NamesTheFootJoints) {
    // An index that is no foot joint gets "Joint" and its number. This holds for negative values
    // too, so -1 gives "Joint-1" and does not fail.
    const std::pair<int, const char*> cases[] = {{7, "LeftFoot"},     {8, "RightFoot"},
                                                 {10, "LeftFootToe"}, {11, "RightFootToe"},
                                                 {9, "Joint9"},       {-1, "Joint-1"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(BodyTrackerSampler::GetFootJointName(index), name);
}

TEST(SamplerHighFrequency, StartFailsWithoutSenderOrLink) {
    // With no frame run, the avatar is active but the sender does not exist yet. The empty
    // configure is simply skipped by the scene.
    SamplerScene scene({.runFirstFrame = false, .configure = {}});
    BodyTrackerSampler& sampler = *scene.sampler;
    LogCapture log;

    // Before the first frame there is no sender yet.
    EXPECT_EQ(sampler.GetSamplingStatistics(), "Sampler not initialized");
    sampler.StartHighFrequencySampling();
    EXPECT_TRUE(
        log.Has(LogLevel::Error, "[BodyTrackerSampler] HighFrequencySampler not initialized"));
    // Stopping without a sender must be silent: no "stopped" line may appear for something that
    // never ran.
    sampler.StopHighFrequencySampling();
    EXPECT_EQ(log.Count("High frequency sampling stopped"), 0u);

    // No connection panel in the scene: no link to send through.
    scene.Frame();
    // One frame later the sender exists, so the same call gets further and now fails on the absent
    // link. The statistics text changes accordingly, from "Sampler not initialized" to "No samples
    // yet".
    sampler.StartHighFrequencySampling();
    EXPECT_TRUE(
        log.Has(LogLevel::Error,
                "[BodyTrackerSampler] UDP Client not available for high frequency sampling"));
    EXPECT_FALSE(sampler.highFrequencySampler()->IsRunning());
    EXPECT_EQ(sampler.GetSamplingStatistics(), "No samples yet");
    EXPECT_EQ(log.Count("High frequency sampling started"), 0u);
}

}  // namespace
}  // namespace teleop::test
