// The NVENC API 11.1 as VeskXR uses it: records, enumerations, GUIDs, capability numbers, status
// codes, the function table and the two entry points of the driver's "nvEncodeAPI64.dll".
//
// Our own declarations under the published names, not NVIDIA's header. Where the system leaves a
// value to the driver's header, this file chooses it: the GUID of the low-latency high-quality
// preset, the version of NV_ENC_RECONFIGURE_PARAMS, and the size of every record's reserved
// space (only both sides of this file agree on the layout, which is all the stand-in needs).
#pragma once

#include <windows.h>

#include <cstdint>

#define NVENCAPI __stdcall

// Version 11.1: the major version in the low byte, the minor version in the high byte.
constexpr uint32_t NVENCAPI_MAJOR_VERSION = 11;
constexpr uint32_t NVENCAPI_MINOR_VERSION = 1;
// By that rule 11 | (1 << 24) gives 0x0100000B. OpenEncodeSessionEx opens a session only when
// apiVersion equals this value exactly. It differs from the (major << 4) | minor form that
// NvEncodeAPIGetMaxSupportedVersion reports.
constexpr uint32_t NVENCAPI_VERSION = 0x0100000Bu;

// Versions of the records, each tied to API 11.1.
constexpr uint32_t NV_ENCODE_API_FUNCTION_LIST_VER = 0x7102000Bu;
// The call that takes each record below compares its version for exact equality through Versioned
// in Runtime.cpp. A null record and a wrong version both answer NV_ENC_ERR_INVALID_VERSION.
constexpr uint32_t NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER = 0x7101000Bu;
constexpr uint32_t NV_ENC_CAPS_PARAM_VER = 0x7101000Bu;
constexpr uint32_t NV_ENC_PRESET_CONFIG_VER = 0xF104000Bu;
constexpr uint32_t NV_ENC_CONFIG_VER = 0xF107000Bu;
constexpr uint32_t NV_ENC_INITIALIZE_PARAMS_VER = 0xF105000Bu;
// ReconfigureEncoder checks only this outer version; it passes on the NV_ENC_INITIALIZE_PARAMS
// nested in the record without a version check.
constexpr uint32_t NV_ENC_RECONFIGURE_PARAMS_VER = 0xF101000Bu;
constexpr uint32_t NV_ENC_EVENT_PARAMS_VER = 0x7101000Bu;
constexpr uint32_t NV_ENC_CREATE_BITSTREAM_BUFFER_VER = 0x7101000Bu;
// nvEncCreateMVBuffer and nvEncRunMotionEstimationOnly answer NV_ENC_ERR_UNIMPLEMENTED without
// reading their records, so the runtime never compares this version or NV_ENC_MEONLY_PARAMS_VER.
constexpr uint32_t NV_ENC_CREATE_MV_BUFFER_VER = 0x7101000Bu;
constexpr uint32_t NV_ENC_REGISTER_RESOURCE_VER = 0x7103000Bu;
constexpr uint32_t NV_ENC_MAP_INPUT_RESOURCE_VER = 0x7104000Bu;
// EncodePicture looks up the session before it checks this version, so a bad handle is reported as
// NV_ENC_ERR_INVALID_PTR even when the version is wrong too.
constexpr uint32_t NV_ENC_PIC_PARAMS_VER = 0xF104000Bu;
constexpr uint32_t NV_ENC_MEONLY_PARAMS_VER = 0x7103000Bu;
constexpr uint32_t NV_ENC_LOCK_BITSTREAM_VER = 0x7101000Bu;
// nvEncGetSequenceParams never reads its payload record, so this version is not checked.
constexpr uint32_t NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER = 0x7101000Bu;

constexpr uint32_t NVENC_INFINITE_GOPLENGTH = 0xFFFFFFFFu;

// {6BC82762-4E63-4CA4-AA85-1E50F321F6BF}
inline constexpr GUID NV_ENC_CODEC_H264_GUID = {0x6BC82762, 0x4E63, 0x4CA4, {0xAA, 0x85, 0x1E, 0x50, 0xF3, 0x21, 0xF6, 0xBF}};
// {790CDC88-4522-4D7B-9425-BDA9975F7603}
inline constexpr GUID NV_ENC_CODEC_HEVC_GUID = {0x790CDC88, 0x4522, 0x4D7B, {0x94, 0x25, 0xBD, 0xA9, 0x97, 0x5F, 0x76, 0x03}};
// {C5F733B9-EA97-4CF9-BEC2-BF78A74FD105}
inline constexpr GUID NV_ENC_PRESET_LOW_LATENCY_HQ_GUID = {0xC5F733B9, 0xEA97, 0x4CF9, {0xBE, 0xC2, 0xBF, 0x78, 0xA7, 0x4F, 0xD1, 0x05}};

// Runtime.cpp itself answers NV_ENC_SUCCESS, NV_ENC_ERR_INVALID_PTR, NV_ENC_ERR_INVALID_VERSION,
// NV_ENC_ERR_UNSUPPORTED_DEVICE, NV_ENC_ERR_INVALID_DEVICE and NV_ENC_ERR_UNIMPLEMENTED. Any other
// value reaches a client only from the session or from a status a test injected with
// VskNvEnc_InjectStatus.
enum NVENCSTATUS : int32_t {
    NV_ENC_SUCCESS = 0,
    NV_ENC_ERR_NO_ENCODE_DEVICE = 1,
    NV_ENC_ERR_UNSUPPORTED_DEVICE = 2,
    NV_ENC_ERR_INVALID_ENCODERDEVICE = 3,
    NV_ENC_ERR_INVALID_DEVICE = 4,
    NV_ENC_ERR_DEVICE_NOT_EXIST = 5,
    NV_ENC_ERR_INVALID_PTR = 6,
    NV_ENC_ERR_INVALID_EVENT = 7,
    NV_ENC_ERR_INVALID_PARAM = 8,
    NV_ENC_ERR_INVALID_CALL = 9,
    NV_ENC_ERR_OUT_OF_MEMORY = 10,
    NV_ENC_ERR_ENCODER_NOT_INITIALIZED = 11,
    NV_ENC_ERR_UNSUPPORTED_PARAM = 12,
    NV_ENC_ERR_LOCK_BUSY = 13,
    NV_ENC_ERR_NOT_ENOUGH_BUFFER = 14,
    NV_ENC_ERR_INVALID_VERSION = 15,
    NV_ENC_ERR_MAP_FAILED = 16,
    // Of all injected statuses on nvEncEncodePicture, only this one does not end the call: the
    // picture still goes to the session, which is handed this status.
    NV_ENC_ERR_NEED_MORE_INPUT = 17,
    NV_ENC_ERR_ENCODER_BUSY = 18,
    NV_ENC_ERR_EVENT_NOT_REGISTERD = 19,
    NV_ENC_ERR_GENERIC = 20,
    NV_ENC_ERR_INCOMPATIBLE_CLIENT_KEY = 21,
    NV_ENC_ERR_UNIMPLEMENTED = 22,
    NV_ENC_ERR_RESOURCE_REGISTER_FAILED = 23,
    NV_ENC_ERR_RESOURCE_NOT_REGISTERED = 24,
    NV_ENC_ERR_RESOURCE_NOT_MAPPED = 25,
};

// Each named format is a distinct single bit and UNDEFINED is zero, so the values are not
// consecutive and cannot serve as indexes.
enum NV_ENC_BUFFER_FORMAT : uint32_t {
    NV_ENC_BUFFER_FORMAT_UNDEFINED = 0x0,
    NV_ENC_BUFFER_FORMAT_NV12 = 0x1,
    NV_ENC_BUFFER_FORMAT_YV12 = 0x10,
    NV_ENC_BUFFER_FORMAT_IYUV = 0x100,
    NV_ENC_BUFFER_FORMAT_YUV444 = 0x1000,
    NV_ENC_BUFFER_FORMAT_YUV420_10BIT = 0x10000,
    NV_ENC_BUFFER_FORMAT_YUV444_10BIT = 0x100000,
    NV_ENC_BUFFER_FORMAT_ARGB = 0x1000000,
    NV_ENC_BUFFER_FORMAT_ARGB10 = 0x2000000,
    NV_ENC_BUFFER_FORMAT_AYUV = 0x4000000,
    NV_ENC_BUFFER_FORMAT_ABGR = 0x10000000,
    NV_ENC_BUFFER_FORMAT_ABGR10 = 0x20000000,
    NV_ENC_BUFFER_FORMAT_U8 = 0x40000000,
};

// OpenEncodeSessionEx accepts only NV_ENC_DEVICE_TYPE_DIRECTX. CUDA and OpenGL devices get
// NV_ENC_ERR_UNSUPPORTED_DEVICE before the device pointer is looked at.
enum NV_ENC_DEVICE_TYPE : uint32_t {
    NV_ENC_DEVICE_TYPE_DIRECTX = 0,
    NV_ENC_DEVICE_TYPE_CUDA = 1,
    NV_ENC_DEVICE_TYPE_OPENGL = 2,
};

enum NV_ENC_INPUT_RESOURCE_TYPE : uint32_t {
    NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX = 0,
    NV_ENC_INPUT_RESOURCE_TYPE_CUDADEVICEPTR = 1,
    NV_ENC_INPUT_RESOURCE_TYPE_CUDAARRAY = 2,
    NV_ENC_INPUT_RESOURCE_TYPE_OPENGL_TEX = 3,
};

enum NV_ENC_BUFFER_USAGE : uint32_t {
    NV_ENC_INPUT_IMAGE = 0,
    NV_ENC_OUTPUT_MOTION_VECTOR = 1,
    NV_ENC_OUTPUT_BITSTREAM = 2,
};

// The values are not consecutive: the three HQ modes sit at 0x8, 0x10 and 0x20, so compare modes
// by name rather than by range.
enum NV_ENC_PARAMS_RC_MODE : uint32_t {
    NV_ENC_PARAMS_RC_CONSTQP = 0x0,
    NV_ENC_PARAMS_RC_VBR = 0x1,
    NV_ENC_PARAMS_RC_CBR = 0x2,
    NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ = 0x8,
    NV_ENC_PARAMS_RC_CBR_HQ = 0x10,
    NV_ENC_PARAMS_RC_VBR_HQ = 0x20,
};

// NV_ENC_INITIALIZE_PARAMS carries one of these in tuningInfo. GetEncodePresetConfigEx takes one
// but leaves it unnamed and unread.
enum NV_ENC_TUNING_INFO : uint32_t {
    NV_ENC_TUNING_INFO_UNDEFINED = 0,
    NV_ENC_TUNING_INFO_HIGH_QUALITY = 1,
    NV_ENC_TUNING_INFO_LOW_LATENCY = 2,
    NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY = 3,
    NV_ENC_TUNING_INFO_LOSSLESS = 4,
};

// Only one capability is named here. Capability queries are answered from the test hooks, which
// give 1 for this one after a reset and 0 for any capability never set.
enum NV_ENC_CAPS : uint32_t {
    NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT = 30,
};

enum NV_ENC_PIC_STRUCT : uint32_t {
    NV_ENC_PIC_STRUCT_FRAME = 0x01,
    NV_ENC_PIC_STRUCT_FIELD_TOP_BOTTOM = 0x02,
    NV_ENC_PIC_STRUCT_FIELD_BOTTOM_TOP = 0x03,
};

enum NV_ENC_PIC_TYPE : uint32_t {
    NV_ENC_PIC_TYPE_P = 0x0,
    NV_ENC_PIC_TYPE_B = 0x01,
    NV_ENC_PIC_TYPE_I = 0x02,
    NV_ENC_PIC_TYPE_IDR = 0x03,
    NV_ENC_PIC_TYPE_UNKNOWN = 0xFF,
};

// Distinct bits, ORed into NV_ENC_PIC_PARAMS.encodePicFlags. That field is a plain uint32_t, so
// combinations need no cast back to this type.
enum NV_ENC_PIC_FLAGS : uint32_t {
    NV_ENC_PIC_FLAG_FORCEINTRA = 0x1,
    NV_ENC_PIC_FLAG_FORCEIDR = 0x2,
    NV_ENC_PIC_FLAG_OUTPUT_SPSPPS = 0x4,
    NV_ENC_PIC_FLAG_EOS = 0x8,
};

// Opaque handles: each is returned by a register, map or create call and passed back unchanged to
// the matching unmap, unregister, destroy, lock or encode call.
typedef void* NV_ENC_INPUT_PTR;
typedef void* NV_ENC_OUTPUT_PTR;
typedef void* NV_ENC_REGISTERED_PTR;

struct NV_ENC_FENCE_POINT_D3D12;  // Direct3D 12 only; always null here

// The version, capsToQuery and 62 reserved words make 64 uint32_t, 256 bytes. GetEncodeCaps checks
// the version, then hands capsToQuery and the caller's int pointer to the session.
struct NV_ENC_CAPS_PARAM {
    uint32_t version;
    NV_ENC_CAPS capsToQuery;
    uint32_t reserved[62];
};

// OpenEncodeSessionEx checks version and apiVersion first, then deviceType. It then requires
// device to be non-null and to answer QueryInterface for ID3D11Device.
struct NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS {
    uint32_t version;
    NV_ENC_DEVICE_TYPE deviceType;
    void* device;
    void* reserved;
    uint32_t apiVersion;
    uint32_t reserved1[253];
    void* reserved2[64];
};

struct NV_ENC_QP {
    uint32_t qpInterP;
    uint32_t qpInterB;
    uint32_t qpIntra;
};

// Nested in NV_ENC_CONFIG. As uint32_t bits per second, averageBitRate and maxBitRate cannot
// exceed 4,294,967,295 bit/s.
struct NV_ENC_RC_PARAMS {
    uint32_t version;
    NV_ENC_PARAMS_RC_MODE rateControlMode;
    NV_ENC_QP constQP;
    uint32_t averageBitRate;   // bit/s
    uint32_t maxBitRate;       // bit/s
    uint32_t vbvBufferSize;    // bits
    uint32_t vbvInitialDelay;  // bits
    uint32_t enableLookahead;
    uint32_t lookaheadDepth;  // frames
    uint32_t reserved[56];
};

// Five fields and 250 reserved words make 255 uint32_t, 1,020 bytes; the HEVC record has one field
// more and is 1,024 bytes.
struct NV_ENC_CONFIG_H264 {
    uint32_t repeatSPSPPS;  // 1: sequence and picture parameter sets before every IDR picture
    uint32_t idrPeriod;
    uint32_t chromaFormatIDC;
    uint32_t maxNumRefFrames;
    uint32_t level;
    uint32_t reserved[250];
};

struct NV_ENC_CONFIG_HEVC {
    uint32_t repeatSPSPPS;
    uint32_t idrPeriod;
    uint32_t chromaFormatIDC;
    uint32_t pixelBitDepthMinus8;
    uint32_t maxNumRefFramesInDPB;
    uint32_t level;
    uint32_t reserved[250];
};

// The 320-word reserved arm makes the union 1,280 bytes, larger than either codec record, so the
// layout does not move whichever codec is filled. LowLatencyConfig writes only h264Config.
union NV_ENC_CODEC_CONFIG {
    NV_ENC_CONFIG_H264 h264Config;
    NV_ENC_CONFIG_HEVC hevcConfig;
    uint32_t reserved[320];
};

// Reaches clients inside NV_ENC_PRESET_CONFIG.presetCfg and comes back through
// NV_ENC_INITIALIZE_PARAMS.encodeConfig. The test hook stores a copy of it beside the initialize
// record.
struct NV_ENC_CONFIG {
    uint32_t version;
    GUID profileGUID;
    uint32_t gopLength;
    int32_t frameIntervalP;  // 1: P pictures only; n > 1: n - 1 B pictures between them
    uint32_t monoChromeEncoding;
    NV_ENC_RC_PARAMS rcParams;
    NV_ENC_CODEC_CONFIG encodeCodecConfig;
    uint32_t reserved[278];
    void* reserved2[64];
};

struct NV_ENC_INITIALIZE_PARAMS {
    uint32_t version;
    GUID encodeGUID;
    GUID presetGUID;
    uint32_t encodeWidth;
    uint32_t encodeHeight;
    uint32_t darWidth;
    uint32_t darHeight;
    uint32_t frameRateNum;
    uint32_t frameRateDen;
    uint32_t enableEncodeAsync;
    uint32_t enablePTD;
    uint32_t reportSliceOffsets;
    uint32_t enableSubFrameWrite;
    uint32_t enableExternalMEHints;
    uint32_t enableMEOnlyMode;
    uint32_t enableWeightedPrediction;
    uint32_t enableOutputInVidmem;
    uint32_t privDataSize;
    void* privData;
    // RecordInitializeParams copies the pointed-to configuration separately and stores this field
    // as null, so a recorded record never points into the client's memory.
    NV_ENC_CONFIG* encodeConfig;
    uint32_t maxEncodeWidth;
    uint32_t maxEncodeHeight;
    NV_ENC_TUNING_INFO tuningInfo;
    NV_ENC_BUFFER_FORMAT bufferFormat;
    uint32_t reserved[287];
    void* reserved2[64];
};

// The client sets version, which both preset calls check before the session fills presetCfg.
struct NV_ENC_PRESET_CONFIG {
    uint32_t version;
    NV_ENC_CONFIG presetCfg;
    uint32_t reserved1[255];
    void* reserved2[64];
};

// resetEncoder and forceIDR are full 32-bit words here. After its version check,
// ReconfigureEncoder passes the whole record to the session's Reconfigure.
struct NV_ENC_RECONFIGURE_PARAMS {
    uint32_t version;
    NV_ENC_INITIALIZE_PARAMS reInitEncodeParams;
    uint32_t resetEncoder;
    uint32_t forceIDR;
    uint32_t reserved[64];
};

// One record type serves both registering and unregistering; after the version check each call
// reads only completionEvent.
struct NV_ENC_EVENT_PARAMS {
    uint32_t version;
    uint32_t reserved;
    void* completionEvent;
    uint32_t reserved1[253];
    void* reserved2[64];
};

// The client sets version, and bitstreamBuffer is the handle this call returns. That handle later
// goes to nvEncDestroyBitstreamBuffer and nvEncUnlockBitstream, and into the outputBitstream
// fields of the lock and picture records.
struct NV_ENC_CREATE_BITSTREAM_BUFFER {
    uint32_t version;
    uint32_t size;  // unused: the driver sizes the buffer
    uint32_t memoryHeap;
    uint32_t reserved;
    NV_ENC_OUTPUT_PTR bitstreamBuffer;
    void* bitstreamBufferPtr;
    uint32_t reserved1[58];
    void* reserved2[64];
};

struct NV_ENC_CREATE_MV_BUFFER {
    uint32_t version;
    NV_ENC_OUTPUT_PTR mvBuffer;
    uint32_t reserved1[255];
    void* reserved2[63];
};

// registeredResource is the call's result, handed back to nvEncMapInputResource and
// nvEncUnregisterResource.
struct NV_ENC_REGISTER_RESOURCE {
    uint32_t version;
    NV_ENC_INPUT_RESOURCE_TYPE resourceType;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t subResourceIndex;
    void* resourceToRegister;
    NV_ENC_REGISTERED_PTR registeredResource;
    NV_ENC_BUFFER_FORMAT bufferFormat;
    NV_ENC_BUFFER_USAGE bufferUsage;
    NV_ENC_FENCE_POINT_D3D12* pInputFencePoint;
    NV_ENC_FENCE_POINT_D3D12* pOutputFencePoint;
    uint32_t reserved1[247];
    void* reserved2[60];
};

// registeredResource goes in and mappedResource comes out. The mapped handle is then used as
// NV_ENC_PIC_PARAMS.inputBuffer and as the argument of nvEncUnmapInputResource.
struct NV_ENC_MAP_INPUT_RESOURCE {
    uint32_t version;
    uint32_t subResourceIndex;
    void* inputResource;
    NV_ENC_REGISTERED_PTR registeredResource;
    NV_ENC_INPUT_PTR mappedResource;
    NV_ENC_BUFFER_FORMAT mappedBufferFmt;
    uint32_t reserved1[251];
    void* reserved2[63];
};

struct NV_ENC_PIC_PARAMS {
    uint32_t version;
    uint32_t inputWidth;
    uint32_t inputHeight;
    uint32_t inputPitch;
    uint32_t encodePicFlags;  // NV_ENC_PIC_FLAGS
    uint32_t frameIdx;
    // After six uint32_t fields the two 64-bit timestamps start at byte 24, already aligned, so no
    // padding precedes them.
    uint64_t inputTimeStamp;
    uint64_t inputDuration;
    NV_ENC_INPUT_PTR inputBuffer;
    NV_ENC_OUTPUT_PTR outputBitstream;
    void* completionEvent;
    NV_ENC_BUFFER_FORMAT bufferFmt;
    NV_ENC_PIC_STRUCT pictureStruct;
    NV_ENC_PIC_TYPE pictureType;
    uint32_t reserved1[285];
    void* reserved2[61];
};

struct NV_ENC_MEONLY_PARAMS {
    uint32_t version;
    uint32_t inputWidth;
    uint32_t inputHeight;
    NV_ENC_INPUT_PTR inputBuffer;
    NV_ENC_INPUT_PTR referenceFrame;
    NV_ENC_OUTPUT_PTR mvBuffer;
    NV_ENC_BUFFER_FORMAT bufferFmt;
    void* completionEvent;
    uint32_t reserved1[252];
    void* reserved2[59];
};

// Mixes input (version, doNotWait, outputBitstream) with fields the lock fills on return, such as
// bitstreamBufferPtr, bitstreamSizeInBytes and the output timestamps.
struct NV_ENC_LOCK_BITSTREAM {
    uint32_t version;
    uint32_t doNotWait;  // 1: fail with NV_ENC_ERR_LOCK_BUSY instead of waiting for the picture
    NV_ENC_OUTPUT_PTR outputBitstream;
    uint32_t* sliceOffsets;
    uint32_t frameIdx;
    uint32_t hwEncodeStatus;
    uint32_t numSlices;
    uint32_t bitstreamSizeInBytes;
    uint64_t outputTimeStamp;
    uint64_t outputDuration;
    void* bitstreamBufferPtr;
    NV_ENC_PIC_TYPE pictureType;
    uint32_t reserved1[219];
    void* reserved2[64];
};

struct NV_ENC_SEQUENCE_PARAM_PAYLOAD {
    uint32_t version;
    uint32_t inBufferSize;
    uint32_t spsId;
    uint32_t ppsId;
    void* spsppsBuffer;
    uint32_t* outSPSPPSPayloadSize;
    uint32_t reserved[250];
    void* reserved2[64];
};

// The driver's functions, each given the session handle first (except the opening one).
typedef NVENCSTATUS(NVENCAPI* PNVENCOPENENCODESESSIONEX)(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* openSessionExParams,
                                                          void** encoder);
typedef NVENCSTATUS(NVENCAPI* PNVENCGETENCODECAPS)(void* encoder, GUID encodeGUID, NV_ENC_CAPS_PARAM* capsParam,
                                                    int* capsVal);
typedef NVENCSTATUS(NVENCAPI* PNVENCGETENCODEPRESETCONFIG)(void* encoder, GUID encodeGUID, GUID presetGUID,
                                                            NV_ENC_PRESET_CONFIG* presetConfig);
typedef NVENCSTATUS(NVENCAPI* PNVENCGETENCODEPRESETCONFIGEX)(void* encoder, GUID encodeGUID, GUID presetGUID,
                                                              NV_ENC_TUNING_INFO tuningInfo,
                                                              NV_ENC_PRESET_CONFIG* presetConfig);
typedef NVENCSTATUS(NVENCAPI* PNVENCINITIALIZEENCODER)(void* encoder, NV_ENC_INITIALIZE_PARAMS* createEncodeParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCCREATEBITSTREAMBUFFER)(void* encoder,
                                                            NV_ENC_CREATE_BITSTREAM_BUFFER* createBitstreamBufferParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCDESTROYBITSTREAMBUFFER)(void* encoder, NV_ENC_OUTPUT_PTR bitstreamBuffer);
typedef NVENCSTATUS(NVENCAPI* PNVENCCREATEMVBUFFER)(void* encoder, NV_ENC_CREATE_MV_BUFFER* createMVBufferParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCDESTROYMVBUFFER)(void* encoder, NV_ENC_OUTPUT_PTR mvBuffer);
typedef NVENCSTATUS(NVENCAPI* PNVENCENCODEPICTURE)(void* encoder, NV_ENC_PIC_PARAMS* encodePicParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCLOCKBITSTREAM)(void* encoder, NV_ENC_LOCK_BITSTREAM* lockBitstreamBufferParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCUNLOCKBITSTREAM)(void* encoder, NV_ENC_OUTPUT_PTR bitstreamBuffer);
typedef NVENCSTATUS(NVENCAPI* PNVENCREGISTERRESOURCE)(void* encoder, NV_ENC_REGISTER_RESOURCE* registerResParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCUNREGISTERRESOURCE)(void* encoder, NV_ENC_REGISTERED_PTR registeredResource);
typedef NVENCSTATUS(NVENCAPI* PNVENCMAPINPUTRESOURCE)(void* encoder, NV_ENC_MAP_INPUT_RESOURCE* mapInputResParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCUNMAPINPUTRESOURCE)(void* encoder, NV_ENC_INPUT_PTR mappedInputBuffer);
typedef NVENCSTATUS(NVENCAPI* PNVENCREGISTERASYNCEVENT)(void* encoder, NV_ENC_EVENT_PARAMS* eventParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCUNREGISTERASYNCEVENT)(void* encoder, NV_ENC_EVENT_PARAMS* eventParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCRUNMOTIONESTIMATIONONLY)(void* encoder, NV_ENC_MEONLY_PARAMS* meOnlyParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCRECONFIGUREENCODER)(void* encoder, NV_ENC_RECONFIGURE_PARAMS* reInitEncodeParams);
typedef NVENCSTATUS(NVENCAPI* PNVENCGETSEQUENCEPARAMS)(void* encoder,
                                                        NV_ENC_SEQUENCE_PARAM_PAYLOAD* sequenceParamPayload);
typedef NVENCSTATUS(NVENCAPI* PNVENCDESTROYENCODER)(void* encoder);

// NvEncodeAPICreateInstance checks version, then writes all 22 function fields in one call,
// leaving reserved and reserved2 as the caller set them. Clients call through these fields, so
// their order is the layout both sides depend on.
struct NV_ENCODE_API_FUNCTION_LIST {
    uint32_t version;  // NV_ENCODE_API_FUNCTION_LIST_VER, set by the caller
    uint32_t reserved;
    PNVENCOPENENCODESESSIONEX nvEncOpenEncodeSessionEx;
    PNVENCGETENCODECAPS nvEncGetEncodeCaps;
    PNVENCGETENCODEPRESETCONFIG nvEncGetEncodePresetConfig;
    PNVENCGETENCODEPRESETCONFIGEX nvEncGetEncodePresetConfigEx;
    PNVENCINITIALIZEENCODER nvEncInitializeEncoder;
    PNVENCCREATEBITSTREAMBUFFER nvEncCreateBitstreamBuffer;
    PNVENCDESTROYBITSTREAMBUFFER nvEncDestroyBitstreamBuffer;
    PNVENCCREATEMVBUFFER nvEncCreateMVBuffer;
    PNVENCDESTROYMVBUFFER nvEncDestroyMVBuffer;
    PNVENCENCODEPICTURE nvEncEncodePicture;
    PNVENCLOCKBITSTREAM nvEncLockBitstream;
    PNVENCUNLOCKBITSTREAM nvEncUnlockBitstream;
    PNVENCREGISTERRESOURCE nvEncRegisterResource;
    PNVENCUNREGISTERRESOURCE nvEncUnregisterResource;
    PNVENCMAPINPUTRESOURCE nvEncMapInputResource;
    PNVENCUNMAPINPUTRESOURCE nvEncUnmapInputResource;
    PNVENCREGISTERASYNCEVENT nvEncRegisterAsyncEvent;
    PNVENCUNREGISTERASYNCEVENT nvEncUnregisterAsyncEvent;
    PNVENCRUNMOTIONESTIMATIONONLY nvEncRunMotionEstimationOnly;
    PNVENCRECONFIGUREENCODER nvEncReconfigureEncoder;
    PNVENCGETSEQUENCEPARAMS nvEncGetSequenceParams;
    PNVENCDESTROYENCODER nvEncDestroyEncoder;
    void* reserved2[256];
};

// The two entry points of the driver's library, looked up with GetProcAddress. The version is
// (major << 4) | minor of the newest API the driver offers; the instance fills the table.
extern "C" NVENCSTATUS NVENCAPI NvEncodeAPIGetMaxSupportedVersion(uint32_t* version);
extern "C" NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* functionList);
// Pointer types for the two entry points above, in the form a client casts GetProcAddress results
// to.
typedef NVENCSTATUS(NVENCAPI* PNVENCODEAPIGETMAXSUPPORTEDVERSION)(uint32_t* version);
typedef NVENCSTATUS(NVENCAPI* PNVENCODEAPICREATEINSTANCE)(NV_ENCODE_API_FUNCTION_LIST* functionList);
