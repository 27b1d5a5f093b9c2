/*
 * Loads the NVENC driver library and opens one encode session in the constructor, and fills
 * default initialisation parameters from the driver's presets. CreateEncoder validates the
 * parameters, keeps its own copies of them, sizes the slot count, and creates the completion
 * events and output buffers. The derived class's AllocateInputBuffers then makes the inputs, which
 * RegisterInputFrames records as parallel vectors of frames and registrations. Teardown runs in
 * reverse: drain, unmap, unregister, then unregister events, free output buffers and destroy the
 * session. The library is freed last, because every driver call goes through function pointers
 * that live in it.
 */
#include "encoding/NvEncoder.h"

#include <algorithm>

#include "encoding/NVENCException.h"

namespace {

// Packs major and minor into one number to compare with the driver's maximum; for example, major
// 12 and minor 1 give (12 << 4) | 1 = 193.
constexpr uint32_t kRequiredVersion = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;

bool IsYuv444(NV_ENC_BUFFER_FORMAT format) {
    return format == NV_ENC_BUFFER_FORMAT_YUV444 || format == NV_ENC_BUFFER_FORMAT_YUV444_10BIT;
}

bool IsTenBit(NV_ENC_BUFFER_FORMAT format) {
    return format == NV_ENC_BUFFER_FORMAT_YUV420_10BIT || format == NV_ENC_BUFFER_FORMAT_YUV444_10BIT;
}

// Both the outer struct and the nested config need their version fields set before the driver
// accepts them.
NV_ENC_PRESET_CONFIG FreshPresetConfig() {
    NV_ENC_PRESET_CONFIG presetConfig{};
    presetConfig.version = NV_ENC_PRESET_CONFIG_VER;
    presetConfig.presetCfg.version = NV_ENC_CONFIG_VER;
    return presetConfig;
}

void SetMotionEstimationOnlyConfig(NV_ENC_CONFIG& config) {
    config.version = NV_ENC_CONFIG_VER;
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
    config.rcParams.constQP = {28, 31, 25};
}

}  // namespace

// Keeps the requested size as the maximum size until CreateEncoder replaces both from the
// initialise record.
NvEncoder::NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width, uint32_t height,
                     NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t extraOutputDelay, bool motionEstimationOnly,
                     bool outputInVideoMemory, bool skipDriverBuffers)
    : m_bMotionEstimationOnly(motionEstimationOnly),
      m_bOutputInVideoMemory(outputInVideoMemory),
      m_bSkipDriverBuffers(skipDriverBuffers),
      m_nWidth(width),
      m_nHeight(height),
      m_eBufferFormat(bufferFormat),
      m_pDevice(device),
      m_eDeviceType(deviceType),
      m_nExtraOutputDelay(extraOutputDelay),
      m_nMaxWidth(width),
      m_nMaxHeight(height) {
    LoadNvEncApi();
    // Without the library or its exports the function list stays zeroed, so this single check
    // covers every loading failure in LoadNvEncApi.
    if (m_nvenc.nvEncOpenEncodeSessionEx == nullptr) {
        m_nEncoderBuffer = 0;
        NVENC_THROW_ERROR("NvEncoder::NvEncoder", "EncodeAPI not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS sessionParams{};
    sessionParams.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    sessionParams.deviceType = m_eDeviceType;
    sessionParams.device = m_pDevice;
    sessionParams.apiVersion = NVENCAPI_VERSION;
    void* encoder = nullptr;
    NVENC_API_CALL("NvEncoder::NvEncoder", m_nvenc.nvEncOpenEncodeSessionEx(&sessionParams, &encoder));
    // When opening fails the handle stays null, so every later operation takes its no-session
    // path.
    if (encoder == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::NvEncoder", "nvEncOpenEncodeSessionEx", NV_ENC_ERR_NO_ENCODE_DEVICE);
    }
    m_hEncoder = encoder;
}

void NvEncoder::LoadNvEncApi() {
    // On failure m_hNvEncLibrary stays null, so the destructor has nothing to free.
    HMODULE library = LoadLibraryW(L"nvEncodeAPI64.dll");
    if (library == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::LoadNvEncApi",
                          "NVENC library file is not found. Please ensure NV driver is installed",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    m_hNvEncLibrary = library;

    auto getMaxSupportedVersion = reinterpret_cast<PNVENCODEAPIGETMAXSUPPORTEDVERSION>(
        GetProcAddress(library, "NvEncodeAPIGetMaxSupportedVersion"));
    // Returning here leaves m_nvenc zeroed, and the constructor then logs that EncodeAPI was not
    // found.
    if (getMaxSupportedVersion == nullptr) {
        return;
    }
    uint32_t version = 0;
    NVENC_API_CALL("NvEncoder::LoadNvEncApi", getMaxSupportedVersion(&version));
    // A driver older than the headers is logged, but loading carries on.
    if (kRequiredVersion > version) {
        NVENC_THROW_ERROR("NvEncoder::LoadNvEncApi",
                          "Current Driver Version does not support this NvEncodeAPI version, please upgrade driver",
                          NV_ENC_ERR_INVALID_VERSION);
    }

    auto createInstance =
        reinterpret_cast<PNVENCODEAPICREATEINSTANCE>(GetProcAddress(library, "NvEncodeAPICreateInstance"));
    if (createInstance == nullptr) {
        return;
    }
    // The list is reset and versioned before the driver fills in its function pointers.
    m_nvenc = NV_ENCODE_API_FUNCTION_LIST{};
    m_nvenc.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    NVENC_API_CALL("NvEncoder::LoadNvEncApi", createInstance(&m_nvenc));
}

NvEncoder::~NvEncoder() {
    // The session must be closed before FreeLibrary, because the close calls go through the
    // library's function pointers.
    CloseEncodeSession();
    if (m_hNvEncLibrary != nullptr) {
        FreeLibrary(m_hNvEncLibrary);
        m_hNvEncLibrary = nullptr;
    }
}

void NvEncoder::CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codecGuid, GUID presetGuid,
                                           NV_ENC_TUNING_INFO tuningInfo) {
    if (m_hEncoder == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::CreateDefaultEncoderParams", "Encoder Initialization failed",
                          NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    if (params == nullptr || params->encodeConfig == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::CreateDefaultEncoderParams",
                          "pInitializeParams and pInitializeParams->encodeConfig can't be NULL",
                          NV_ENC_ERR_INVALID_PTR);
        return;
    }
    // Keeps the caller's config pointer, because zeroing the record below also clears
    // encodeConfig.
    NV_ENC_CONFIG* config = params->encodeConfig;
    *config = NV_ENC_CONFIG{};
    config->version = NV_ENC_CONFIG_VER;
    *params = NV_ENC_INITIALIZE_PARAMS{};
    params->encodeConfig = config;
    params->version = NV_ENC_INITIALIZE_PARAMS_VER;

    params->encodeGUID = codecGuid;
    params->presetGUID = presetGuid;
    params->encodeWidth = m_nWidth;
    params->encodeHeight = m_nHeight;
    params->darWidth = m_nWidth;
    params->darHeight = m_nHeight;
    // A fixed 30/1 frame rate; callers that need another rate change these fields after this call.
    params->frameRateNum = 30;
    params->frameRateDen = 1;
    params->enablePTD = 1;
    params->reportSliceOffsets = 0;
    params->enableSubFrameWrite = 0;
    params->maxEncodeWidth = m_nWidth;
    params->maxEncodeHeight = m_nHeight;
    params->enableMEOnlyMode = m_bMotionEstimationOnly ? 1 : 0;
    params->enableOutputInVidmem = m_bOutputInVideoMemory ? 1 : 0;
    // Asynchronous mode is requested only when the driver reports support for it; QueryCapability
    // gives 0, and so synchronous mode, without a session.
    if (!m_bOutputInVideoMemory) {
        params->enableEncodeAsync =
            static_cast<uint32_t>(QueryCapability(codecGuid, NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT));
    }

    NV_ENC_PRESET_CONFIG presetConfig = FreshPresetConfig();
    m_nvenc.nvEncGetEncodePresetConfig(m_hEncoder, codecGuid, presetGuid, &presetConfig);
    *config = presetConfig.presetCfg;
    // These three values stay in effect only on the motion-estimation-only path; otherwise the
    // tuned preset below replaces the whole config, these fields included.
    config->frameIntervalP = 1;
    config->gopLength = NVENC_INFINITE_GOPLENGTH;
    config->rcParams.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;

    if (!m_bMotionEstimationOnly) {
        params->tuningInfo = tuningInfo;
        NV_ENC_PRESET_CONFIG tunedConfig = FreshPresetConfig();
        m_nvenc.nvEncGetEncodePresetConfigEx(m_hEncoder, codecGuid, presetGuid, tuningInfo, &tunedConfig);
        *config = tunedConfig.presetCfg;
    } else {
        SetMotionEstimationOnlyConfig(m_encodeConfig);
    }

    // Codec-specific fields are set after the preset copy so that the preset cannot overwrite
    // them; 3 selects 4:4:4 chroma.
    if (codecGuid == NV_ENC_CODEC_H264_GUID) {
        if (IsYuv444(m_eBufferFormat)) {
            config->encodeCodecConfig.h264Config.chromaFormatIDC = 3;
        }
        // The IDR period follows whatever GOP length the active preset left in the config.
        config->encodeCodecConfig.h264Config.idrPeriod = config->gopLength;
    } else if (codecGuid == NV_ENC_CODEC_HEVC_GUID) {
        // A bit depth minus 8 of 2 means 10-bit samples, and 0 means 8-bit.
        config->encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = IsTenBit(m_eBufferFormat) ? 2 : 0;
        if (IsYuv444(m_eBufferFormat)) {
            config->encodeCodecConfig.hevcConfig.chromaFormatIDC = 3;
        }
        config->encodeCodecConfig.hevcConfig.idrPeriod = config->gopLength;
    }

    // The buffer format is written only in this mode; in the other modes it stays zero from the
    // reset above.
    if (m_bSkipDriverBuffers) {
        params->bufferFormat = m_eBufferFormat;
    }
}

int NvEncoder::QueryCapability(GUID codecGuid, NV_ENC_CAPS capsToQuery) {
    // Callers read 0 as "not supported".
    if (m_hEncoder == nullptr) {
        return 0;
    }
    NV_ENC_CAPS_PARAM capsParam{};
    capsParam.version = NV_ENC_CAPS_PARAM_VER;
    capsParam.capsToQuery = capsToQuery;
    int value = 0;
    // If the driver rejects the query, value keeps its initial 0.
    m_nvenc.nvEncGetEncodeCaps(m_hEncoder, codecGuid, &capsParam, &value);
    return value;
}

// The checks only log; initialisation still goes ahead after a logged invalid parameter.
void NvEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) {
    if (m_hEncoder == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    if (params == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid NV_ENC_INITIALIZE_PARAMS ptr", NV_ENC_ERR_INVALID_PTR);
        return;
    }
    if (params->encodeWidth == 0 || params->encodeHeight == 0) {
        NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid encoder width and height", NV_ENC_ERR_INVALID_PARAM);
    }
    const bool h264 = params->encodeGUID == NV_ENC_CODEC_H264_GUID;
    const bool hevc = params->encodeGUID == NV_ENC_CODEC_HEVC_GUID;
    if (!h264 && !hevc) {
        NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid codec guid", NV_ENC_ERR_INVALID_PARAM);
    }
    // H.264 cannot take 10-bit input, so a 10-bit buffer format is only valid with HEVC.
    if (h264 && IsTenBit(m_eBufferFormat)) {
        NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "10-bit format isn't supported by H264 encoder",
                          NV_ENC_ERR_INVALID_PARAM);
    }
    if (params->encodeConfig != nullptr) {
        const NV_ENC_CODEC_CONFIG& codecConfig = params->encodeConfig->encodeCodecConfig;
        if (h264 && m_eBufferFormat == NV_ENC_BUFFER_FORMAT_YUV444 && codecConfig.h264Config.chromaFormatIDC != 3) {
            NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid ChromaFormatIDC", NV_ENC_ERR_INVALID_PARAM);
        }
        if (hevc && IsTenBit(m_eBufferFormat) && codecConfig.hevcConfig.pixelBitDepthMinus8 != 2) {
            NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid PixelBitdepth", NV_ENC_ERR_INVALID_PARAM);
        }
        if (hevc && IsYuv444(m_eBufferFormat) && codecConfig.hevcConfig.chromaFormatIDC != 3) {
            NVENC_THROW_ERROR("NvEncoder::CreateEncoder", "Invalid ChromaFormatIDC", NV_ENC_ERR_INVALID_PARAM);
        }
    }

    // The record is copied so that the session never points into the caller's memory, and
    // encodeConfig is rebound to the member copy below.
    m_initializeParams = *params;
    m_initializeParams.version = NV_ENC_INITIALIZE_PARAMS_VER;
    if (params->encodeConfig != nullptr) {
        m_encodeConfig = *params->encodeConfig;
        m_encodeConfig.version = NV_ENC_CONFIG_VER;
    } else if (!m_bMotionEstimationOnly) {
        // With no config given, the driver's tuned preset for the record's codec, preset and
        // tuning supplies one.
        NV_ENC_PRESET_CONFIG presetConfig = FreshPresetConfig();
        m_nvenc.nvEncGetEncodePresetConfigEx(m_hEncoder, params->encodeGUID, params->presetGUID, params->tuningInfo,
                                             &presetConfig);
        m_encodeConfig = presetConfig.presetCfg;
    } else {
        SetMotionEstimationOnlyConfig(m_encodeConfig);
    }
    m_initializeParams.encodeConfig = &m_encodeConfig;
    // The result is logged, but the session is marked initialised whatever the driver returned.
    NVENC_API_CALL("NvEncoder::CreateEncoder", m_nvenc.nvEncInitializeEncoder(m_hEncoder, &m_initializeParams));

    m_bEncoderInitialized = true;
    // Size and maximum size come from the record, so a later GetWidth reflects what was actually
    // initialised.
    m_nWidth = m_initializeParams.encodeWidth;
    m_nHeight = m_initializeParams.encodeHeight;
    m_nMaxWidth = m_initializeParams.maxEncodeWidth;
    m_nMaxHeight = m_initializeParams.maxEncodeHeight;

    // One slot per frame the encoder can hold back: for example, frameIntervalP 1, lookahead 4 and
    // extra delay 2 give 7 slots and an output lag of 6; with only frameIntervalP 1 that is 1 slot
    // and lag 0.
    m_nEncoderBuffer = m_encodeConfig.frameIntervalP + static_cast<int32_t>(m_encodeConfig.rcParams.lookaheadDepth) +
                       static_cast<int32_t>(m_nExtraOutputDelay);
    m_nOutputLag = m_nEncoderBuffer - 1;

    // Events are needed only when output is collected from system memory; otherwise the vector is
    // not resized and, starting empty, creates none.
    if (!m_bOutputInVideoMemory) {
        m_vCompletionEvents.assign(static_cast<size_t>(m_nEncoderBuffer), nullptr);
    }
    for (HANDLE& event : m_vCompletionEvents) {
        // An auto-reset event that starts unsignalled, so each wait consumes exactly one
        // completion.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // In skip mode the events exist, but the driver is never told about them.
        if (!m_bSkipDriverBuffers) {
            NV_ENC_EVENT_PARAMS eventParams{};
            eventParams.version = NV_ENC_EVENT_PARAMS_VER;
            eventParams.completionEvent = event;
            m_nvenc.nvEncRegisterAsyncEvent(m_hEncoder, &eventParams);
        }
    }

    // Skip mode creates neither mapping slots nor driver output buffers; motion estimation gets
    // reference slots and MV buffers, and normal encoding gets bitstream buffers.
    if (!m_bSkipDriverBuffers) {
        m_vMappedInputBuffers.assign(static_cast<size_t>(m_nEncoderBuffer), nullptr);
        if (m_bMotionEstimationOnly) {
            m_vMappedRefBuffers.assign(static_cast<size_t>(m_nEncoderBuffer), nullptr);
            if (!m_bOutputInVideoMemory) {
                InitializeMVOutputBuffer();
            }
        } else if (!m_bOutputInVideoMemory) {
            m_vBitstreamOutputBuffers.assign(static_cast<size_t>(m_nEncoderBuffer), nullptr);
            InitializeBitstreamBuffer();
        }
    }

    // Runs last, so the derived class sees the final slot count and an initialised session.
    AllocateInputBuffers(m_nEncoderBuffer);
}

// Relies on the vector having been sized to the slot count first; a failed creation leaves a null
// entry, which the free loop skips.
void NvEncoder::InitializeBitstreamBuffer() {
    for (size_t i = 0; i < m_vBitstreamOutputBuffers.size(); ++i) {
        NV_ENC_CREATE_BITSTREAM_BUFFER create{};
        create.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
        NVENC_API_CALL("NvEncoder::InitializeBitstreamBuffer", m_nvenc.nvEncCreateBitstreamBuffer(m_hEncoder, &create));
        m_vBitstreamOutputBuffers[i] = create.bitstreamBuffer;
    }
}

// Appends rather than assigns, so the vector must be empty beforehand; FreeMotionVectorBuffers
// clears it.
void NvEncoder::InitializeMVOutputBuffer() {
    for (int32_t i = 0; i < m_nEncoderBuffer; ++i) {
        NV_ENC_CREATE_MV_BUFFER create{};
        create.version = NV_ENC_CREATE_MV_BUFFER_VER;
        NVENC_API_CALL("NvEncoder::InitializeMVOutputBuffer", m_nvenc.nvEncCreateMVBuffer(m_hEncoder, &create));
        m_vMotionVectorBuffers.push_back(create.mvBuffer);
    }
}

// Each resource is registered once; the frame and registration vectors it goes into stay parallel,
// so index i in one matches index i in the other.
void NvEncoder::RegisterInputFrames(std::vector<void*> inputFrames, NV_ENC_INPUT_RESOURCE_TYPE resourceType,
                                    int32_t width, int32_t height, int32_t pitch, NV_ENC_BUFFER_FORMAT bufferFormat,
                                    bool referenceFrame) {
    for (void* resource : inputFrames) {
        NV_ENC_REGISTERED_PTR registered =
            RegisterResource(resource, resourceType, width, height, pitch, bufferFormat, NV_ENC_INPUT_IMAGE);
        // Only the first two chroma offsets are kept; a format with fewer planes leaves the
        // missing entries at 0.
        std::vector<uint32_t> chromaOffsets;
        GetChromaSubPlaneOffsets(bufferFormat, static_cast<uint32_t>(pitch), static_cast<uint32_t>(height),
                                 chromaOffsets);
        NvEncInputFrame frame;
        frame.inputResource = resource;
        frame.chromaOffsets[0] = chromaOffsets.size() > 0 ? chromaOffsets[0] : 0;
        frame.chromaOffsets[1] = chromaOffsets.size() > 1 ? chromaOffsets[1] : 0;
        frame.numChromaPlanes = static_cast<uint32_t>(GetNumChromaPlanes(bufferFormat));
        frame.pitch = static_cast<uint32_t>(pitch);
        frame.chromaPitch = static_cast<uint32_t>(GetChromaPitch(bufferFormat, static_cast<uint32_t>(pitch)));
        frame.bufferFormat = bufferFormat;
        frame.resourceType = resourceType;
        if (referenceFrame) {
            m_vRegisteredResourcesForReference.push_back(registered);
            m_vReferenceFrames.push_back(frame);
        } else {
            m_vRegisteredResources.push_back(registered);
            m_vInputFrames.push_back(frame);
        }
    }
}

// A failed registration is logged and returns whatever the driver left in the zeroed field,
// normally null.
NV_ENC_REGISTERED_PTR NvEncoder::RegisterResource(void* resource, NV_ENC_INPUT_RESOURCE_TYPE resourceType,
                                                  int32_t width, int32_t height, int32_t pitch,
                                                  NV_ENC_BUFFER_FORMAT bufferFormat, NV_ENC_BUFFER_USAGE bufferUsage,
                                                  NV_ENC_FENCE_POINT_D3D12* inputFencePoint,
                                                  NV_ENC_FENCE_POINT_D3D12* outputFencePoint) {
    NV_ENC_REGISTER_RESOURCE registration{};
    registration.version = NV_ENC_REGISTER_RESOURCE_VER;
    registration.resourceType = resourceType;
    registration.width = static_cast<uint32_t>(width);
    registration.height = static_cast<uint32_t>(height);
    registration.pitch = static_cast<uint32_t>(pitch);
    registration.subResourceIndex = 0;
    registration.resourceToRegister = resource;
    registration.bufferFormat = bufferFormat;
    registration.bufferUsage = bufferUsage;
    registration.pInputFencePoint = inputFencePoint;
    registration.pOutputFencePoint = outputFencePoint;
    NVENC_API_CALL("NvEncoder::RegisterResource", m_nvenc.nvEncRegisterResource(m_hEncoder, &registration));
    return registration.registeredResource;
}

void NvEncoder::UnregisterInputFrames() {
    // Drains first so that no frame is in flight while its inputs are unmapped.
    DrainEncoder();
    // Mapped inputs are unmapped before their registrations are removed, because a mapping refers
    // to its registration.
    if (m_bMotionEstimationOnly) {
        for (NV_ENC_INPUT_PTR mapped : m_vMappedRefBuffers) {
            if (mapped != nullptr) {
                m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped);
            }
        }
        m_vMappedRefBuffers.clear();
    }
    for (NV_ENC_INPUT_PTR mapped : m_vMappedInputBuffers) {
        if (mapped != nullptr) {
            m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped);
        }
    }
    m_vMappedInputBuffers.clear();
    for (NV_ENC_REGISTERED_PTR registered : m_vRegisteredResources) {
        if (registered != nullptr) {
            m_nvenc.nvEncUnregisterResource(m_hEncoder, registered);
        }
    }
    m_vRegisteredResources.clear();
    for (NV_ENC_REGISTERED_PTR registered : m_vRegisteredResourcesForReference) {
        if (registered != nullptr) {
            m_nvenc.nvEncUnregisterResource(m_hEncoder, registered);
        }
    }
    m_vRegisteredResourcesForReference.clear();
}

void NvEncoder::DrainEncoder() {
    // Neither mode collects packets through EndEncode, so there is nothing to drain.
    if (m_bMotionEstimationOnly || m_bOutputInVideoMemory) {
        return;
    }
    try {
        std::vector<std::vector<uint8_t>> packets;
        // The drained packets go into a local vector and are discarded.
        EndEncode(packets);
    } catch (...) {
        // Teardown goes on whatever the drain did.
    }
}

void NvEncoder::ReleaseEncoder() {
    if (m_hEncoder == nullptr) {
        return;
    }
    // Inputs go first, while the session they were registered with still exists.
    FreeInputBuffers();
    CloseEncodeSession();
}

// Safe to call twice: ReleaseEncoder and the destructor both call it, and the null handle ends the
// second call.
void NvEncoder::CloseEncodeSession() {
    if (m_hEncoder == nullptr) {
        return;
    }
    for (HANDLE event : m_vCompletionEvents) {
        if (event == nullptr) {
            continue;
        }
        // Only events that were registered with the driver are unregistered, matching
        // CreateEncoder.
        if (!m_bSkipDriverBuffers) {
            NV_ENC_EVENT_PARAMS eventParams{};
            eventParams.version = NV_ENC_EVENT_PARAMS_VER;
            eventParams.completionEvent = event;
            m_nvenc.nvEncUnregisterAsyncEvent(m_hEncoder, &eventParams);
        }
        CloseHandle(event);
    }
    m_vCompletionEvents.clear();
    // The session destroys motion-vector buffers in motion-estimation mode, and bitstream buffers
    // otherwise unless skip mode created none.
    if (m_bMotionEstimationOnly) {
        FreeMotionVectorBuffers();
    } else if (!m_bSkipDriverBuffers) {
        FreeBitstreamBuffers();
    }
    m_nvenc.nvEncDestroyEncoder(m_hEncoder);
    m_hEncoder = nullptr;
    m_bEncoderInitialized = false;
}

void NvEncoder::FreeBitstreamBuffers() {
    for (NV_ENC_OUTPUT_PTR buffer : m_vBitstreamOutputBuffers) {
        if (buffer != nullptr) {
            m_nvenc.nvEncDestroyBitstreamBuffer(m_hEncoder, buffer);
        }
    }
    m_vBitstreamOutputBuffers.clear();
}

void NvEncoder::FreeMotionVectorBuffers() {
    for (NV_ENC_OUTPUT_PTR buffer : m_vMotionVectorBuffers) {
        if (buffer != nullptr) {
            m_nvenc.nvEncDestroyMVBuffer(m_hEncoder, buffer);
        }
    }
    m_vMotionVectorBuffers.clear();
}

void NvEncoder::GetInitializeParams(NV_ENC_INITIALIZE_PARAMS* params) {
    if (params == nullptr || params->encodeConfig == nullptr) {
        NVENC_THROW_ERROR("NvEncoder::GetInitializeParams",
                          "Both pInitializeParams and pInitializeParams->encodeConfig can't be NULL",
                          NV_ENC_ERR_INVALID_PTR);
        return;
    }
    // Saves the caller's config pointer, because copying the record would overwrite it with the
    // address of the member config.
    NV_ENC_CONFIG* config = params->encodeConfig;
    *config = m_encodeConfig;
    *params = m_initializeParams;
    params->encodeConfig = config;
}

bool NvEncoder::Reconfigure(const NV_ENC_RECONFIGURE_PARAMS* reconfigureParams) {
    // Copies into a local because the driver call takes a non-const pointer.
    NV_ENC_RECONFIGURE_PARAMS params = *reconfigureParams;
    NVENC_API_CALL("NvEncoder::Reconfigure", m_nvenc.nvEncReconfigureEncoder(m_hEncoder, &params));
    // The stored record is updated even when the driver rejected the reconfiguration.
    m_initializeParams = reconfigureParams->reInitEncodeParams;
    // Without a new config the old one stays, and the record is pointed back at the member copy.
    if (reconfigureParams->reInitEncodeParams.encodeConfig != nullptr) {
        m_encodeConfig = *reconfigureParams->reInitEncodeParams.encodeConfig;
    }
    m_initializeParams.encodeConfig = &m_encodeConfig;
    m_nWidth = m_initializeParams.encodeWidth;
    m_nHeight = m_initializeParams.encodeHeight;
    m_nMaxWidth = m_initializeParams.maxEncodeWidth;
    m_nMaxHeight = m_initializeParams.maxEncodeHeight;
    return true;
}

void NvEncoder::GetSequenceParams(std::vector<uint8_t>& seqParams) {
    // Sequence headers larger than 1024 bytes cannot be returned here.
    uint8_t buffer[1024] = {};
    uint32_t written = 0;
    NV_ENC_SEQUENCE_PARAM_PAYLOAD payload{};
    payload.version = NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER;
    payload.inBufferSize = sizeof(buffer);
    payload.spsppsBuffer = buffer;
    payload.outSPSPPSPayloadSize = &written;
    NVENC_API_CALL("NvEncoder::GetSequenceParams", m_nvenc.nvEncGetSequenceParams(m_hEncoder, &payload));
    // The clamp keeps the copy inside the buffer whatever size the driver reports; a failed call
    // leaves written at 0 and an empty result.
    seqParams.assign(buffer, buffer + std::min<uint32_t>(written, sizeof(buffer)));
}
