#pragma once

namespace teleop::wire {

// Sends the protobuf runtime's messages to our log, rate-limited, instead of stderr
// (the runtime writes one per datagram whose texts are not UTF-8). Every program that
// links the message code has it installed before main; calling it again does nothing.
void InstallProtobufLogHandler();

}  // namespace teleop::wire
