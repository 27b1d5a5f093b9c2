// AMF components (encoders, converters): configured by properties, fed with input data, polled for output.
#pragma once

#include "amf/core/Context.h"
#include "amf/core/Data.h"

namespace amf {

// Submission and QueryOutput may come from two threads at once.
class AMFComponent : public AMFPropertyStorage {
public:
    AMF_DECLARE_IID(0x8b51e5e4, 0x455d, 0x4034, 0xa7, 0x46, 0xde, 0x1b, 0xed, 0xc3, 0xc4, 0x06)

    // Starts the component with the properties set so far, for input of this format and size.
    virtual AMF_RESULT AMF_STD_CALL Init(AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) = 0;
    virtual AMF_RESULT AMF_STD_CALL ReInit(amf_int32 width, amf_int32 height) = 0;
    // Drops every input and output and stops; Init may follow.
    virtual AMF_RESULT AMF_STD_CALL Terminate() = 0;
    // No more input: what was taken comes out, then QueryOutput answers AMF_EOF.
    // AMF_INPUT_FULL when the drain cannot be taken yet.
    virtual AMF_RESULT AMF_STD_CALL Drain() = 0;
    // Drops every input and output not yet taken.
    virtual AMF_RESULT AMF_STD_CALL Flush() = 0;
    // AMF_INPUT_FULL while the component cannot take more input; the data is not taken then.
    virtual AMF_RESULT AMF_STD_CALL SubmitInput(AMFData* pData) = 0;
    // AMF_OK with an output (or none), AMF_REPEAT with none ready yet, AMF_EOF once drained.
    virtual AMF_RESULT AMF_STD_CALL QueryOutput(AMFData** ppData) = 0;
    virtual AMFContext* AMF_STD_CALL GetContext() = 0;
};

typedef AMFInterfacePtr_T<AMFComponent> AMFComponentPtr;

}  // namespace amf
