// An NVENC session on a Direct3D 11 device, with the input textures the encoder reads.
#pragma once

#include <d3d11.h>

#include "encoding/NvEncoder.h"

// The texture format that holds input of that buffer format; DXGI_FORMAT_UNKNOWN when none.
DXGI_FORMAT ToDxgiFormat(NV_ENC_BUFFER_FORMAT bufferFormat);

// Holds one counted reference to the device and one to its immediate context (on which it issues
// no commands) while a session is open; the caller copies each frame into the texture of the
// slot that AcquireInputFrame names.
class NvEncoderD3D11 : public NvEncoder {
public:
    NvEncoderD3D11(ID3D11Device* device, uint32_t width, uint32_t height, NV_ENC_BUFFER_FORMAT bufferFormat,
                   uint32_t extraOutputDelay, bool motionEstimationOnly, bool outputInVideoMemory);
    ~NvEncoderD3D11() override;

protected:
    // One texture of the encode size per buffer (two sets for motion estimation), registered at
    // the maximum encode size.
    void AllocateInputBuffers(int32_t count) override;
    void FreeInputBuffers() override;

    ID3D11Device* m_pD3DDevice = nullptr;
    ID3D11DeviceContext* m_pD3DContext = nullptr;

private:
    void ReleaseInputTextures();
};
