// The sizes of an NVENC input picture by buffer format.
#include "encoding/NVENCException.h"
#include "encoding/NvEncoder.h"

namespace {

// These five formats store one interleaved plane of 4 bytes per pixel. The chroma helpers below
// return 0 or no offsets for them.
bool IsPacked(NV_ENC_BUFFER_FORMAT format) {
    return format == NV_ENC_BUFFER_FORMAT_ARGB || format == NV_ENC_BUFFER_FORMAT_ARGB10 ||
           format == NV_ENC_BUFFER_FORMAT_AYUV || format == NV_ENC_BUFFER_FORMAT_ABGR ||
           format == NV_ENC_BUFFER_FORMAT_ABGR10;
}

}  // namespace

// Gives the bytes in one luma row. 8-bit planar formats use 1 byte per sample, 10-bit formats use
// 2 and packed formats use 4. For example, a width of 1920 in YUV420_10BIT gives 3840.
uint32_t NvEncoder::GetWidthInBytes(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t width) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV:
        case NV_ENC_BUFFER_FORMAT_YUV444: return width;
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return width * 2;
        default:
            if (IsPacked(bufferFormat)) {
                return width * 4;
            }
            NVENC_THROW_ERROR("NvEncoder::GetWidthInBytes", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return 0;
    }
}

// NV12 and 10-bit 4:2:0 interleave U and V in one plane. YV12, IYUV and the 4:4:4 formats keep U
// and V as two separate planes. Packed formats have none, and -1 marks an unknown format.
int32_t NvEncoder::GetNumChromaPlanes(NV_ENC_BUFFER_FORMAT bufferFormat) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT: return 1;
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV:
        case NV_ENC_BUFFER_FORMAT_YUV444:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return 2;
        default:
            if (IsPacked(bufferFormat)) {
                return 0;
            }
            NVENC_THROW_ERROR("NvEncoder::GetNumChromaPlanes", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return -1;
    }
}

// Interleaved 4:2:0 and 4:4:4 rows are as wide as luma rows. YV12 and IYUV halve the pitch,
// rounding up, so a luma pitch of 1921 gives 961.
int32_t NvEncoder::GetChromaPitch(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaPitch) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
        case NV_ENC_BUFFER_FORMAT_YUV444:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return static_cast<int32_t>(lumaPitch);
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV: return static_cast<int32_t>((lumaPitch + 1) / 2);
        default:
            if (IsPacked(bufferFormat)) {
                return 0;
            }
            NVENC_THROW_ERROR("NvEncoder::GetChromaPitch", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return -1;
    }
}

// 4:2:0 formats halve the height, rounding up, so 1081 luma rows give 541 chroma rows. 4:4:4 keeps
// every row.
uint32_t NvEncoder::GetChromaHeight(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaHeight) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV:
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT: return (lumaHeight + 1) / 2;
        case NV_ENC_BUFFER_FORMAT_YUV444:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return lumaHeight;
        default:
            if (IsPacked(bufferFormat)) {
                return 0;
            }
            NVENC_THROW_ERROR("NvEncoder::GetChromaHeight", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return 0;
    }
}

// NV12 keeps the full width because its half-width U and V samples alternate. The 10-bit formats
// double the width for 2-byte samples, so 1920 gives 3840.
uint32_t NvEncoder::GetChromaWidthInBytes(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t lumaWidth) {
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YUV444: return lumaWidth;
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV: return (lumaWidth + 1) / 2;
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return lumaWidth * 2;
        default:
            if (IsPacked(bufferFormat)) {
                return 0;
            }
            NVENC_THROW_ERROR("NvEncoder::GetChromaWidthInBytes", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return 0;
    }
}

// Returns byte offsets from the start of the picture to each chroma plane. The vector is cleared
// first, so for known formats its size equals GetNumChromaPlanes.
void NvEncoder::GetChromaSubPlaneOffsets(NV_ENC_BUFFER_FORMAT bufferFormat, uint32_t pitch, uint32_t height,
                                         std::vector<uint32_t>& chromaOffsets) {
    chromaOffsets.clear();
    switch (bufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT: chromaOffsets.push_back(pitch * height); return;
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV:
            // For YV12 with pitch 1920 and height 1080, the first plane starts at 2073600. The
            // second starts after 960 × 540 more bytes, at 2592000.
            chromaOffsets.push_back(pitch * height);
            chromaOffsets.push_back(chromaOffsets[0] + static_cast<uint32_t>(GetChromaPitch(bufferFormat, pitch)) *
                                                           GetChromaHeight(bufferFormat, height));
            return;
        case NV_ENC_BUFFER_FORMAT_YUV444:
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT:
            chromaOffsets.push_back(pitch * height);
            chromaOffsets.push_back(2 * pitch * height);
            return;
        default:
            if (IsPacked(bufferFormat)) {
                return;
            }
            NVENC_THROW_ERROR("NvEncoder::GetChromaSubPlaneOffsets", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return;
    }
}

// Gives the byte size of one tightly packed frame at m_nWidth × m_nHeight. For NV12 at 1920×1080
// this is 1920 × (1080 + 540) = 3110400.
int32_t NvEncoder::GetFrameSize() const {
    const auto w = static_cast<int32_t>(m_nWidth);
    const auto h = static_cast<int32_t>(m_nHeight);
    switch (m_eBufferFormat) {
        case NV_ENC_BUFFER_FORMAT_NV12:
        case NV_ENC_BUFFER_FORMAT_YV12:
        case NV_ENC_BUFFER_FORMAT_IYUV: return w * (h + (h + 1) / 2);
        case NV_ENC_BUFFER_FORMAT_YUV420_10BIT: return 2 * w * (h + (h + 1) / 2);
        case NV_ENC_BUFFER_FORMAT_YUV444: return 3 * w * h;
        case NV_ENC_BUFFER_FORMAT_YUV444_10BIT: return 3 * 2 * w * h;
        default:
            if (IsPacked(m_eBufferFormat)) {
                return 4 * w * h;
            }
            NVENC_THROW_ERROR("NvEncoder::GetFrameSize", "Invalid Buffer format", NV_ENC_ERR_INVALID_PARAM);
            return 0;
    }
}
