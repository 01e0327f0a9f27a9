#include "camera/rtc_ice_candidate_data.hpp"

#include "engine/io/json.hpp"

namespace teleop {

namespace {
template <class T>
engine::json::OrderedJson Optional(const std::optional<T>& value) {
    return value ? engine::json::OrderedJson(*value) : engine::json::OrderedJson(nullptr);
}
}  // namespace

std::string RTCIceCandidateData::ToJson() const {
    engine::json::OrderedJson json;
    json["candidate"] = candidate;
    json["sdpMid"] = sdpMid;
    json["sdpMLineIndex"] = Optional(sdpMLineIndex);
    json["foundation"] = foundation;
    json["component"] = component;
    json["priority"] = priority;
    json["address"] = address;
    json["protocol"] = protocol;
    json["port"] = Optional(port);
    json["type"] = type;
    json["tcpType"] = tcpType;
    json["relatedAddress"] = relatedAddress;
    json["relatedPort"] = Optional(relatedPort);
    json["userNameFragment"] = userNameFragment;
    return engine::json::Dump(json);
}

}  // namespace teleop
