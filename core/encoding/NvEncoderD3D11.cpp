/*
 * Binds an NVENC session to a Direct3D 11 device and owns the GPU textures the encoder reads its
 * frames from. The constructor checks the device, then the buffer format, then the session handle
 * the base opened. Only after all three does it take counted references to the device and its
 * immediate context. AllocateInputBuffers creates one texture per slot, plus a second set when
 * motion estimation is on, and passes them to RegisterInputFrames. The destructor and
 * FreeInputBuffers both end in ReleaseInputTextures, which unregisters the textures before
 * releasing them, the context and the device.
 */
#include "encoding/NvEncoderD3D11.h"

#include "encoding/NVENCException.h"

// Only NV12 and ARGB have a texture format here. Every other format yields DXGI_FORMAT_UNKNOWN,
// which the constructor rejects before any texture is described.
DXGI_FORMAT ToDxgiFormat(NV_ENC_BUFFER_FORMAT bufferFormat) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12: return DXGI_FORMAT_NV12;
        // The compositor's format, so a plain copy fills the input; the session stays ARGB.
        case NV_ENC_BUFFER_FORMAT_ARGB: return DXGI_FORMAT_R8G8B8A8_UNORM;
        default: return DXGI_FORMAT_UNKNOWN;
    }
}

NvEncoderD3D11::NvEncoderD3D11(ID3D11Device* device, uint32_t width, uint32_t height,
                               NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t extraOutputDelay,
                               bool motionEstimationOnly, bool outputInVideoMemory)
    : NvEncoder(NV_ENC_DEVICE_TYPE_DIRECTX, device, width, height, bufferFormat, extraOutputDelay,
                motionEstimationOnly, outputInVideoMemory) {
    if (device == nullptr) {
        NVENC_THROW_ERROR("NvEncoderD3D11::NvEncoderD3D11", "Bad d3d11device ptr", NV_ENC_ERR_INVALID_PTR);
        return;
    }
    if (ToDxgiFormat(m_eBufferFormat) == DXGI_FORMAT_UNKNOWN) {
        NVENC_THROW_ERROR("NvEncoderD3D11::NvEncoderD3D11", "Unsupported Buffer format", NV_ENC_ERR_INVALID_PARAM);
    }
    if (m_hEncoder == nullptr) {
        NVENC_THROW_ERROR("NvEncoderD3D11::NvEncoderD3D11", "Encoder Initialization failed", NV_ENC_ERR_INVALID_DEVICE);
        return;
    }
    // The pointer is kept for the life of the object, so the object takes its own reference.
    // GetImmediateContext adds one to the context as well. ReleaseInputTextures drops both.
    m_pD3DDevice = device;
    m_pD3DDevice->AddRef();
    m_pD3DDevice->GetImmediateContext(&m_pD3DContext);
}

NvEncoderD3D11::~NvEncoderD3D11() { ReleaseInputTextures(); }

void NvEncoderD3D11::AllocateInputBuffers(int32_t count) {
    if (!IsSessionReady()) {
        NVENC_THROW_ERROR("NvEncoderD3D11::AllocateInputBuffers", "Encoder intialization failed",
                          NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
    }
    // Motion estimation needs a reference picture for each slot. A second set of count textures is
    // therefore created and registered with the reference flag, set == 1.
    const int sets = m_bMotionEstimationOnly ? 2 : 1;
    for (int set = 0; set < sets; ++set) {
        std::vector<void*> textures;
        for (int32_t i = 0; i < count; ++i) {
            D3D11_TEXTURE2D_DESC desc{};
            // The texture takes the current encode size, but registration below uses the maximum
            // size.
            desc.Width = GetWidth();
            desc.Height = GetHeight();
            desc.MipLevels = 1;
            desc.ArraySize = 1;
            desc.Format = ToDxgiFormat(GetBufferFormat());
            desc.SampleDesc.Count = 1;
            desc.SampleDesc.Quality = 0;
            desc.Usage = D3D11_USAGE_DEFAULT;
            desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
            desc.CPUAccessFlags = 0;
            ID3D11Texture2D* texture = nullptr;
            // If the error macro returns, a null texture is still pushed, so the set keeps count
            // entries and slot indices stay aligned.
            if (m_pD3DDevice == nullptr || m_pD3DDevice->CreateTexture2D(&desc, nullptr, &texture) != S_OK) {
                NVENC_THROW_ERROR("NvEncoderD3D11::AllocateInputBuffers", "Failed to create d3d11textures",
                                  NV_ENC_ERR_OUT_OF_MEMORY);
                texture = nullptr;
            }
            textures.push_back(texture);
        }
        RegisterInputFrames(textures, NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX, static_cast<int32_t>(GetMaxWidth()),
                            static_cast<int32_t>(GetMaxHeight()), 0, GetBufferFormat(), set == 1);
    }
}

void NvEncoderD3D11::FreeInputBuffers() { ReleaseInputTextures(); }

void NvEncoderD3D11::ReleaseInputTextures() {
    // Without a session handle nothing was registered, and the constructor stopped before taking
    // the device reference.
    if (m_hEncoder == nullptr) {
        return;
    }
    // Registrations are undone first, so the encoder no longer refers to textures that are about
    // to be released.
    UnregisterInputFrames();
    for (NvEncInputFrame& frame : m_vInputFrames) {
        if (frame.inputResource != nullptr) {
            static_cast<ID3D11Texture2D*>(frame.inputResource)->Release();
        }
    }
    m_vInputFrames.clear();
    for (NvEncInputFrame& frame : m_vReferenceFrames) {
        if (frame.inputResource != nullptr) {
            static_cast<ID3D11Texture2D*>(frame.inputResource)->Release();
        }
    }
    m_vReferenceFrames.clear();
    // The context is released before the device it came from, and each pointer is nulled so a
    // second call skips it.
    if (m_pD3DContext != nullptr) {
        m_pD3DContext->Release();
        m_pD3DContext = nullptr;
    }
    if (m_pD3DDevice != nullptr) {
        m_pD3DDevice->Release();
        m_pD3DDevice = nullptr;
    }
}
