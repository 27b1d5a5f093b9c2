/*
 * Runs one H.264 encode session's API calls on a software engine. Initialize checks the parameters
 * and opens the engine. The client then creates bitstream buffers, registers textures and maps
 * them. EncodePicture reads a mapped texture in place, encodes it into a bitstream buffer and
 * marks that buffer ready. LockBitstream exposes the bytes and UnlockBitstream empties the buffer
 * for reuse. Each handle is the address of an object owned by one of the session's maps under
 * mutex_, and the counters returned by Counts() go up on each create and down on each matching
 * release.
 */
#include "Session.h"

#include <VskD3D11Driver.h>

#include <chrono>
#include <string>
#include <utility>

#include "Hooks.h"
#include "Preset.h"

namespace vsk::nvenc {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time as a fraction of milliseconds; for example, 1500 microseconds apart gives 1.5, and
// the result is negative if to comes before from.
double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// VBR and VBR_HQ both become Vbr; every other mode, including unknown values, falls back to Cbr.
SoftRateControl RateControlOf(NV_ENC_PARAMS_RC_MODE mode) {
    switch (mode) {
        case NV_ENC_PARAMS_RC_CONSTQP: return SoftRateControl::ConstQp;
        case NV_ENC_PARAMS_RC_VBR:
        case NV_ENC_PARAMS_RC_VBR_HQ: return SoftRateControl::Vbr;
        default: return SoftRateControl::Cbr;
    }
}

// The byte order of the texture's own format. The session may have been registered as
// NV_ENC_BUFFER_FORMAT_ARGB: the hardware reads a Direct3D 11 texture as its format says, so an
// R8G8B8A8 texture is read as R, G, B, A in memory and the stream shows the picture's true colours.
bool PixelFormatOf(DXGI_FORMAT format, SoftPixelFormat& pixelFormat) {
    // Any other format returns false and leaves pixelFormat unchanged, which EncodeInto reports as
    // an unsupported parameter before it reads any memory.
    switch (format) {
        case DXGI_FORMAT_R8G8B8A8_UNORM: pixelFormat = SoftPixelFormat::RGBA; return true;
        case DXGI_FORMAT_B8G8R8A8_UNORM: pixelFormat = SoftPixelFormat::BGRA; return true;
        default: return false;
    }
}

// Carries inputs into EncodeInPlace, and its results back out, through the callback's void*
// argument. If the callback never runs, tooSmall and encoded both stay false, and EncodeInto
// reports a generic error.
struct PictureRead {
    SoftEncoder* engine = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    SoftPixelFormat format = SoftPixelFormat::RGBA;
    bool forceIdr = false;
    SoftEncodedFrame* out = nullptr;
    bool tooSmall = false;
    bool encoded = false;
    Clock::time_point entered;
};

// Converts and encodes straight from the texture's memory, held still meanwhile: no copy.
void EncodeInPlace(void* user, const void* bytes, UINT rowPitch, UINT width, UINT height) {
    auto& read = *static_cast<PictureRead*>(user);
    // Stamped first, so EncodeInto can tell the wait for the texture's memory apart from
    // conversion and encoding.
    read.entered = Clock::now();
    // A texture larger than the session is fine, because rowPitch carries its stride and only the
    // top-left session-sized area is read. A 1280x720 texture in a 1920x1080 session is refused.
    if (width < read.width || height < read.height) {
        read.tooSmall = true;
        return;
    }
    // The engine's error text is dropped; a failure only shows as encoded staying false.
    std::string error;
    read.encoded = read.engine->Encode(static_cast<const uint8_t*>(bytes), rowPitch, read.format, read.forceIdr,
                                       *read.out, &error);
}

}  // namespace

Session::Session(ID3D11Device* device) : device_(device) {}

Session::~Session() {
    // Leftovers stay counted: only the client's own releases count down.
    mappings_.clear();
    registrations_.clear();
    bitstreams_.clear();
    events_.clear();
}

// Takes no lock and needs no Initialize. A null value is checked before the codec, so a null
// pointer with any codec reports INVALID_PTR.
NVENCSTATUS Session::Capability(const GUID& codec, NV_ENC_CAPS capsToQuery, int* value) {
    if (value == nullptr) return NV_ENC_ERR_INVALID_PTR;
    if (codec != NV_ENC_CODEC_H264_GUID) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    *value = CapabilityAnswer(capsToQuery);
    return NV_ENC_SUCCESS;
}

// Every known preset gets the same low-latency config. Only presetCfg is checked for its version
// and written; the rest of presetConfig is left as the caller passed it.
NVENCSTATUS Session::PresetConfig(const GUID& codec, const GUID& preset, NV_ENC_PRESET_CONFIG& presetConfig) {
    if (codec != NV_ENC_CODEC_H264_GUID || !KnownPreset(preset)) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    if (presetConfig.presetCfg.version != NV_ENC_CONFIG_VER) return NV_ENC_ERR_INVALID_VERSION;
    presetConfig.presetCfg = LowLatencyConfig();
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::Initialize(const NV_ENC_INITIALIZE_PARAMS& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    // initialised_ is set only on success, so a failed Initialize can be called again, but a
    // second one after success is refused.
    if (initialised_) return NV_ENC_ERR_INVALID_CALL;
    if (params.encodeGUID != NV_ENC_CODEC_H264_GUID) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    if (params.encodeWidth == 0 || params.encodeHeight == 0 || params.frameRateNum == 0 || params.frameRateDen == 0) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    // This runtime hands every picture's bitstream to system memory and encodes pictures only.
    if (params.enableMEOnlyMode != 0 || params.enableOutputInVidmem != 0) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    // Without a client config the low-latency preset is used. A client config, once its version
    // matches, replaces it whole.
    NV_ENC_CONFIG config = LowLatencyConfig();
    if (params.encodeConfig != nullptr) {
        if (params.encodeConfig->version != NV_ENC_CONFIG_VER) return NV_ENC_ERR_INVALID_VERSION;
        config = *params.encodeConfig;
    }
    // No B pictures: the engine never holds a picture back.
    if (config.frameIntervalP != 1) return NV_ENC_ERR_UNSUPPORTED_PARAM;

    const NV_ENC_RC_PARAMS& rc = config.rcParams;
    const NV_ENC_CONFIG_H264& h264 = config.encodeCodecConfig.h264Config;
    SoftEncoderSettings settings;
    settings.width = static_cast<int>(params.encodeWidth);
    settings.height = static_cast<int>(params.encodeHeight);
    settings.frameRateNum = static_cast<int>(params.frameRateNum);
    settings.frameRateDen = static_cast<int>(params.frameRateDen);
    settings.rateControl = RateControlOf(rc.rateControlMode);
    settings.averageBitRate = rc.averageBitRate;
    settings.maxBitRate = rc.maxBitRate;
    settings.vbvBufferSize = rc.vbvBufferSize;
    settings.vbvInitialDelay = rc.vbvInitialDelay;
    // Only the P-picture QP is carried over, and ConstQp applies it to every picture type.
    settings.constQp = static_cast<int>(rc.constQP.qpInterP);
    settings.gopLength = config.gopLength;
    // Passed through unchanged; the schedule reads a gopLength of 0xFFFFFFFF as never and an
    // idrPeriod of 0 as the first picture only.
    settings.idrPeriod = h264.idrPeriod;
    settings.bFrames = 0;
    settings.repeatParameterSets = h264.repeatSPSPPS != 0;
    settings.level = static_cast<int>(h264.level);
    // Forced on, so each Encode returns its packet in the same call; LockBitstream and the
    // end-of-stream path rely on this.
    settings.lowLatency = true;
    std::string error;
    engine_ = SoftEncoder::Create(settings, &error);
    // Every refusal by the engine is reported as INVALID_PARAM, and the session stays
    // uninitialised.
    if (!engine_) return NV_ENC_ERR_INVALID_PARAM;

    initialised_ = true;
    // The async flag is read only here; CheckEvent and the SetEvent in EncodePicture depend on it.
    async_ = params.enableEncodeAsync != 0;
    width_ = params.encodeWidth;
    height_ = params.encodeHeight;
    // Records the config actually in effect, which is either the preset or the client's.
    RecordInitializeParams(params, config);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::Reconfigure(const NV_ENC_RECONFIGURE_PARAMS& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    const NV_ENC_INITIALIZE_PARAMS& next = params.reInitEncodeParams;
    // Only the bit rate changes in flight; a new size needs a new session.
    if (next.encodeWidth != width_ || next.encodeHeight != height_) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    // With no config nothing changes; otherwise only the two bit rates are applied, and every
    // other field of the new config is ignored.
    if (next.encodeConfig == nullptr) return NV_ENC_SUCCESS;
    std::string error;
    const NV_ENC_RC_PARAMS& rc = next.encodeConfig->rcParams;
    // The engine refuses a new rate for ConstQp sessions, and that refusal comes back as
    // INVALID_PARAM.
    return engine_->SetBitRate(rc.averageBitRate, rc.maxBitRate, &error) ? NV_ENC_SUCCESS : NV_ENC_ERR_INVALID_PARAM;
}

NVENCSTATUS Session::CreateBitstreamBuffer(NV_ENC_CREATE_BITSTREAM_BUFFER& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto buffer = std::make_unique<Bitstream>();
    // The handle is the heap object's own address, which stays stable while the map owns it. No
    // Initialize is needed first, and bitstreamBufferPtr stays null because bytes are only reached
    // through LockBitstream.
    void* handle = buffer.get();
    bitstreams_.emplace(handle, std::move(buffer));
    params.bitstreamBuffer = handle;
    params.bitstreamBufferPtr = nullptr;
    Counts().bitstreamBuffers.fetch_add(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::DestroyBitstreamBuffer(NV_ENC_OUTPUT_PTR buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bitstreams_.find(buffer);
    if (it == bitstreams_.end()) return NV_ENC_ERR_INVALID_PTR;
    // A locked buffer's bytes are still in the client's hands, so it cannot be destroyed until it
    // is unlocked.
    if (it->second->locked) return NV_ENC_ERR_INVALID_CALL;
    bitstreams_.erase(it);
    Counts().bitstreamBuffers.fetch_sub(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::RegisterResource(NV_ENC_REGISTER_RESOURCE& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, so every failing path leaves the client with a null handle.
    params.registeredResource = nullptr;
    if (params.resourceType != NV_ENC_INPUT_RESOURCE_TYPE_DIRECTX) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    if (params.resourceToRegister == nullptr) return NV_ENC_ERR_INVALID_PTR;
    auto registration = std::make_unique<Registration>();
    NVENCSTATUS status = NV_ENC_ERR_UNSUPPORTED_PARAM;
    if (params.bufferUsage == NV_ENC_INPUT_IMAGE) {
        status = RegisterInput(params, *registration);
    } else if (params.bufferUsage == NV_ENC_OUTPUT_BITSTREAM) {
        status = RegisterOutputBuffer(params, *registration);
    }
    // Any usage other than input image or output bitstream keeps the initial UNSUPPORTED_PARAM.
    if (status != NV_ENC_SUCCESS) return status;
    // Stored so that MapInput can report it. For inputs it is not checked; EncodeInto goes by the
    // texture's own DXGI format.
    registration->bufferFormat = params.bufferFormat;
    void* handle = registration.get();
    registrations_.emplace(handle, std::move(registration));
    params.registeredResource = handle;
    Counts().registrations.fetch_add(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::RegisterInput(NV_ENC_REGISTER_RESOURCE& params, Registration& registration) {
    auto* resource = static_cast<ID3D11Resource*>(params.resourceToRegister);
    // A resource that is not a 2D texture fails here. The ComPtr keeps a reference until the
    // registration is erased.
    if (FAILED(resource->QueryInterface(IID_PPV_ARGS(&registration.texture)))) return NV_ENC_ERR_INVALID_PARAM;
    D3D11_TEXTURE2D_DESC desc{};
    registration.texture->GetDesc(&desc);
    // A larger texture is accepted, for example 1920x1088 for a 1920x1080 registration, but only
    // subresource 0.
    if (desc.Width < params.width || desc.Height < params.height || params.subResourceIndex != 0) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::RegisterOutputBuffer(NV_ENC_REGISTER_RESOURCE& params, Registration& registration) {
    auto* resource = static_cast<ID3D11Resource*>(params.resourceToRegister);
    if (FAILED(resource->QueryInterface(IID_PPV_ARGS(&registration.outputBuffer)))) return NV_ENC_ERR_INVALID_PARAM;
    D3D11_BUFFER_DESC desc{};
    registration.outputBuffer->GetDesc(&desc);
    // A byte buffer: its width is its size.
    if (params.bufferFormat != NV_ENC_BUFFER_FORMAT_U8 || desc.ByteWidth < params.width || params.height != 1) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::UnregisterResource(NV_ENC_REGISTERED_PTR resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registrations_.find(resource);
    if (it == registrations_.end()) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    // A mapped input is in the hardware's hands until it is unmapped.
    if (it->second->mappings != 0) return NV_ENC_ERR_INVALID_CALL;
    registrations_.erase(it);
    Counts().registrations.fetch_sub(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::MapInput(NV_ENC_MAP_INPUT_RESOURCE& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    params.mappedResource = nullptr;
    auto it = registrations_.find(params.registeredResource);
    if (it == registrations_.end()) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
    // Each call makes a new mapping with its own handle, so one registration can be mapped several
    // times. Its mappings count holds UnregisterResource back until all are unmapped. An
    // output-buffer registration can be mapped too, but EncodePicture refuses it because it has no
    // texture.
    auto mapping = std::make_unique<Mapping>();
    mapping->registration = it->second.get();
    ++mapping->registration->mappings;
    void* handle = mapping.get();
    mappings_.emplace(handle, std::move(mapping));
    params.mappedResource = handle;
    params.mappedBufferFmt = it->second->bufferFormat;
    Counts().mappings.fetch_add(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::UnmapInput(NV_ENC_INPUT_PTR mapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mappings_.find(mapped);
    if (it == mappings_.end()) {
        // Stray or repeated unmaps are tallied separately, leaving the mappings counter untouched.
        Counts().unknownUnmaps.fetch_add(1);
        return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
    }
    --it->second->registration->mappings;
    mappings_.erase(it);
    Counts().mappings.fetch_sub(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::RegisterEvent(HANDLE event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == nullptr) return NV_ENC_ERR_INVALID_EVENT;
    // The same handle twice is refused. Events are stored even in a synchronous session, where
    // CheckEvent ignores them.
    if (!events_.insert(event).second) return NV_ENC_ERR_INVALID_CALL;
    Counts().events.fetch_add(1);
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::UnregisterEvent(HANDLE event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.erase(event) == 0) return NV_ENC_ERR_EVENT_NOT_REGISTERD;
    Counts().events.fetch_sub(1);
    return NV_ENC_SUCCESS;
}

// Takes no lock of its own; EncodePicture calls it while holding mutex_.
NVENCSTATUS Session::CheckEvent(void* event) const {
    if (!async_) return NV_ENC_SUCCESS;
    if (event == nullptr) return NV_ENC_ERR_INVALID_EVENT;
    return events_.count(event) != 0 ? NV_ENC_SUCCESS : NV_ENC_ERR_EVENT_NOT_REGISTERD;
}

NVENCSTATUS Session::EncodePicture(const NV_ENC_PIC_PARAMS& params, NVENCSTATUS took) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
    if (NVENCSTATUS status = CheckEvent(params.completionEvent); status != NV_ENC_SUCCESS) return status;
    // End of stream needs no input or output buffer and touches none; an async session still gets
    // its event signalled.
    if ((params.encodePicFlags & NV_ENC_PIC_FLAG_EOS) != 0) {
        // Every picture left in the call that took it: nothing is held back to flush.
        std::vector<SoftEncodedFrame> rest;
        std::string error;
        engine_->Flush(rest, &error);
    } else {
        // Everything is checked before EncodeInto runs, so a refused call leaves the output
        // buffer's earlier content and state as they were.
        auto input = mappings_.find(params.inputBuffer);
        if (params.inputBuffer == nullptr || params.outputBitstream == nullptr) return NV_ENC_ERR_INVALID_PTR;
        if (input == mappings_.end()) return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
        if (!input->second->registration->texture) return NV_ENC_ERR_INVALID_PARAM;
        auto output = bitstreams_.find(params.outputBitstream);
        if (output == bitstreams_.end()) return NV_ENC_ERR_INVALID_PTR;
        // The client is still reading the previous picture. A buffer that is ready but unlocked is
        // simply overwritten.
        if (output->second->locked) return NV_ENC_ERR_LOCK_BUSY;
        // Only progressive frames at exactly the session size are accepted, whatever the size of
        // the registered texture.
        if (params.pictureStruct != NV_ENC_PIC_STRUCT_FRAME || params.inputWidth != width_ ||
            params.inputHeight != height_) {
            return NV_ENC_ERR_INVALID_PARAM;
        }
        const bool forceIdr = (params.encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR) != 0;
        if (NVENCSTATUS status = EncodeInto(*input->second, *output->second, forceIdr); status != NV_ENC_SUCCESS) {
            return status;
        }
        // Set only after a successful encode, and handed back by LockBitstream.
        output->second->frameIdx = params.frameIdx;
        output->second->timeStamp = params.inputTimeStamp;
    }
    // Encoding is finished within this call, so the event is raised only once the bitstream is
    // ready.
    if (async_) SetEvent(params.completionEvent);
    // Returned as given; with NV_ENC_ERR_NEED_MORE_INPUT the buffer is still ready and can be
    // locked.
    return took;
}

NVENCSTATUS Session::EncodeInto(Mapping& input, Bitstream& output, bool forceIdr) {
    Registration& registration = *input.registration;
    D3D11_TEXTURE2D_DESC desc{};
    registration.texture->GetDesc(&desc);
    SoftEncodedFrame frame;
    PictureRead read;
    read.engine = engine_.get();
    read.width = width_;
    read.height = height_;
    read.forceIdr = forceIdr;
    read.out = &frame;
    if (!PixelFormatOf(desc.Format, read.format)) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    // Taken before the read, so the gap up to read.entered is the time spent getting at the
    // texture's memory.
    const Clock::time_point start = Clock::now();
    // Hands the callback the bytes of subresource 0 along with the texture's pitch and size. A
    // failed HRESULT becomes INVALID_PARAM.
    if (FAILED(VskD3D11_ReadSubresourceInPlace(registration.texture.Get(), 0, EncodeInPlace, &read))) {
        return NV_ENC_ERR_INVALID_PARAM;
    }
    // Checked before encoded, because a texture that is too small also leaves encoded false.
    if (read.tooSmall) return NV_ENC_ERR_INVALID_PARAM;
    if (!read.encoded) return NV_ENC_ERR_GENERIC;
    // Read right after Encode, so these are this picture's convert and encode times.
    const SoftEncoderTimings timings = engine_->LastTimings();
    RecordTimings(MillisecondsBetween(start, read.entered), timings.convertMs, timings.encodeMs);
    // ready lets the next LockBitstream through; the engine's bytes are moved over without being
    // copied.
    output.bytes = std::move(frame.bytes);
    output.idr = frame.idr;
    output.ready = true;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::LockBitstream(NV_ENC_LOCK_BITSTREAM& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bitstreams_.find(params.outputBitstream);
    if (it == bitstreams_.end()) return NV_ENC_ERR_INVALID_PTR;
    Bitstream& buffer = *it->second;
    if (buffer.locked) return NV_ENC_ERR_LOCK_BUSY;
    // Every picture is finished when its submission returns; a buffer without one was never given.
    if (!buffer.ready) return params.doNotWait != 0 ? NV_ENC_ERR_LOCK_BUSY : NV_ENC_ERR_INVALID_CALL;
    buffer.locked = true;
    // The pointer stays valid until UnlockBitstream, because EncodePicture and
    // DestroyBitstreamBuffer both refuse a locked buffer.
    params.bitstreamBufferPtr = buffer.bytes.data();
    params.bitstreamSizeInBytes = static_cast<uint32_t>(buffer.bytes.size());
    params.frameIdx = buffer.frameIdx;
    params.outputTimeStamp = buffer.timeStamp;
    params.numSlices = 1;
    params.hwEncodeStatus = 0;
    params.pictureType = buffer.idr ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
    return NV_ENC_SUCCESS;
}

NVENCSTATUS Session::UnlockBitstream(NV_ENC_OUTPUT_PTR buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bitstreams_.find(buffer);
    if (it == bitstreams_.end()) return NV_ENC_ERR_INVALID_PTR;
    if (!it->second->locked) return NV_ENC_ERR_INVALID_CALL;
    it->second->locked = false;
    // Clearing ready means the buffer must be encoded into again before it can be locked again; a
    // second unlock gets INVALID_CALL.
    it->second->ready = false;
    it->second->bytes.clear();
    return NV_ENC_SUCCESS;
}

}  // namespace vsk::nvenc
