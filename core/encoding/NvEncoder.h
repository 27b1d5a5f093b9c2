// One NVENC hardware encode session on a graphics device that a derived class supplies: loading
// the driver's library, default parameters, the encoder's slots, events and bitstream buffers,
// per-frame submission and collection, and teardown.
#pragma once

#include <nvEncodeAPI.h>
#include <windows.h>

#include <cstdint>
#include <vector>

// One input slot: the device resource the caller fills before the frame is submitted.
struct NvEncInputFrame {
    void* inputResource = nullptr;  // ID3D11Texture2D* on Direct3D 11
    uint32_t chromaOffsets[2] = {0, 0};
    uint32_t numChromaPlanes = 0;
    uint32_t pitch = 0;
    uint32_t chromaPitch = 0;
    NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    NV_ENC_INPUT_RESOURCE_TYPE resourceType = NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX;
};

// Never throws: each failure is one log line (NVENCException.h), after which the operation goes
// on or stops. Without a session every later operation changes nothing. Used by one thread at a
// time. A session is opened only by the constructor: after ReleaseEncoder the object is deleted.
class NvEncoder {
public:
    NvEncoder(const NvEncoder&) = delete;
    NvEncoder& operator=(const NvEncoder&) = delete;

    // Fills params and the config that params->encodeConfig points at: the driver's preset
    // configuration for codec, preset and tuning, at the session's size.
    void CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codecGuid, GUID presetGuid,
                                    NV_ENC_TUNING_INFO tuningInfo);
    // The driver's answer; 0 without a session or when the driver rejects the query.
    int QueryCapability(GUID codecGuid, NV_ENC_CAPS capsToQuery);
    // Initialises the hardware encoder and its slots, events, bitstream buffers and inputs.
    virtual void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params);
    // Frees the input resources and closes the session.
    virtual void ReleaseEncoder();
    // The slot to fill before the next EncodeFrame; null when there is none.
    const NvEncInputFrame* AcquireInputFrame();
    const NvEncInputFrame* AcquireReferenceFrame();
    // Encodes the frame in the current slot; packets gets the packets that became ready.
    virtual void EncodeFrame(std::vector<std::vector<uint8_t>>& packets, NV_ENC_PIC_PARAMS* picParams = nullptr);
    // End of stream: packets gets what was not yet collected.
    virtual void EndEncode(std::vector<std::vector<uint8_t>>& packets);
    void RunMotionEstimation(std::vector<uint8_t>& mvData);
    bool Reconfigure(const NV_ENC_RECONFIGURE_PARAMS* reconfigureParams);
    void GetSequenceParams(std::vector<uint8_t>& seqParams);
    // Copies the session's record and config out; the caller supplies both.
    void GetInitializeParams(NV_ENC_INITIALIZE_PARAMS* params);

    uint32_t GetWidth() const { return m_nWidth; }
    uint32_t GetHeight() const { return m_nHeight; }
    NV_ENC_BUFFER_FORMAT GetBufferFormat() const { return m_eBufferFormat; }
    uint32_t GetMaxWidth() const { return m_nMaxWidth; }
    uint32_t GetMaxHeight() const { return m_nMaxHeight; }
    int32_t GetFrameSize() const;

    // Sizes by buffer format; an unknown format logs "Invalid Buffer format".
    static uint32_t GetWidthInBytes(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t width);
    static int32_t GetNumChromaPlanes(NV_ENC_BUFFER_FORMAT bufferFormat);
    static int32_t GetChromaPitch(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaPitch);
    static uint32_t GetChromaHeight(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaHeight);
    static uint32_t GetChromaWidthInBytes(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaWidth);
    static void GetChromaSubPlaneOffsets(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t pitch, uint32_t height,
                                         std::vector<uint32_t>& chromaOffsets);

    virtual ~NvEncoder();

protected:
    // Loads the driver's library and opens a session on device.
    NvEncoder(NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width, uint32_t height,
              NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t extraOutputDelay, bool motionEstimationOnly,
              bool outputInVideoMemory, bool skipDriverBuffers = false);

    // Creates count input resources and registers them.
    virtual void AllocateInputBuffers(int32_t count) = 0;
    // Unregisters and releases them, with the device references.
    virtual void FreeInputBuffers() = 0;

    void RegisterInputFrames(std::vector<void*> inputFrames, NV_ENC_INPUT_RESOURCE_TYPE resourceType, int32_t width,
                             int32_t height, int32_t pitch, NV_ENC_BUFFER_FORMAT bufferFormat, bool referenceFrame);
    void UnregisterInputFrames();
    NV_ENC_REGISTERED_PTR RegisterResource(void* resource, NV_ENC_INPUT_RESOURCE_TYPE resourceType, int32_t width,
                                           int32_t height, int32_t pitch, NV_ENC_BUFFER_FORMAT bufferFormat,
                                           NV_ENC_BUFFER_USAGE bufferUsage,
                                           NV_ENC_FENCE_POINT_D3D12* inputFencePoint = nullptr,
                                           NV_ENC_FENCE_POINT_D3D12* outputFencePoint = nullptr);
    void DrainEncoder();
    void CloseEncodeSession();
    void InitializeBitstreamBuffer();
    void FreeBitstreamBuffers();
    void InitializeMVOutputBuffer();
    void FreeMotionVectorBuffers();

    // Per frame.
    void MapResources(uint32_t slot);
    NVENCSTATUS SubmitPicture(NV_ENC_INPUT_PTR input, NV_ENC_OUTPUT_PTR output, NV_ENC_PIC_PARAMS* picParams);
    NVENCSTATUS SubmitMotionEstimation(NV_ENC_INPUT_PTR input, NV_ENC_INPUT_PTR reference, NV_ENC_OUTPUT_PTR output);
    void GetEncodedPacket(std::vector<NV_ENC_OUTPUT_PTR>& outputBuffers, std::vector<std::vector<uint8_t>>& packets,
                          bool withLag);
    void WaitForCompletionEvent(int32_t slot);
    void SendEOS();
    void* CompletionEventAt(int32_t slot);
    // Unmaps what MapResources mapped for a frame the driver did not take; operation names the
    // caller in the lines of failed unmaps.
    void UnmapRefusedSlot(const char* operation, uint32_t slot);
    // Motion estimation needs a session made for it, with its slots: otherwise it logs and is false.
    bool CanRunMotionEstimation(const char* operation);
    bool IsSessionReady() const { return m_hEncoder != nullptr && m_bEncoderInitialized; }

    void* m_hEncoder = nullptr;
    bool m_bMotionEstimationOnly = false;
    bool m_bOutputInVideoMemory = false;
    bool m_bSkipDriverBuffers = false;
    NV_ENCODE_API_FUNCTION_LIST m_nvenc{};
    std::vector<NvEncInputFrame> m_vInputFrames;
    std::vector<NV_ENC_REGISTERED_PTR> m_vRegisteredResources;
    std::vector<NvEncInputFrame> m_vReferenceFrames;
    std::vector<NV_ENC_REGISTERED_PTR> m_vRegisteredResourcesForReference;
    std::vector<NV_ENC_INPUT_PTR> m_vMappedInputBuffers;
    std::vector<NV_ENC_INPUT_PTR> m_vMappedRefBuffers;
    std::vector<HANDLE> m_vCompletionEvents;
    int32_t m_iSent = 0;
    int32_t m_iGot = 0;
    int32_t m_nEncoderBuffer = 0;
    int32_t m_nOutputLag = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    NV_ENC_BUFFER_FORMAT m_eBufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
    void* m_pDevice = nullptr;
    NV_ENC_DEVICE_TYPE m_eDeviceType = NV_ENC_DEVICE_TYPE_DIRECTX;
    NV_ENC_INITIALIZE_PARAMS m_initializeParams{};
    NV_ENC_CONFIG m_encodeConfig{};
    bool m_bEncoderInitialized = false;
    uint32_t m_nExtraOutputDelay = 0;
    std::vector<NV_ENC_OUTPUT_PTR> m_vBitstreamOutputBuffers;
    std::vector<NV_ENC_OUTPUT_PTR> m_vMotionVectorBuffers;
    uint32_t m_nMaxWidth = 0;
    uint32_t m_nMaxHeight = 0;
    HMODULE m_hNvEncLibrary = nullptr;

private:
    void LoadNvEncApi();
    const NvEncInputFrame* SlotAt(const std::vector<NvEncInputFrame>& frames) const;
};
