/*
 * Turns tracker joints, controller readings and commands into protobuf datagrams for one robot,
 * and sorts what that robot sends back into queues and an event. Open makes the socket and then
 * the end point; from there each send copies both with Snapshot, builds a VRData with a fresh
 * header and passes it to SendMessage, with failures caught and logged by Guarded. ReceiveData
 * loops on its own thread, filters by sender address, parses, and hands each message down through
 * ProcessOrderedPacket to ProcessReceivedPacket. Robot data and diagnosis results wait in bounded
 * queues, each under its own lock, while force responses go straight to their event. Close takes
 * the socket out, which stops later sends and ends the receive loop.
 */
#include "link/robot_link_core.hpp"

#include <chrono>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/time.hpp"
#include "engine/io/failure_text.hpp"
#include "engine/io/log.hpp"
#include "engine/xr/services.hpp"
#include "wire/enum_names.hpp"

namespace teleop {

namespace {

using engine::Log;
using engine::xr::ControllerHand;

// Runs one operation; a failure is logged as the operation's text followed by
// the failure's own message (quoted: it may carry what a peer sent), and goes no further.
// With `lines`, failures are written at that limiter's rate: an operation that runs per
// datagram or per tick fails the same way each time.
template <class Body>
void Guarded(std::string_view failureText, Body&& body, engine::LogRateLimiter* lines = nullptr) {
    try {
        body();
    } catch (...) {
        // The limiter is asked only after a failure, so successful operations use up none of its
        // allowance. Without a limiter each failure is written.
        if (lines == nullptr || lines->Allow()) {
            Log::Error("{}{}", failureText,
                       engine::QuoteBounded(engine::FailureText(std::current_exception())));
        }
    }
}

// Appends to a receive queue, its lock held; a full queue loses its oldest item first.
template <class T, class... Args>
void PushBounded(std::deque<T>& queue, std::size_t limit, std::atomic<std::uint64_t>& dropped,
                 Args&&... args) {
    // With a limit of 64 and 64 items waiting, the 65th arrival removes the first, adds one to the
    // dropped count and leaves the size at 64. The limit must be at least 1, since pop_front needs
    // an item to remove.
    if (queue.size() >= limit) {
        queue.pop_front();
        dropped.fetch_add(1);
    }
    // The arguments go to the element's own constructor. Callers pass a message and a pointer into
    // it, which builds a shared_ptr that points at the part but keeps the whole message alive.
    queue.emplace_back(std::forward<Args>(args)...);
}

// Appends one pose per record in the order given. Poses already in the field stay, so callers pass
// the field of a newly made message.
void FillPoses(std::span<const TrackerJointRecord> records,
               google::protobuf::RepeatedPtrField<Pose>& poses) {
    poses.Reserve(static_cast<int>(records.size()));
    for (const TrackerJointRecord& record : records) FillPose(record, *poses.Add());
}

// The runtime builds descriptors lazily, on first use, under its own once-flag.
// Building the ones the log lines need before any link thread runs keeps that
// off the receive thread, and out of the sanitiser's sight: it cannot see the
// uninstrumented library's synchronisation.
void BuildEnumDescriptors() {
    // A function-local static is initialised once per process even when several threads arrive
    // together; later links find it done and skip the work.
    static const bool built = [] {
        google::protobuf::GetEnumDescriptor<Status>();
        google::protobuf::GetEnumDescriptor<ItemMassForceOperation>();
        google::protobuf::GetEnumDescriptor<ItemMassForceResponse_OperationStatus>();
        return true;
    }();
    (void)built;
}

// Every line of a link is about its one robot: the limiters need no keys.
constexpr std::size_t kLineKeys = 1;

}  // namespace

// Receive lines, receive errors and send errors have separate limiters, so a burst of one kind
// cannot use up the lines of another.
RobotLinkCore::RobotLinkCore(engine::LogRateLimiter::Clock lineClock)
    : receiveLines_("[BodyTrackingUDPClient] received data", kReceiveLinesPerSecond, kLineKeys,
                    lineClock),
      errorLines_("[BodyTrackingUDPClient] receive errors", kErrorLinesPerSecond, kLineKeys,
                  lineClock),
      sendErrorLines_("[BodyTrackingUDPClient] send errors", kErrorLinesPerSecond, kLineKeys,
                      lineClock) {
    BuildEnumDescriptors();
}

// Parsing the address and writing it out again leaves one normal spelling in the end point.
// ReceiveData compares that spelling with each sender's address, so the caller's raw text must not
// be stored instead.
std::optional<engine::IpEndPoint> RobotLinkCore::RobotEndPoint(std::string_view ip) {
    const auto address = engine::ParseIPv4(ip);
    if (!address) return std::nullopt;
    return engine::IpEndPoint{engine::FormatIPv4(*address), SERVER_PORT};
}

void RobotLinkCore::Open(std::string_view ip) {
    auto socket = std::make_shared<engine::UdpSocket>();
    // Port 0 asks the system for any free port, so the number is known only after binding and is
    // read back on the next line.
    socket->Bind(0);
    localPort_.store(socket->LocalPort(), std::memory_order_relaxed);
    {
        // The socket is published only once it is bound, so no other thread can pick up one that
        // is not ready. The lock is dropped again before the address is parsed.
        std::lock_guard lock(connectionLock_);
        connection_.socket = socket;
    }
    auto endPoint = RobotEndPoint(ip);
    // This check comes after the socket is stored: a bad address throws here but leaves the socket
    // in place.
    if (!endPoint) {
        throw std::invalid_argument("not an IPv4 address: \"" + std::string(ip) + "\"");
    }
    std::lock_guard lock(connectionLock_);
    connection_.endPoint = std::move(endPoint);
}

// The socket is moved out under the lock and closed after the lock is released, so a slow close
// never holds up a thread calling Snapshot. Threads that already hold a snapshot keep the socket
// object alive and see it closed. A second call finds no socket and does nothing.
void RobotLinkCore::Close() {
    std::shared_ptr<engine::UdpSocket> socket;
    {
        std::lock_guard lock(connectionLock_);
        socket = std::move(connection_.socket);
        connection_.socket.reset();
    }
    if (socket) socket->Close();
}

// Copies the socket pointer and the end point under one lock. The copy shares ownership of the
// socket, so the caller can do its I/O without the lock while Close runs on another thread.
RobotLinkCore::Connection RobotLinkCore::Snapshot() const {
    std::lock_guard lock(connectionLock_);
    return connection_;
}

void RobotLinkCore::FetchControllers() {
    auto& input = engine::xr::Services::Controllers();
    leftController_.store(input.GetDevice(ControllerHand::Left));
    rightController_.store(input.GetDevice(ControllerHand::Right));
}

// Fills the state from one controller. When no valid device can be found or its reading fails, the
// state is left exactly as it was passed in, which for a new message means the protobuf defaults.
void RobotLinkCore::ReadController(const engine::xr::ControllerInput& input, ControllerHand hand,
                                   std::atomic<engine::xr::ControllerDevice>& handle,
                                   ControllerState& state) {
    // The handle is one atomic word: two threads refreshing it at once each
    // store a whole handle, and each reads with the one it holds.
    engine::xr::ControllerDevice device = handle.load();
    // A stale handle is looked up once more by hand and stored for the next caller. The new handle
    // may be invalid too, when the controller is absent, which is why validity is tested again
    // before reading.
    if (!input.IsValid(device)) {
        device = input.GetDevice(hand);
        handle.store(device);
    }
    engine::xr::ControllerState reading;
    if (!input.IsValid(device) || !input.TryReadState(device, reading)) return;
    state.set_primary_button(reading.primaryButton);
    state.set_secondary_button(reading.secondaryButton);
    state.set_grip_value(reading.grip);
    state.set_trigger_value(reading.trigger);
    // The comparison is strict: a grip of exactly 0.5 counts as not pressed, 0.51 as pressed. The
    // analogue value is sent beside the flag.
    state.set_grip_button(reading.grip > BUTTON_THRESHOLD);
    state.set_trigger_button(reading.trigger > BUTTON_THRESHOLD);
    if (reading.thumbstickReadable) {
        // The thumbstick is a repeated field, so it is cleared before x and y are added; otherwise
        // a state filled twice would hold four numbers instead of two.
        state.clear_thumbstick();
        state.add_thumbstick(reading.thumbstick.x);
        state.add_thumbstick(reading.thumbstick.y);
    }
}

void RobotLinkCore::UpdateControllerStates(ControllerStates& states) {
    UpdateControllerStates(states, engine::xr::Services::Controllers());
}

void RobotLinkCore::UpdateControllerStates(ControllerStates& states,
                                           const engine::xr::ControllerInput& input) {
    // The mutable accessors create both sub-messages, so left and right are present in the
    // datagram even when a controller could not be read.
    ReadController(input, ControllerHand::Left, leftController_, *states.mutable_left());
    ReadController(input, ControllerHand::Right, rightController_, *states.mutable_right());
}

// Ids start at 1 and are unique across the sending threads. They are handed out when the header is
// built, not when the datagram leaves, so two threads may send 8 before 7, and a failed send
// leaves a gap.
std::int64_t RobotLinkCore::GetNextSendId() {
    std::lock_guard lock(sendIdLock_);
    return nextSendId_++;
}

void RobotLinkCore::CreateHeader(Header& header) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // floor rounds towards the past, which keeps the remainder between 0 and 999,999,999
    // nanoseconds as a protobuf timestamp requires. A clock at 12.25 s gives 12 and 250,000,000;
    // one at -0.25 s would give -1 and 750,000,000.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    header.mutable_timestamp()->set_seconds(seconds.count());
    header.mutable_timestamp()->set_nanos(static_cast<std::int32_t>(nanos.count()));
    header.set_id(GetNextSendId());
}

// The socket must not be null, which the senders check on their snapshot. A missing end point
// throws instead, so it reaches the log through Guarded.
std::size_t RobotLinkCore::SendBytes(const Connection& connection,
                                     std::span<const std::uint8_t> bytes) {
    if (!connection.endPoint) throw std::runtime_error("no remote end point");
    return connection.socket->SendTo(bytes, *connection.endPoint);
}

std::size_t RobotLinkCore::SendMessage(const Connection& connection, const VRData& message) {
    // One buffer per sending thread: no allocation per datagram.
    thread_local std::vector<std::uint8_t> buffer;
    // Sized to this message exactly, because the whole buffer is sent. Shrinking a vector keeps
    // its capacity, so a short message after a long one needs no new memory and carries no
    // leftover bytes.
    buffer.resize(message.ByteSizeLong());
    if (!message.SerializeToArray(buffer.data(), static_cast<int>(buffer.size()))) {
        throw std::runtime_error("message could not be serialised");
    }
    return SendBytes(connection, buffer);
}

// The pattern shared by the senders: take one snapshot, return silently when there is no socket,
// then build and send inside Guarded. The early return comes before CreateHeader, so a closed link
// uses up no ids and writes no lines.
void RobotLinkCore::SendBodyPoseDataOnly(std::span<const TrackerJointRecord> records) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send body pose UDP data: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            FillPoses(records, *message.mutable_full_body()->mutable_full_body());
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[BodyTrackingUDPClient] Sent full body data: {} bytes, ID: {}", bytes,
                      message.header().id());
        },
        &sendErrorLines_);
}

void RobotLinkCore::SendControllerDataOnly() {
    SendControllerDataOnly(engine::xr::Services::Controllers());
}

// Works only with the input passed in and never asks the registry, so a sending thread can keep
// using a controller source it holds itself.
void RobotLinkCore::SendControllerDataOnly(const engine::xr::ControllerInput& input) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send controller UDP data: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            UpdateControllerStates(*message.mutable_controller()->mutable_controllers(), input);
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[BodyTrackingUDPClient] Sent controller data: {} bytes, ID: {}", bytes,
                      message.header().id());
        },
        &sendErrorLines_);
}

// Joints and controllers travel in one datagram under one id and timestamp, so the receiver gets
// both or neither.
void RobotLinkCore::SendBodyPoseData(std::span<const TrackerJointRecord> records) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send UDP data: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            FillPoses(records, *message.mutable_full_body()->mutable_full_body());
            UpdateControllerStates(*message.mutable_controller()->mutable_controllers());
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[BodyTrackingUDPClient] Sent full body + controller data: {} bytes, ID: {}",
                      bytes, message.header().id());
        },
        &sendErrorLines_);
}

// The bytes go out exactly as given, with no header, id or check of their content; the caller must
// supply a complete datagram.
void RobotLinkCore::SendUpperBodyData(std::span<const std::uint8_t> bytes) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send upper body UDP data: ",
        [&] {
            const std::size_t sent = SendBytes(connection, bytes);
            Log::Info("[BodyTrackingUDPClient] Sent upper body data: {} bytes", sent);
        },
        &sendErrorLines_);
}

// Same shape as SendBodyPoseData, but the records go into the upper_body field, so the receiver
// can tell the two kinds of message apart.
void RobotLinkCore::SendUpperBodyDataWithController(std::span<const TrackerJointRecord> records) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "Failed to send upper body + controller UDP data: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            FillPoses(records, *message.mutable_upper_body()->mutable_upper_body());
            UpdateControllerStates(*message.mutable_controller()->mutable_controllers());
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[UDP] Sent upper body + controller data: {} bytes, ID: {}", bytes,
                      message.header().id());
        },
        &sendErrorLines_);
}

void RobotLinkCore::SendWeightData(float weight, float forceX, float forceY, float forceZ,
                                   const std::string& caseName, const std::string& description) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send weight data: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            ItemMassForceRequest& request =
                *message.mutable_vr_command()->mutable_item_mass_force_request();
            // SET together with the data block stores a case; SendWeightRequest sends GET on the
            // same request type with no data block.
            request.set_operation(SET);
            ItemMassForce& data = *request.mutable_data();
            data.set_case_name(caseName);
            data.set_description(description);
            data.set_item_mass(weight);
            data.set_lforce_x(forceX);
            data.set_lforce_y(forceY);
            data.set_lforce_z(forceZ);
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info(
                "[BodyTrackingUDPClient] Sent weight data: case={}, weight={}, force=({},{},{}), "
                "{} "
                "bytes, ID: {}",
                caseName, weight, forceX, forceY, forceZ, bytes, message.header().id());
        },
        &sendErrorLines_);
}

void RobotLinkCore::SendWeightRequest() {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send weight request: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            message.mutable_vr_command()->mutable_item_mass_force_request()->set_operation(GET);
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[BodyTrackingUDPClient] Sent weight request: {} bytes, ID: {}", bytes,
                      message.header().id());
        },
        &sendErrorLines_);
}

// The mode text is sent as it stands, without being checked against a list of modes.
void RobotLinkCore::SendControlModeCommand(const std::string& controlMode) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send control mode command: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            message.mutable_vr_command()->mutable_control_mode()->set_control_mode(controlMode);
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info("[BodyTrackingUDPClient] Sent control mode command: {}, {} bytes, ID: {}",
                      controlMode, bytes, message.header().id());
        },
        &sendErrorLines_);
}

void RobotLinkCore::SendDelayedDiagnosisCommand(bool run) {
    const Connection connection = Snapshot();
    if (!connection.socket) return;
    Guarded(
        "[BodyTrackingUDPClient] Failed to send delayed diagnosis command: ",
        [&] {
            VRData message;
            CreateHeader(*message.mutable_header());
            message.mutable_delayed_diagnosis_command()->set_run(run);
            const std::size_t bytes = SendMessage(connection, message);
            Log::Info(
                "[BodyTrackingUDPClient] Sent delayed diagnosis command: {}, {} bytes, ID: {}",
                engine::BoolText(run), bytes, message.header().id());
        },
        &sendErrorLines_);
}

// Runs until isReceiving is cleared, the socket is gone or closed, or no end point is set. Set the
// flag and finish Open before starting it, or it returns at once. Other failures, such as a
// malformed datagram, are logged and the loop goes on.
void RobotLinkCore::ReceiveData() {
    // A UDP payload over IPv4 is at most 65,507 bytes, so the 65,536-byte buffer holds any
    // datagram whole. It is allocated once and reused, which works because parsing copies what it
    // needs.
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    while (isReceiving.load()) {
        // A fresh snapshot each round lets the loop notice a Close. The local copy also keeps the
        // socket alive during the blocking receive.
        const Connection connection = Snapshot();
        if (!connection.socket || !connection.endPoint) return;
        try {
            const engine::UdpSocket::Received got = connection.socket->Receive(buffer);
            // Datagrams from other addresses are dropped before parsing and without a log line, so
            // they cost no allocation and none of the robot's log allowance. Only the address is
            // compared, not the port.
            if (got.from.address != connection.endPoint->address) continue;
            // Each datagram needs its own message: queued items and listeners may still point into
            // earlier ones, so reusing a single object would change data under them.
            auto message = std::make_shared<VRData>();
            if (!message->ParseFromArray(buffer.data(), static_cast<int>(got.size))) {
                throw std::runtime_error("the datagram is not a valid VRData");
            }
            ProcessOrderedPacket(message);
            if (receiveLines_.Allow()) {
                Log::Info(
                    "[BodyTrackingUDPClient] Received data: {} bytes from {}, ID: {}", got.size,
                    got.from.address,
                    message->has_header() ? std::to_string(message->header().id()) : std::string());
            }
        } catch (const std::exception& failure) {
            // Closing the socket during shutdown makes the blocked receive fail. With the flag
            // cleared first, that expected failure ends the thread without an error line.
            if (!isReceiving.load()) return;
            if (errorLines_.Allow()) {
                Log::Error("[BodyTrackingUDPClient] Error receiving UDP data: {}",
                           engine::QuoteBounded(failure.what()));
            }
            // A socket closed under us stays closed: no busy loop of errors.
            if (connection.socket->IsClosed()) return;
        } catch (...) {
            if (!isReceiving.load()) return;
            if (errorLines_.Allow()) {
                Log::Error("[BodyTrackingUDPClient] Error receiving UDP data: {}",
                           "unknown failure");
            }
        }
    }
}

// Messages are handled in the order they arrive; the id is logged but not compared with earlier
// ones. A message without a header is dropped here, whatever else it carries.
void RobotLinkCore::ProcessOrderedPacket(const std::shared_ptr<const VRData>& message) {
    if (!message->has_header()) return;
    if (receiveLines_.Allow()) {
        Log::Info("[BodyTrackingUDPClient] Processing packet ID: {}", message->header().id());
    }
    ProcessReceivedPacket(message);
}

// One message can feed three places: its robot data is always queued, and a force response or
// diagnosis result inside it is passed on as well. A message without robot data is ignored.
void RobotLinkCore::ProcessReceivedPacket(const std::shared_ptr<const VRData>& message) {
    if (!message->has_robot_data()) return;
    const RobotData& robotData = message->robot_data();
    {
        // The lock covers only the push and is released before the response event is raised, so a
        // listener may use this queue without deadlock.
        std::lock_guard lock(robotDataQueueLock);
        PushBounded(robotDataQueue, kMaxQueuedRobotData, droppedRobotData_, message, &robotData);
    }
    if (robotData.has_item_mass_force_response()) {
        // This shared_ptr points at the response but shares ownership of the whole message, so a
        // listener can keep it after this method returns without copying it.
        ProcessItemMassForceResponse(std::shared_ptr<const ItemMassForceResponse>(
            message, &robotData.item_mass_force_response()));
    }
    if (robotData.has_delayed_diagnosis_result()) {
        // Taken after the robot data lock has been released; the two queue locks are never held
        // together here, so they need no agreed order.
        std::lock_guard lock(diagnosisResultQueueLock);
        PushBounded(diagnosisResultQueue, kMaxQueuedDiagnosisResults, droppedDiagnosisResults_,
                    message, &robotData.delayed_diagnosis_result());
    }
}

void RobotLinkCore::ProcessItemMassForceResponse(
    std::shared_ptr<const ItemMassForceResponse> response) {
    // A listener that fails does so for every response: its lines go at the robot's rate.
    Guarded(
        "[BodyTrackingUDPClient] Failed to process ItemMassForceResponse: ",
        [&] {
            if (receiveLines_.Allow()) {
                Log::Info(
                    "[BodyTrackingUDPClient] Received ItemMassForceResponse: Operation={}, "
                    "Status={}",
                    wire::EnumName<ItemMassForceOperation>(response->operation()),
                    wire::EnumName<ItemMassForceResponse_OperationStatus>(response->status()));
            }
            // 0 stands for "none yet": never store it for a real response.
            lastItemMassForceResponseTime.store(
                std::max(engine::MonotonicSeconds(), std::numeric_limits<double>::min()));
            // Raised last for two reasons: the response is moved away here, so the log line must
            // read it earlier, and the time is already stored, so a listener that calls
            // HasRecentItemMassForceResponse gets true for a positive window longer than the time
            // since passed.
            OnItemMassForceResponseReceived.Invoke(std::move(response));
        },
        &errorLines_);
}

// The limit itself is excluded: with the last response at 10.0 s and a window of 3 s, a call at
// 12.5 s gives true and one at 13.0 s gives false. Before the first response the answer is false
// for any window.
bool RobotLinkCore::HasRecentItemMassForceResponse(float withinSeconds) const {
    const double last = lastItemMassForceResponseTime.load();
    if (last <= 0.0) return false;
    return engine::MonotonicSeconds() - last < withinSeconds;
}

// The count is right only at the moment it is read, since the receive thread may add or drop items
// as soon as the lock is released. Don't rely on it to decide whether a later pop will find an
// item.
std::size_t RobotLinkCore::QueuedRobotDataCount() const {
    std::lock_guard lock(robotDataQueueLock);
    return robotDataQueue.size();
}

std::size_t RobotLinkCore::QueuedDiagnosisResultCount() const {
    std::lock_guard lock(diagnosisResultQueueLock);
    return diagnosisResultQueue.size();
}

}  // namespace teleop
