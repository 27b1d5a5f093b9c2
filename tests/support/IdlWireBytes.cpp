/*
 * Builds the exact bytes that encoded idl structs and messages should have, using WireBytes for
 * the encoding. Fields encodes each field, header and value, on its own, then joins them either in
 * the order they were added or in reverse. A zero byte closes each struct. Nested structs are
 * encoded by recursive WireOf calls with the same order, so a reversed order applies at every
 * depth. The message helpers wrap such struct bytes in a message header carrying the method name,
 * kind and sequence id.
 */
#include "IdlWireBytes.h"

#include <utility>
#include <vector>

#include "WireBytes.h"

namespace vesk::test {

namespace {

// Collects one struct's fields, each a header and its value, and joins them in the order asked.
class Fields {
public:
    explicit Fields(FieldOrder order) : mOrder(order) {}

    // Each field is encoded separately, so str() can move it as a whole when it reverses the
    // order.
    Fields& Double(int16_t id, double value) { return Add(WireBytes().Field(wire::kDouble, id).Double(value)); }
    Fields& I32(int16_t id, int32_t value) { return Add(WireBytes().Field(wire::kI32, id).I32(value)); }
    Fields& I64(int16_t id, int64_t value) { return Add(WireBytes().Field(wire::kI64, id).I64(value)); }
    Fields& Binary(int16_t id, const std::string& value) {
        return Add(WireBytes().Field(wire::kBinary, id).Binary(value));
    }
    // encoded must already be a complete struct, with its own closing zero byte. It is copied in
    // as it stands.
    Fields& Struct(int16_t id, const std::string& encoded) {
        return Add(WireBytes().Field(wire::kStruct, id).Raw(encoded));
    }

    std::string str() const {
        std::string out;
        if (mOrder == FieldOrder::Ascending) {
            for (const auto& field : mFields) out += field;
        } else {
            // Reversed, the field ids run from highest to lowest. For an iVector2 the y field (2)
            // comes before x (1), which exercises readers that must accept fields in any order.
            for (auto it = mFields.rbegin(); it != mFields.rend(); ++it) out += *it;
        }
        // This zero byte closes the struct's field list. Without it, a nested struct would run on
        // into its parent's next field.
        return out + std::string(1, '\0');
    }

private:
    Fields& Add(const WireBytes& field) {
        mFields.push_back(field.str());
        return *this;
    }

    FieldOrder mOrder;
    std::vector<std::string> mFields;
};

}  // namespace

// The field ids follow the members' order: x is 1 and y is 2. The same holds for every struct
// below.
std::string WireOf(const idl::iVector2& v, FieldOrder order) {
    return Fields(order).Double(1, v.x).Double(2, v.y).str();
}

std::string WireOf(const idl::iVector3& v, FieldOrder order) {
    return Fields(order).Double(1, v.x).Double(2, v.y).Double(3, v.z).str();
}

std::string WireOf(const idl::iQuaternion& q, FieldOrder order) {
    return Fields(order).Double(1, q.x).Double(2, q.y).Double(3, q.z).Double(4, q.w).str();
}

// rotation and position are nested structs encoded in the same order as the parent. The three
// timestamps are 64-bit fields.
std::string WireOf(const idl::iHeadPose& p, FieldOrder order) {
    return Fields(order)
        .Struct(1, WireOf(p.rotation, order))
        .Struct(2, WireOf(p.position, order))
        .I64(3, p.poseTimeStampNs)
        .I64(4, p.poseFetchTimeNs)
        .I64(5, p.expectedDisplayTimeNs)
        .str();
}

// Every scalar here goes out as I32, including the flags. The seven vector and quaternion members
// follow as nested structs 8 to 14.
std::string WireOf(const idl::iControllerData& c, FieldOrder order) {
    return Fields(order)
        .I32(1, c.isConnect)
        .I32(2, c.button)
        .I32(3, c.buttonTouch)
        .I32(4, c.batteryLevel)
        .I32(5, c.triggerForce)
        .I32(6, c.gripForce)
        .I32(7, c.isShow)
        .Struct(8, WireOf(c.joyStickPos, order))
        .Struct(9, WireOf(c.position, order))
        .Struct(10, WireOf(c.rotation, order))
        .Struct(11, WireOf(c.velocity, order))
        .Struct(12, WireOf(c.acceleration, order))
        .Struct(13, WireOf(c.angVelocity, order))
        .Struct(14, WireOf(c.angAcceleration, order))
        .str();
}

std::string WireOf(const idl::iCDataGroup& g, FieldOrder order) {
    return Fields(order).Struct(1, WireOf(g.left, order)).Struct(2, WireOf(g.right, order)).str();
}

std::string WireOf(const idl::iEyeData& e, FieldOrder order) {
    return Fields(order)
        .Double(1, e.near_)
        .Double(2, e.far_)
        .Double(3, e.left_)
        .Double(4, e.right_)
        .Double(5, e.bottom_)
        .Double(6, e.top_)
        .Double(7, e.ipd_)
        .str();
}

// length is written as given, separately from the buffer's own byte count, so a test can make the
// two differ.
std::string WireOf(const idl::iVideoFrame& f, FieldOrder order) {
    return Fields(order)
        .Binary(1, f.buffer)
        .I32(2, f.length)
        .I32(3, f.type)
        .I64(4, f.frameIndex)
        .Struct(5, WireOf(f.headPos, order))
        .str();
}

// A call with no arguments: the header is followed at once by the stop that ends an empty argument
// struct. The sequence id is 0.
std::string CallOf(const std::string& method) { return WireBytes().Message(method, wire::kCall, 0).Stop().str(); }

// A oneway message whose argument struct holds the frame as field 1. The frame is encoded in
// WireOf's default order.
std::string SendVideoFrameOf(const idl::iVideoFrame& frame) {
    return WireBytes()
        .Message("SendVideoFrame", wire::kOneway, 0)
        .Field(wire::kStruct, 1)
        .Raw(WireOf(frame))
        .Stop()
        .str();
}

// The result struct goes in as field 0 of the reply. result must already be encoded, for example
// by WireOf, and seqid is written as given.
std::string ReplyOf(const std::string& method, const std::string& result, int32_t seqid) {
    return WireBytes().Message(method, wire::kReply, seqid).Field(wire::kStruct, 0).Raw(result).Stop().str();
}

// The exception struct carries the message as binary field 1 and the type as I32 field 2.
std::string ExceptionReplyOf(const std::string& method, const std::string& message, int32_t type, int32_t seqid) {
    return WireBytes()
        .Message(method, wire::kException, seqid)
        .Field(wire::kBinary, 1)
        .Binary(message)
        .Field(wire::kI32, 2)
        .I32(type)
        .Stop()
        .str();
}

}  // namespace vesk::test
