// The order of the 100 Hz sender's two datagrams within each tick, as the robot receives
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/high_frequency_sampler.hpp"
#include "link_test_support.hpp"

namespace teleop::test {
namespace {

// The teleoperating predicate runs on the sender thread at the start of every tick,
// before its sends: there it sends a command datagram that marks where the tick begins.
struct MarkedTicks : LinkFixture {
    MarkedTicks() : LinkFixture(97) {
        engine::SceneObject& object = world->CreateObject("BodyTrackerSampler");
        sampler = &object.AddComponent<HighFrequencySampler>();
        sampler->Initialize(
            link,
            [client = link] {
                client->SendWeightRequest();
                return true;
            },
            [] { return std::vector<TrackerJointRecord>(25); });
    }
    ~MarkedTicks() { sampler->StopSampling(); }

    HighFrequencySampler* sampler = nullptr;
};

char Kind(const VRData& message) {
    if (message.has_vr_command()) return '|';
    if (message.has_full_body()) return 'B';
    if (message.has_controller()) return 'C';
    return '?';
}

TEST(HighFrequencySamplerSendOrder, EachTickSendsItsBodyBeforeItsControllers) {
    MarkedTicks f;
    const TrackerJointArray read{};
    f.sampler->UpdateFromMainThread(true, read);  // every tick has a pose to send
    f.sampler->StartSampling();
    ASSERT_TRUE(WaitFor([&] { return f.sampler->SampleCount() >= 20; }));
    f.sampler->StopSampling();
    // Sent after the last tick on the same socket: once it is in, all ticks are.
    f.link->SendWeightRequest();
    const std::size_t ticks = static_cast<std::size_t>(f.sampler->SampleCount());
    ASSERT_TRUE(f.robot.WaitUntil([&](const std::vector<robot_sim::ReceivedDatagram>& received) {
        return received.size() >= 3 * ticks + 1;
    }));

    std::string kinds;
    std::int64_t lastId = 0;
    for (const auto& message : f.robot.Messages()) {
        kinds += Kind(*message);
        EXPECT_GT(message->header().id(), lastId) << "ids in arrival order at " << kinds.size();
        lastId = message->header().id();
    }
    std::string expected;
    for (std::size_t i = 0; i < ticks; ++i) expected += "|BC";
    EXPECT_EQ(kinds, expected + "|");
}

}  // namespace
}  // namespace teleop::test
