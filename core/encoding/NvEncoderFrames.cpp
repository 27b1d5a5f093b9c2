// The per-frame operations of an NVENC session: the slot to fill, submission, collection of the
// finished bitstreams as packets, and end of stream.
#include "encoding/NVENCException.h"
#include "encoding/NvEncoder.h"

namespace {

// The longest wait, in milliseconds, for one slot's completion event.
constexpr DWORD kCompletionWaitMs = 20000;

}  // namespace

// The slot is the one the next submission will use, m_iSent modulo the buffer count, so m_iSent 7
// with 4 buffers gives slot 3. The result is null when there are no buffers, the vector is
// shorter, or that slot has no texture.
const NvEncInputFrame* NvEncoder::SlotAt(const std::vector<NvEncInputFrame>& frames) const {
    if (m_nEncoderBuffer == 0) {
        return nullptr;
    }
    const auto index = static_cast<size_t>(m_iSent % m_nEncoderBuffer);
    if (index >= frames.size() || frames[index].inputResource == nullptr) {
        return nullptr;
    }
    return &frames[index];
}

// The caller must fill this slot before EncodeFrame, because an accepted submission advances
// m_iSent and the next call names the following slot.
const NvEncInputFrame* NvEncoder::AcquireInputFrame() { return SlotAt(m_vInputFrames); }

const NvEncInputFrame* NvEncoder::AcquireReferenceFrame() { return SlotAt(m_vReferenceFrames); }

// Maps the slot's inputs and submits them with that slot's bitstream buffer. If the frame is
// accepted, it collects every finished frame without lag. Clearing packets first means they hold
// only what this call collected.
void NvEncoder::EncodeFrame(std::vector<std::vector<uint8_t>>& packets, NV_ENC_PIC_PARAMS* picParams) {
    packets.clear();
    if (!IsSessionReady() || m_nEncoderBuffer == 0) {
        NVENC_THROW_ERROR("NvEncoder::EncodeFrame", "Encoder device not found", NV_ENC_ERR_NO_ENCODE_DEVICE);
        return;
    }
    const int32_t slot = m_iSent % m_nEncoderBuffer;
    MapResources(static_cast<uint32_t>(slot));
    const NVENCSTATUS status =
        SubmitPicture(m_vMappedInputBuffers[slot], m_vBitstreamOutputBuffers[slot], picParams);
    // NEED_MORE_INPUT still counts as accepted, so m_iSent advances and the slot's mappings are
    // left for GetEncodedPacket to release.
    if (status == NV_ENC_SUCCESS || status == NV_ENC_ERR_NEED_MORE_INPUT) {
        m_iSent += 1;
        GetEncodedPacket(m_vBitstreamOutputBuffers, packets, false);
        return;
    }
    NVENC_THROW_ERROR("NvEncoder::EncodeFrame", "nvEncEncodePicture API failed", status);
    UnmapRefusedSlot("NvEncoder::EncodeFrame", static_cast<uint32_t>(slot));
}

// The driver did not take the frame: its inputs must not stay mapped, or the next frame in this
// slot would map them a second time and the first mappings would never be released.
void NvEncoder::UnmapRefusedSlot(const char* operation, uint32_t slot) {
    // Each entry is nulled after unmapping, so GetEncodedPacket's own null check skips it later.
    auto unmap = [&](std::vector<NV_ENC_INPUT_PTR>& mapped) {
        if (slot < mapped.size() && mapped[slot] != nullptr) {
            NVENC_API_CALL(operation, m_nvenc.nvEncUnmapInputResource(m_hEncoder, mapped[slot]));
            mapped[slot] = nullptr;
        }
    };
    unmap(m_vMappedInputBuffers);
    if (m_bMotionEstimationOnly) {
        unmap(m_vMappedRefBuffers);
    }
}

// The mapped handles stay in the slot until GetEncodedPacket collects the frame or
// UnmapRefusedSlot releases a refused one. Mapping twice without either would stack mappings.
void NvEncoder::MapResources(uint32_t slot) {
    NV_ENC_MAP_INPUT_RESOURCE mapInput{};
    mapInput.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
    mapInput.registeredResource = m_vRegisteredResources[slot];
    NVENC_API_CALL("NvEncoder::MapResources", m_nvenc.nvEncMapInputResource(m_hEncoder, &mapInput));
    m_vMappedInputBuffers[slot] = mapInput.mappedResource;
    // Reference textures are only registered in motion-estimation sessions, so only those map a
    // second resource.
    if (m_bMotionEstimationOnly) {
        NV_ENC_MAP_INPUT_RESOURCE mapReference{};
        mapReference.version = NV_ENC_MAP_INPUT_RESOURCE_VER;
        mapReference.registeredResource = m_vRegisteredResourcesForReference[slot];
        NVENC_API_CALL("NvEncoder::MapResources", m_nvenc.nvEncMapInputResource(m_hEncoder, &mapReference));
        m_vMappedRefBuffers[slot] = mapReference.mappedResource;
    }
}

// The caller's parameters are copied and then overridden for every field the session owns:
// structure, buffers, format, size and event. Values the caller sets for these are ignored. The
// event index uses m_iSent before it is advanced, so it matches the slot being submitted.
NVENCSTATUS NvEncoder::SubmitPicture(NV_ENC_INPUT_PTR input, NV_ENC_OUTPUT_PTR output,
                                     NV_ENC_PIC_PARAMS* picParams) {
    NV_ENC_PIC_PARAMS params{};
    if (picParams != nullptr) {
        params = *picParams;
    }
    params.version = NV_ENC_PIC_PARAMS_VER;
    params.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
    params.inputBuffer = input;
    params.bufferFmt = m_eBufferFormat;
    params.inputWidth = m_nWidth;
    params.inputHeight = m_nHeight;
    params.outputBitstream = output;
    params.completionEvent = CompletionEventAt(m_iSent % m_nEncoderBuffer);
    return m_nvenc.nvEncEncodePicture(m_hEncoder, &params);
}

// Returns null unless there is exactly one event per slot. When events were never created, every
// submission goes without one.
void* NvEncoder::CompletionEventAt(int32_t slot) {
    if (m_vCompletionEvents.size() != static_cast<size_t>(m_nEncoderBuffer)) {
        return nullptr;
    }
    return m_vCompletionEvents[static_cast<size_t>(slot)];
}

// Collects frames from m_iGot up to end. With lag, the newest m_nOutputLag frames are left in
// flight: sent 10, lag 3 and got 5 collects frames 5 and 6. Each frame is waited on, locked,
// copied, unlocked and unmapped, in that order.
void NvEncoder::GetEncodedPacket(std::vector<NV_ENC_OUTPUT_PTR>& outputBuffers,
                                 std::vector<std::vector<uint8_t>>& packets, bool withLag) {
    const int32_t end = withLag ? m_iSent - m_nOutputLag : m_iSent;
    size_t n = 0;
    while (m_iGot < end) {
        const int32_t slot = m_iGot % m_nEncoderBuffer;
        WaitForCompletionEvent(slot);
        NV_ENC_LOCK_BITSTREAM lock{};
        lock.version = NV_ENC_LOCK_BITSTREAM_VER;
        lock.outputBitstream = outputBuffers[static_cast<size_t>(slot)];
        lock.doNotWait = 0;
        const NVENCSTATUS locked =
            NVENC_API_CALL("NvEncoder::GetEncodedPacket", m_nvenc.nvEncLockBitstream(m_hEncoder, &lock));
        // The vector only grows when needed and each entry used is cleared. Callers pass an empty
        // vector, so its size ends equal to the number of frames collected.
        if (packets.size() < n + 1) {
            packets.emplace_back();
        }
        packets[n].clear();
        // A failed lock still yields an empty packet, so packet n stays the n-th frame collected.
        if (locked == NV_ENC_SUCCESS) {
            const auto* bytes = static_cast<const uint8_t*>(lock.bitstreamBufferPtr);
            packets[n].insert(packets[n].end(), bytes, bytes + lock.bitstreamSizeInBytes);
        }
        n += 1;
        NVENC_API_CALL("NvEncoder::GetEncodedPacket", m_nvenc.nvEncUnlockBitstream(m_hEncoder, lock.outputBitstream));
        // The slot's input is unmapped only after its bitstream is read, so the next submission
        // that wraps to this slot can map it again.
        if (m_vMappedInputBuffers[static_cast<size_t>(slot)] != nullptr) {
            NVENC_API_CALL("NvEncoder::GetEncodedPacket",
                           m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedInputBuffers[static_cast<size_t>(slot)]));
            m_vMappedInputBuffers[static_cast<size_t>(slot)] = nullptr;
        }
        if (m_bMotionEstimationOnly && m_vMappedRefBuffers[static_cast<size_t>(slot)] != nullptr) {
            NVENC_API_CALL("NvEncoder::GetEncodedPacket",
                           m_nvenc.nvEncUnmapInputResource(m_hEncoder, m_vMappedRefBuffers[static_cast<size_t>(slot)]));
            m_vMappedRefBuffers[static_cast<size_t>(slot)] = nullptr;
        }
        // m_iGot advances only after the slot is fully released.
        m_iGot += 1;
    }
}

// Reads the initialize parameters on each call to learn whether the session runs asynchronously.
// Synchronous sessions skip the wait and rely on the blocking lock.
void NvEncoder::WaitForCompletionEvent(int32_t slot) {
    NV_ENC_CONFIG config{};
    NV_ENC_INITIALIZE_PARAMS params{};
    params.encodeConfig = &config;
    GetInitializeParams(&params);
    if (params.enableEncodeAsync == 0) {
        return;
    }
    // A wait that times out writes nothing: the bitstream lock then waits for the driver.
    if (WaitForSingleObject(m_vCompletionEvents[static_cast<size_t>(slot)], kCompletionWaitMs) == WAIT_FAILED) {
        NVENC_THROW_ERROR("NvEncoder::WaitForCompletionEvent", "Failed to encode frame", NV_ENC_ERR_GENERIC);
    }
}

// Sends end of stream and collects every outstanding frame with no lag, which empties the session.
void NvEncoder::EndEncode(std::vector<std::vector<uint8_t>>& packets) {
    packets.clear();
    if (!IsSessionReady() || m_nEncoderBuffer == 0) {
        NVENC_THROW_ERROR("NvEncoder::EndEncode", "Encoder device not initialized", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
        return;
    }
    SendEOS();
    GetEncodedPacket(m_vBitstreamOutputBuffers, packets, false);
}

// The end-of-stream picture carries only the flag and an event, and does not advance m_iSent.
void NvEncoder::SendEOS() {
    NV_ENC_PIC_PARAMS params{};
    params.version = NV_ENC_PIC_PARAMS_VER;
    params.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
    params.completionEvent = CompletionEventAt(m_iSent % m_nEncoderBuffer);
    NVENC_API_CALL("NvEncoder::SendEOS", m_nvenc.nvEncEncodePicture(m_hEncoder, &params));
}

// The motion-vector buffer takes the place of the bitstream as output.
NVENCSTATUS NvEncoder::SubmitMotionEstimation(NV_ENC_INPUT_PTR input, NV_ENC_INPUT_PTR reference,
                                              NV_ENC_OUTPUT_PTR output) {
    NV_ENC_MEONLY_PARAMS params{};
    params.version = NV_ENC_MEONLY_PARAMS_VER;
    params.inputBuffer = input;
    params.referenceFrame = reference;
    params.mvBuffer = output;
    params.inputWidth = m_nWidth;
    params.inputHeight = m_nHeight;
    params.completionEvent = CompletionEventAt(m_iSent % m_nEncoderBuffer);
    return m_nvenc.nvEncRunMotionEstimationOnly(m_hEncoder, &params);
}

bool NvEncoder::CanRunMotionEstimation(const char* operation) {
    // Without slots there is nothing to map, and a session made for pictures has no reference
    // frames or motion-vector buffers.
    if (!IsSessionReady() || m_nEncoderBuffer == 0 || !m_bMotionEstimationOnly) {
        NVENC_THROW_ERROR(operation, "Encoder Initialization failed", NV_ENC_ERR_NO_ENCODE_DEVICE);
        return false;
    }
    return true;
}

// Runs like EncodeFrame but maps both the input and the reference and collects with lag. Each call
// must therefore yield exactly one finished frame, or the check below raises an error.
void NvEncoder::RunMotionEstimation(std::vector<uint8_t>& mvData) {
    if (!CanRunMotionEstimation("NvEncoder::RunMotionEstimation")) {
        return;
    }
    const int32_t slot = m_iSent % m_nEncoderBuffer;
    MapResources(static_cast<uint32_t>(slot));
    const NVENCSTATUS status = SubmitMotionEstimation(m_vMappedInputBuffers[static_cast<size_t>(slot)],
                                                      m_vMappedRefBuffers[static_cast<size_t>(slot)],
                                                      m_vMotionVectorBuffers[static_cast<size_t>(slot)]);
    if (status != NV_ENC_SUCCESS) {
        NVENC_THROW_ERROR("NvEncoder::RunMotionEstimation", "nvEncEncodePicture API failed", status);
        UnmapRefusedSlot("NvEncoder::RunMotionEstimation", static_cast<uint32_t>(slot));
        return;
    }
    m_iSent += 1;
    std::vector<std::vector<uint8_t>> packets;
    GetEncodedPacket(m_vMotionVectorBuffers, packets, true);
    if (packets.size() != 1) {
        NVENC_THROW_ERROR("NvEncoder::RunMotionEstimation",
                          "GetEncodedPacket() doesn't return one (and only one) MVData", NV_ENC_ERR_GENERIC);
        return;
    }
    // The result is copied out of the local vector.
    mvData = packets[0];
}
