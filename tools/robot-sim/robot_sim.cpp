/*
 * Runs the robot's end of a UDP link. A background thread receives and decodes datagrams, records
 * them under mutex_, wakes waiting callers and then calls the callback. Other threads read the
 * record, wait on it, or send through the same socket, so replies carry the address the operator
 * sent to.
 */
#include "robot-sim/robot_sim.hpp"

#include <stdexcept>
#include <utility>

#include "engine/io/log.hpp"

namespace teleop::robot_sim {

RobotSim::RobotSim(std::string address, std::uint16_t port)
    : socket_(std::make_shared<engine::UdpSocket>()) {
    socket_->Bind(address, port);
    // Read back after the bind, so that port 0 shows up as the port really given.
    endPoint_ = socket_->LocalEndPoint();
    // Started once the socket is bound, as the loop receives from it at once.
    thread_ = engine::BackgroundThread::Start("RobotSim", engine::ThreadPriority::Normal,
                                              [this] { ReceiveLoop(); });
}

RobotSim::~RobotSim() {
    // Closing comes before the join: the loop ends only when it sees the socket closed.
    socket_->Close();
    thread_.Join();
}

void RobotSim::ReceiveLoop() {
    std::vector<std::uint8_t> buffer(engine::UdpSocket::kMaxDatagram);
    while (!socket_->IsClosed()) {
        ReceivedDatagram datagram;
        try {
            const auto got = socket_->Receive(buffer);
            // Copies just the bytes received, since the buffer is reused for the next datagram.
            datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(got.size));
            datagram.from = got.from;
        } catch (const std::exception&) {
            if (socket_->IsClosed()) return;
            continue;  // an oversized datagram: not recorded
        }
        datagram.receivedAt = std::chrono::steady_clock::now();
        auto message = std::make_shared<VRData>();
        // On a failed parse message stays null, but the datagram is still recorded and passed on,
        // so that receivers can count it.
        if (message->ParseFromArray(datagram.bytes.data(),
                                    static_cast<int>(datagram.bytes.size()))) {
            datagram.message = std::move(message);
        }
        std::function<void(const ReceivedDatagram&)> callback;
        {
            std::lock_guard lock(mutex_);
            lastSender_ = datagram.from;
            if (recording_) received_.push_back(datagram);
            // Copied under the lock and called after it is released: RobotPeer's callback sends
            // replies through NextId, which locks the same mutex and would deadlock otherwise. A
            // callback just replaced may therefore still run once more.
            callback = onReceived_;
        }
        arrived_.notify_all();
        if (callback) callback(datagram);
    }
}

std::vector<ReceivedDatagram> RobotSim::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t RobotSim::Count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::vector<std::shared_ptr<const VRData>> RobotSim::Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const VRData>> messages;
    for (const auto& datagram : received_) {
        if (datagram.message) messages.push_back(datagram.message);
    }
    return messages;
}

std::optional<engine::IpEndPoint> RobotSim::LastSender() const {
    std::lock_guard lock(mutex_);
    return lastSender_;
}

// Forgets the record only; the last sender and the next id stay.
void RobotSim::Clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::vector<ReceivedDatagram> RobotSim::TakeReceived() {
    std::lock_guard lock(mutex_);
    // Taking and emptying under one lock means no datagram is lost or handed over twice between
    // calls.
    return std::exchange(received_, {});
}

bool RobotSim::WaitForCount(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Counts what is in the record now, so Clear and TakeReceived lower it. With recording off the
    // record does not grow, and a wait for more runs to its limit.
    return arrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

bool RobotSim::WaitUntil(const std::function<bool(const std::vector<ReceivedDatagram>&)>& done,
                         std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // done runs with mutex_ held, once at the start and again after wake-ups. It must use the
    // vector it is given; calling Count or Received from it would deadlock.
    return arrived_.wait_for(lock, limit, [&] { return done(received_); });
}

void RobotSim::SetOnReceived(std::function<void(const ReceivedDatagram&)> callback) {
    std::lock_guard lock(mutex_);
    onReceived_ = std::move(callback);
}

void RobotSim::SetRecording(bool record) {
    std::lock_guard lock(mutex_);
    recording_ = record;
}

void RobotSim::Send(const VRData& message, const engine::IpEndPoint& to) {
    const std::string bytes = message.SerializeAsString();
    SendRaw(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), to);
}

void RobotSim::SendRaw(std::span<const std::uint8_t> bytes, const engine::IpEndPoint& to) {
    socket_->SendTo(bytes, to);
}

void RobotSim::Reply(const VRData& message) {
    // LastSender returns a copy and releases the lock, so the send itself does not block the
    // receive thread.
    const auto to = LastSender();
    if (!to) throw std::logic_error("no datagram received yet: nobody to reply to");
    Send(message, *to);
}

void RobotSim::ReplyRaw(std::span<const std::uint8_t> bytes) {
    const auto to = LastSender();
    if (!to) throw std::logic_error("no datagram received yet: nobody to reply to");
    SendRaw(bytes, *to);
}

std::int64_t RobotSim::NextId() {
    std::lock_guard lock(mutex_);
    return nextId_++;
}

}  // namespace teleop::robot_sim
