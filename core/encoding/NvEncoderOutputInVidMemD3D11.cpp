/*
 * Makes the encoder write bitstreams or motion vectors into Direct3D 11 buffers in video memory
 * and return those buffers instead of copying bytes to the host. After the base session is
 * created, one output buffer per slot is made and registered. Each submission maps that buffer
 * next to the slot's input. Collection unmaps the slot and hands the caller the buffers in
 * submission order. Teardown flushes with end of stream, then unmaps, unregisters and releases the
 * buffers before the base session is released.
 */
#include "encoding/NvEncoderOutputInVidMemD3D11.h"

#include "encoding/NVENCException.h"

NvEncoderOutputInVidMemD3D11::NvEncoderOutputInVidMemD3D11(ID3D11Device* device, uint32_t width, uint32_t height,
                                                           NV_ENC_BUFFER_FORMAT bufferFormat,
                                                           bool motionEstimationOnly)
    : NvEncoderD3D11(device, width, height, bufferFormat, 0, motionEstimationOnly, true) {}

// Each step has its own try, so an error while draining does not stop the buffers being freed, and
// nothing escapes the destructor.
NvEncoderOutputInVidMemD3D11::~NvEncoderOutputInVidMemD3D11() {
    try {
        DrainOutput();
    } catch (...) {
    }
    try {
        FreeOutputBuffers();
    } catch (...) {
    }
}

// In motion-estimation mode the size is 24 bytes for each 16×16 block, rounding up, so 1920×1080
// gives 120 × 68 × 24 = 195840. Otherwise it is twice the raw frame plus 256, rounded up to a
// multiple of 4, so 101 becomes 104.
uint32_t NvEncoderOutputInVidMemD3D11::OutputBufferSize() {
    if (m_bMotionEstimationOnly) {
        return ((m_nWidth + 15) / 16) * ((m_nHeight + 15) / 16) * 24;
    }
    const uint32_t size = 2 * static_cast<uint32_t>(GetFrameSize()) + 256;
    return (size + 3) & ~3u;
}

// The base runs first so m_nEncoderBuffer is known. The mapped list is filled with nulls so
// MapResources and the unmaps can index it by slot.
void NvEncoderOutputInVidMemD3D11::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) {
    NvEncoder::CreateEncoder(params);
    AllocateOutputBuffers(m_nEncoderBuffer);
    m_vMappedOutputBuffers.assign(static_cast<size_t>(m_nEncoderBuffer), nullptr);
}

// Drain and free need the session handle, so they must run before the base releases it.
void NvEncoderOutputInVidMemD3D11::ReleaseEncoder() {
    if (m_hEncoder == nullptr) {
        return;
    }
    DrainOutput();
    FreeOutputBuffers();
    NvEncoder::ReleaseEncoder();
}

void NvEncoderOutputInVidMemD3D11::AllocateOutputBuffers(int32_t count) {
    const uint32_t size = OutputBufferSize();
    for (int32_t i = 0; i < count; ++i) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = size;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_VIDEO_ENCODER | D3D11_BIND_SHADER_RESOURCE;
        desc.CPUAccessFlags = 0;
        ID3D11Buffer* buffer = nullptr;
        // A failed creation leaves a null buffer, which the loop below registers as null.
        if (m_pD3DDevice == nullptr || m_pD3DDevice->CreateBuffer(&desc, nullptr, &buffer) != S_OK) {
            NVENC_THROW_ERROR("NvEncoderOutputInVidMemD3D11::AllocateOutputBuffers", "Failed to create ID3D11Buffer",
                              NV_ENC_ERR_OUT_OF_MEMORY);
            buffer = nullptr;
        }
        m_vOutputBuffers.push_back(buffer);
    }
    const NV_ENC_BUFFER_USAGE usage = m_bMotionEstimationOnly ? NV_ENC_OUTPUT_MOTION_VECTOR : NV_ENC_OUTPUT_BITSTREAM;
    // One registration per slot, null where the slot has no buffer: each slot maps its own.
    for (ID3D11Buffer* buffer : m_vOutputBuffers) {
        // Each buffer is registered as a single row of size bytes in U8 format.
        m_vRegisteredOutputResources.push_back(
            buffer != nullptr ? RegisterResource(buffer, NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX, static_cast<int32_t>(size),
                                                 1, 0, NV_ENC_BUFFER_FORMAT_U8, usage)
                              : nullptr);
    }
}

// The base unmaps the inputs, and this also drops the output mapping of the refused slot.
void NvEncoderOutputInVidMemD3D11::UnmapRefusedSlot(const char* operation, uint32_t slot) {
    NvEncoder::UnmapRefusedSlot(operation, slot);
    if (slot < m_vMappedOutputBuffers.size() && m_vMappedOutputBuffers[slot] != nullptr) {
        NVENC_API_CALL(operation, m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedOutputBuffers[slot]));
        m_vMappedOutputBuffers[slot] = nullptr;
    }
}

void NvEncoderOutputInVidMemD3D11::MapResources(uint32_t slot) {
    NvEncoder::MapResources(slot);
    NV_ENC_MAP_INPUT_RESOURCE mapOutput{};
    mapOutput.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    // A slot beyond the registrations maps a null resource.
    mapOutput.registeredResource = slot < m_vRegisteredOutputResources.size() ? m_vRegisteredOutputResources[slot] : nullptr;
    NVENC_API_CALL("NvEncoderOutputInVidMemD3D11::MapResources", m_nvenc.nvEncMapInputResource(m_hEncoder, &mapOutput));
    m_vMappedOutputBuffers[slot] = mapOutput.mappedResource;
}

// Unlike the base version, this collects with lag, so outputs can stay empty until enough frames
// have been submitted.
void NvEncoderOutputInVidMemD3D11::EncodeFrame(std::vector<ID3D11Buffer*>& outputs, NV_ENC_PIC_PARAMS* picParams) {
    outputs.clear();
    if (!IsSessionReady() || m_nEncoderBuffer == 0) {
        NVENC_THROW_ERROR("NvEncoderOutputInVidMemD3D11::EncodeFrame", "Encoder device not found",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    const auto slot = static_cast<uint32_t>(m_iSent % m_nEncoderBuffer);
    MapResources(slot);
    const NVENCSTATUS status = SubmitPicture(m_vMappedInputBuffers[slot], m_vMappedOutputBuffers[slot], picParams);
    if (status != NV_ENC_SUCCESS && status != NV_ENC_ERR_NEED_MORE_INPUT) {
        NVENC_THROW_ERROR("NvEncoderOutputInVidMemD3D11::EncodeFrame", "nvEncEncodePicture API failed", status);
        UnmapRefusedSlot("NvEncoderOutputInVidMemD3D11::EncodeFrame", slot);
        return;
    }
    m_iSent += 1;
    GetEncodedPacket(outputs, true);
}

// outputs is not cleared here, so flushed buffers are appended to what the caller passed.
void NvEncoderOutputInVidMemD3D11::EndEncode(std::vector<ID3D11Buffer*>& outputs) {
    if (!IsSessionReady() || m_nEncoderBuffer == 0) {
        NVENC_THROW_ERROR("NvEncoderOutputInVidMemD3D11::EndEncode", "Encoder device not initialized",
                          NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
        return;
    }
    SendEOS();
    GetEncodedPacket(outputs, false);
}

void NvEncoderOutputInVidMemD3D11::RunMotionEstimation(std::vector<ID3D11Buffer*>& outputs) {
    outputs.clear();
    if (!CanRunMotionEstimation("NvEncoderOutputInVidMemD3D11::RunMotionEstimation")) {
        return;
    }
    const auto slot = static_cast<uint32_t>(m_iSent % m_nEncoderBuffer);
    MapResources(slot);
    const NVENCSTATUS status =
        SubmitMotionEstimation(m_vMappedInputBuffers[slot], m_vMappedRefBuffers[slot], m_vMappedOutputBuffers[slot]);
    if (status != NV_ENC_SUCCESS) {
        NVENC_THROW_ERROR("NvEncoderOutputInVidMemD3D11::RunMotionEstimation", "nvEncRunMotionEstimationOnly API failed",
                          status);
        UnmapRefusedSlot("NvEncoderOutputInVidMemD3D11::RunMotionEstimation", slot);
        return;
    }
    m_iSent += 1;
    GetEncodedPacket(outputs, true);
}

// Nothing is waited on or locked. Each collected slot is unmapped, output first, and its buffer is
// handed back for the caller to read on the GPU.
void NvEncoderOutputInVidMemD3D11::GetEncodedPacket(std::vector<ID3D11Buffer*>& outputs, bool withLag) {
    const int32_t end = withLag ? m_iSent - m_nOutputLag : m_iSent;
    while (m_iGot < end) {
        const auto slot = static_cast<size_t>(m_iGot % m_nEncoderBuffer);
        auto unmap = [this](NV_ENC_INPUT_PTR& mapped) {
            if (mapped != nullptr) {
                NVENC_API_CALL("NvEncoderOutputInVidMemD3D11::GetEncodedPacket",
                               m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped));
                mapped = nullptr;
            }
        };
        unmap(m_vMappedOutputBuffers[slot]);
        unmap(m_vMappedInputBuffers[slot]);
        if (m_bMotionEstimationOnly) {
            unmap(m_vMappedRefBuffers[slot]);
        }
        // A slot without a buffer gives a null entry, so there is still one entry per collected
        // frame.
        outputs.push_back(slot < m_vOutputBuffers.size() ? m_vOutputBuffers[slot] : nullptr);
        m_iGot += 1;
    }
}

// Only picture sessions are flushed with end of stream. The returned buffers are discarded.
void NvEncoderOutputInVidMemD3D11::DrainOutput() {
    if (m_hEncoder == nullptr || m_bMotionEstimationOnly) {
        return;
    }
    std::vector<ID3D11Buffer*> outputs;
    EndEncode(outputs);
}

// Mappings are released, then registrations, then the buffers themselves. Status values are
// ignored so teardown always runs to the end.
void NvEncoderOutputInVidMemD3D11::FreeOutputBuffers() {
    if (m_hEncoder == nullptr) {
        return;
    }
    for (NV_ENC_OUTPUT_PTR& mapped : m_vMappedOutputBuffers) {
        if (mapped != nullptr) {
            m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped);
        }
    }
    m_vMappedOutputBuffers.clear();
    for (NV_ENC_REGISTERED_PTR registered : m_vRegisteredOutputResources) {
        if (registered != nullptr) {
            m_nvenc.nvEncUnregisterResource(m_hEncoder, registered);
        }
    }
    m_vRegisteredOutputResources.clear();
    for (ID3D11Buffer* buffer : m_vOutputBuffers) {
        if (buffer != nullptr) {
            buffer->Release();
        }
    }
    m_vOutputBuffers.clear();
}
