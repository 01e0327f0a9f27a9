#pragma once

#include <google/protobuf/generated_enum_reflection.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "hand_wrench_srv.pb.h"
#include "protos/tarnel_vr_events.pb.h"

namespace teleop::wire {

// "FORCE_KILLED" -> "ForceKilled": the form log lines print wire enum values in.
std::string CapitalisedWords(std::string_view schemaName);

// The log-line form of any value of `descriptor`'s enum: its name in capitalised
// words, or the plain number when the schema names no such value.
std::string EnumName(const google::protobuf::EnumDescriptor* descriptor, int value);

template <typename E>
requires google::protobuf::is_proto_enum<E>::value std::string EnumName(E value) {
    return EnumName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

// Open enums arrive as plain ints from the accessors of some runtimes.
template <typename E>
requires google::protobuf::is_proto_enum<E>::value std::string EnumName(int value) {
    return EnumName(google::protobuf::GetEnumDescriptor<E>(), value);
}

}  // namespace teleop::wire
