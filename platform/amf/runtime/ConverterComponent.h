// The stand-in's "AMFVideoConverter": RGBA and BGRA surfaces into surfaces of either format, same size.
#pragma once

#include "ComponentBase.h"

namespace vsk::amfrt {

// Converts each surface as it is submitted, on the context's device; the output surface carries
// the input's properties. "MemoryType" must be AMF_MEMORY_DX11 (the default), "OutputFormat"
// RGBA or BGRA (default: the input's), "OutputSize" the input's size (the default): it does not scale.
class ConverterComponent final : public ComponentBase {
public:
    explicit ConverterComponent(Context* context) : ComponentBase(context) {}
    ~ConverterComponent() override { Terminate(); }

protected:
    AMF_RESULT OnInit(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) override;
    AMF_RESULT OnSubmit(amf::AMFData* data) override;
    AMF_RESULT OnDrain() override {
        FinishDrain();
        return AMF_OK;
    }
    void OnTerminate() override {}

private:
    amf::AMF_SURFACE_FORMAT mOutputFormat = amf::AMF_SURFACE_UNKNOWN;
};

}  // namespace vsk::amfrt
