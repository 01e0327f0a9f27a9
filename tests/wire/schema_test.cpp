// Holds the four schema files to their agreed shape through the generated
// descriptors: a renamed, renumbered, retyped or reordered field changes bytes
// on the wire or breaks the peer's generated code.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>

#include "body_tracking_extended.pb.h"
#include "delayed_diagnosis.pb.h"
#include "hand_wrench_srv.pb.h"
#include "protos/tarnel_vr_events.pb.h"

namespace teleop::wire {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Names the type of a field: the full name of a message or enum, such as
// TarnelVrEvents.CameraInfo, or else the scalar keyword, such as double. The two pointers are null
// for scalars.
std::string FieldType(const FieldDescriptor& f) {
    if (f.message_type() != nullptr) return f.message_type()->full_name();
    if (f.enum_type() != nullptr) return f.enum_type()->full_name();
    return f.type_name();
}

// Appends to out in declaration order, so swapped values show up even if their numbers stay the
// same. indent grows by two spaces per nesting level.
void RenderEnum(const EnumDescriptor& e, const std::string& indent, std::string& out) {
    out += indent + "enum " + e.name() + "\n";
    for (int i = 0; i < e.value_count(); ++i) {
        out += indent + "  " + e.value(i)->name() + " = " + std::to_string(e.value(i)->number()) +
               "\n";
    }
}

// One line per field: label, name, number, type, and what the wire makes of it.
void RenderMessage(const Descriptor& m, const std::string& indent, std::string& out) {
    out += indent + "message " + m.name() + "\n";
    // Nested enums and messages come before the fields, wherever the schema declares them; the
    // expected texts must follow that order. The recursion goes by declaration, not by field type,
    // so a message that refers to itself would not loop.
    for (int i = 0; i < m.enum_type_count(); ++i) RenderEnum(*m.enum_type(i), indent + "  ", out);
    for (int i = 0; i < m.nested_type_count(); ++i)
        RenderMessage(*m.nested_type(i), indent + "  ", out);
    // Fields run in declaration order, not by number, so moving one changes the text.
    for (int i = 0; i < m.field_count(); ++i) {
        const FieldDescriptor& f = *m.field(i);
        std::string line = indent + "  ";
        if (f.is_repeated()) line += "repeated ";
        // The keyword and presence are printed apart because they differ: a message field such as
        // header has presence without the keyword.
        if (f.has_optional_keyword()) line += "optional ";
        line += FieldType(f) + " " + f.name() + " = " + std::to_string(f.number());
        // proto3 packs repeated doubles without an option, so motor_cur prints packed. Repeated
        // messages such as Pose cannot be packed.
        if (f.is_packed()) line += " packed";
        if (f.has_presence()) line += " has-presence";
        // A proto3 optional field sits in a synthetic oneof; the real_ call returns null for it,
        // so that oneof is not printed.
        if (f.real_containing_oneof() != nullptr)
            line += " oneof " + f.real_containing_oneof()->name();
        out += line + "\n";
    }
    // One marker stands for all of these. No expected text contains it, so adding a reserved
    // number or name fails the comparison.
    if (m.extension_range_count() > 0 || m.reserved_range_count() > 0 ||
        m.reserved_name_count() > 0) {
        out += indent + "  (extensions or reserved)\n";
    }
}

// Renders a whole file: name, syntax and package, then imports, enums and messages, with a marker
// line for services or extensions. The name is the path the schema was compiled under, so protos/
// is part of the agreed text.
std::string Render(const FileDescriptor& file) {
    std::string out = "file " + file.name() + " syntax " +
                      FileDescriptor::SyntaxName(file.syntax()) + " package '" + file.package() +
                      "'\n";
    for (int i = 0; i < file.dependency_count(); ++i)
        out += "import " + file.dependency(i)->name() + "\n";
    for (int i = 0; i < file.enum_type_count(); ++i) RenderEnum(*file.enum_type(i), "", out);
    for (int i = 0; i < file.message_type_count(); ++i)
        RenderMessage(*file.message_type(i), "", out);
    if (file.service_count() > 0 || file.extension_count() > 0) out += "(services or extensions)\n";
    return out;
}

// One schema file and its expected rendering. file points into the generated descriptors, which
// outlive the test, so the case owns nothing.
struct SchemaCase {
    const char* name;
    const FileDescriptor* file;
    const char* expected;
};

TEST(WireSchema, FilesDeclareTheAgreedMessagesFieldsAndImports) {
    // A file is reached through one of its messages, yet Render covers its other messages too. The
    // expected texts must match to the last space and newline.
    const SchemaCase cases[] = {
        {"robot link", VRData::descriptor()->file(),
         R"(file body_tracking_extended.proto syntax proto3 package ''
import google/protobuf/timestamp.proto
import delayed_diagnosis.proto
import hand_wrench_srv.proto
message VRData
  Header header = 1 has-presence
  optional FullBodyData full_body = 2 has-presence
  optional UpperBodyData upper_body = 3 has-presence
  optional ControllerData controller = 4 has-presence
  optional RobotData robot_data = 5 has-presence
  optional VrCommandData vr_command = 6 has-presence
  optional DelayDiagnosticCommand delayed_diagnosis_command = 7 has-presence
message Header
  google.protobuf.Timestamp timestamp = 1 has-presence
  int64 id = 2
message FullBodyData
  repeated Pose full_body = 1
message UpperBodyData
  repeated Pose upper_body = 1
message Pose
  double pos_x = 1
  double pos_y = 2
  double pos_z = 3
  double rot_qx = 4
  double rot_qy = 5
  double rot_qz = 6
  double rot_qw = 7
message ControllerData
  ControllerStates controllers = 1 has-presence
message ControllerStates
  ControllerState left = 1 has-presence
  ControllerState right = 2 has-presence
message ControllerState
  bool primary_button = 1
  bool secondary_button = 2
  bool grip_button = 3
  bool trigger_button = 4
  double grip_value = 5
  double trigger_value = 6
  repeated double thumbstick = 7 packed
message RobotData
  ItemMassForceResponse item_mass_force_response = 1 has-presence
  repeated double motor_cur = 2 packed
  repeated double eef_cur = 3 packed
  ControlMode control_mode = 4 has-presence
  optional DelayedDiagnosisResult delayed_diagnosis_result = 5 has-presence
message VrCommandData
  optional ItemMassForceRequest item_mass_force_request = 1 has-presence
  ControlMode control_mode = 2 has-presence
message ControlMode
  string control_mode = 1
message DelayDiagnosticCommand
  bool run = 1
)"},
        {"delay diagnosis", DelayedDiagnosisResult::descriptor()->file(),
         R"(file delayed_diagnosis.proto syntax proto3 package ''
enum Status
  NOT_STARTED = 0
  IN_PROGRESS = 1
  SUCCESS = 2
  FAILED = 3
  FORCE_KILLED = 4
message Result
  double bias_calib = 1
  double time_delay_calib = 2
  double bandwidth = 3
  double mean_coherence = 4
message DelayedDiagnosisResult
  Status status = 1
  string message = 2
  double progress = 3
  optional Result result = 4 has-presence
)"},
        {"item mass and force", ItemMassForceRequest::descriptor()->file(),
         R"(file hand_wrench_srv.proto syntax proto3 package ''
enum ItemMassForceOperation
  GET = 0
  SET = 1
message ItemMassForce
  string case_name = 1
  string description = 2
  double item_mass = 3
  double lforce_x = 4
  double lforce_y = 5
  double lforce_z = 6
message ItemMassForceRequest
  ItemMassForceOperation operation = 1
  optional ItemMassForce data = 2 has-presence
message ItemMassForceResponse
  enum OperationStatus
    SUCCESS = 0
    ERROR = 1
    TIMEOUT = 2
    INVALID_REQUEST = 3
  ItemMassForceOperation operation = 1
  ItemMassForceResponse.OperationStatus status = 2
  string description = 3
  repeated ItemMassForce item_mass_forces = 4
)"},
        {"camera announcement", TarnelVrEvents::descriptor()->file(),
         R"(file protos/tarnel_vr_events.proto syntax proto3 package ''
message TarnelVrEvents
  message CameraInfo
    int32 width = 1
    int32 height = 2
  string webrtc_signaling_url = 1
  TarnelVrEvents.CameraInfo camera_info = 2 has-presence
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Render takes a reference, so a null pointer has to stop the test before the next line.
        ASSERT_NE(c.file, nullptr);
        // Whole texts are compared, so a failure prints the lines that differ.
        EXPECT_EQ(Render(*c.file), c.expected);
    }
}

// Options and custom JSON names change generated code or the text form; the
// schema files carry none.
void ExpectNoOptions(const Descriptor& m) {
    // An options message with nothing set has size zero; setting a single option would make it
    // non-zero.
    EXPECT_EQ(m.options().ByteSizeLong(), 0u) << m.full_name();
    for (int i = 0; i < m.field_count(); ++i) {
        EXPECT_EQ(m.field(i)->options().ByteSizeLong(), 0u) << m.field(i)->full_name();
        // True only for a name written in the schema; the JSON name derived from the field name
        // does not count.
        EXPECT_FALSE(m.field(i)->has_json_name()) << m.field(i)->full_name();
    }
    // Nested messages are not in the file's own list, so they are reached from here, as CameraInfo
    // is from TarnelVrEvents.
    for (int i = 0; i < m.nested_type_count(); ++i) ExpectNoOptions(*m.nested_type(i));
}

TEST(WireSchema, FilesCarryNoOptions) {
    const FileDescriptor* files[] = {
        VRData::descriptor()->file(), DelayedDiagnosisResult::descriptor()->file(),
        ItemMassForceRequest::descriptor()->file(), TarnelVrEvents::descriptor()->file()};
    for (const FileDescriptor* file : files) {
        SCOPED_TRACE(file->name());
        // File options such as a package for another language count here too.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u);
        for (int i = 0; i < file->message_type_count(); ++i)
            ExpectNoOptions(*file->message_type(i));
    }
}

}  // namespace
}  // namespace teleop::wire
