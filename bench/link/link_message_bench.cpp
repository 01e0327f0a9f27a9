// What one datagram costs to build and serialise, and one robot reply to parse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/xr/services.hpp"
#include "engine/xr/sim/sim_controllers.hpp"
#include "link/robot_link_core.hpp"
#include "link/tracker_joint_record.hpp"
#include "robot-sim/robot_replies.hpp"

namespace {

using teleop::RobotLinkCore;
using teleop::TrackerJointRecord;

// Gives record i its own second and third pose values, so the datagram is not 25 copies of one
// pose; record 23, for example, gets 0.23 and 1.46.
std::vector<TrackerJointRecord> FullBody() {
    std::vector<TrackerJointRecord> records(25);
    for (std::size_t i = 0; i < 24; ++i) {
        records[i].localPose = {0, 0.01 * i, 1.0 + 0.02 * i, 0.3, 0.1, 0.2, 0.3, 0.9};
    }
    // The loop stops at index 23, so the last record keeps its defaults apart from this one value.
    records[24].localPose.posX = 1.0;
    return records;
}

void BM_SerialiseFullBodyDatagram(benchmark::State& state) {
    RobotLinkCore core;
    const auto records = FullBody();
    // Kept outside the loop so its capacity is reused; once it has grown, the timed part does not
    // pay for a buffer allocation.
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        // A fresh message each pass, so building and freeing its nested parts is part of the
        // measured cost.
        VRData message;
        core.CreateHeader(*message.mutable_header());
        auto& poses = *message.mutable_full_body()->mutable_full_body();
        // Matches the 25 records from FullBody, so the pointer array does not grow during the
        // adds.
        poses.Reserve(25);
        for (const auto& record : records) teleop::FillPose(record, *poses.Add());
        // The size must be known first: SerializeToArray fails if the array is too small for the
        // message.
        buffer.resize(message.ByteSizeLong());
        message.SerializeToArray(buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_SerialiseFullBodyDatagram);

void BM_SerialiseControllerDatagram(benchmark::State& state) {
    // Installed before the core fetches its controllers, and left in place until the timed loop is
    // over.
    engine::xr::Services::Install(std::make_shared<engine::xr::sim::SimControllers>(
        engine::xr::sim::SimControllers::Motion::Still));
    RobotLinkCore core;
    // Done once, outside the loop, so only the state update and the serialising are timed.
    core.FetchControllers();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        VRData message;
        core.CreateHeader(*message.mutable_header());
        core.UpdateControllerStates(*message.mutable_controller()->mutable_controllers());
        buffer.resize(message.ByteSizeLong());
        message.SerializeToArray(buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
    engine::xr::Services::Reset();
}
BENCHMARK(BM_SerialiseControllerDatagram);

void BM_ParseRobotReply14And12Currents(benchmark::State& state) {
    RobotData data = teleop::robot_sim::FullCurrents(0.5);
    data.mutable_control_mode()->set_control_mode("follow");
    // Serialised once up front, so the loop times parsing alone on the same bytes.
    const std::string bytes = teleop::robot_sim::Reply(data, 42).SerializeAsString();
    for (auto _ : state) {
        // Allocating and freeing the message is counted along with the parse.
        auto message = std::make_shared<VRData>();
        const bool parsed = message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(message->robot_data().motor_cur_size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseRobotReply14And12Currents);

}  // namespace

BENCHMARK_MAIN();
