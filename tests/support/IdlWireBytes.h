// The VeskSdkService structs and replies in Thrift binary form, encoded by hand from the field
// tables so that tests compare against bytes the generated code did not write.
#pragma once

#include <cstdint>
#include <string>

#include "VeskSdkService_types.h"

namespace vesk::test {

namespace idl = VeskSdkService::Interface;

// Descending writes every struct's fields, nested ones included, from the highest id down.
enum class FieldOrder { Ascending, Descending };

std::string WireOf(const idl::iVector2& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iVector3& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iQuaternion& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iHeadPose& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iControllerData& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iCDataGroup& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iEyeData& value, FieldOrder order = FieldOrder::Ascending);
std::string WireOf(const idl::iVideoFrame& value, FieldOrder order = FieldOrder::Ascending);

// A request as the client writes it: versioned header, sequence id 0, the argument struct.
std::string CallOf(const std::string& method);
std::string SendVideoFrameOf(const idl::iVideoFrame& frame);
// A T_REPLY whose result struct holds `result` (a struct's encoding) as field 0.
std::string ReplyOf(const std::string& method, const std::string& result, int32_t seqid = 0);
// A T_EXCEPTION reply: field 1 the message, field 2 the type.
std::string ExceptionReplyOf(const std::string& method, const std::string& message, int32_t type, int32_t seqid = 0);

}  // namespace vesk::test
