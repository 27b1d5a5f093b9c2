// An NVENC session on Direct3D 11 whose encoded output stays in video memory, in buffers the
// caller reads on the GPU. Nothing in the system creates one.
#pragma once

#include <d3d11.h>

#include <vector>

#include "encoding/NvEncoderD3D11.h"

class NvEncoderOutputInVidMemD3D11 : public NvEncoderD3D11 {
public:
    NvEncoderOutputInVidMemD3D11(ID3D11Device* device, uint32_t width, uint32_t height,
                                 NV_ENC_BUFFER_FORMAT bufferFormat, bool motionEstimationOnly);
    ~NvEncoderOutputInVidMemD3D11() override;

    void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) override;
    void ReleaseEncoder() override;
    // outputs gets the buffers of the frames collected; they stay owned by this object.
    void EncodeFrame(std::vector<ID3D11Buffer*>& outputs, NV_ENC_PIC_PARAMS* picParams = nullptr);
    void EndEncode(std::vector<ID3D11Buffer*>& outputs);
    void RunMotionEstimation(std::vector<ID3D11Buffer*>& outputs);
    // Bytes of one output buffer.
    uint32_t OutputBufferSize();

private:
    using NvEncoder::EncodeFrame;
    using NvEncoder::EndEncode;
    using NvEncoder::RunMotionEstimation;

    void AllocateOutputBuffers(int32_t count);
    void FreeOutputBuffers();
    void DrainOutput();
    void MapResources(uint32_t slot);
    // Also the slot's output buffer.
    void UnmapRefusedSlot(const char* operation, uint32_t slot);
    void GetEncodedPacket(std::vector<ID3D11Buffer*>& outputs, bool withLag);

    std::vector<NV_ENC_OUTPUT_PTR> m_vMappedOutputBuffers;
    std::vector<ID3D11Buffer*> m_vOutputBuffers;
    std::vector<NV_ENC_REGISTERED_PTR> m_vRegisteredOutputResources;
};
