/*
 * Wraps one libavcodec H.264 context that runs on a single thread with strict error recognition.
 * Decode copies each packet into a padded AVPacket and sends it. Receive then drains the pictures
 * that come out, rejects any flagged as damaged, keeps the newest in last_ and, with
 * Options::rgba, converts it into picture_ through a cached libswscale context. Luma and
 * ConvertLast read last_ afterwards. Flush drains held-back pictures and resets the context for
 * further packets. Release frees everything both on destruction and when construction fails part
 * way.
 */
#include "H264Decoder.h"

#include <algorithm>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vesk::streamcheck {
namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Unsignalled colours are read as BT.601 limited range, what our encoders produce.
int SwsMatrix(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

}  // namespace

H264Decoder::H264Decoder() : H264Decoder(Options{}) {}

H264Decoder::H264Decoder(Options options) : options_(options) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) throw std::runtime_error("libavcodec has no H.264 decoder");
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    last_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !last_ || !packet_) {
        // The libav free functions accept null pointers, so a partly allocated set is released
        // before throwing.
        Release();
        throw std::runtime_error("no memory for an H.264 decoder");
    }
    // One thread, so a picture leaves with its own packet; damage fails the packet rather than
    // being concealed (slice threads pass a damaged picture of several slices as sound).
    context_->thread_count = 1;
    context_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        Release();
        throw std::runtime_error("cannot open the H.264 decoder: " + AvError(opened));
    }
}

H264Decoder::~H264Decoder() { Release(); }

void H264Decoder::Release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&last_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

DecodeResult H264Decoder::Decode(const uint8_t* data, size_t size) {
    DecodeResult result;
    // Above INT32_MAX the size would not fit av_new_packet's int argument.
    if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) {
        result.error = "empty or oversized packet";
        return result;
    }
    // Drops the previous packet's buffer before a new one is allocated.
    av_packet_unref(packet_);
    // libavcodec may read past the end of a packet, so it decodes a padded copy.
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) {
        result.error = "no memory for the packet";
        return result;
    }
    std::copy(data, data + size, packet_->data);
    const int sent = avcodec_send_packet(context_, packet_);
    if (sent < 0) {
        result.error = "libavcodec refused the packet: " + AvError(sent);
        return result;
    }
    // decoded stays false when Receive stopped on an error; picture is already true if an earlier
    // picture from this packet passed.
    result.decoded = Receive(result);
    return result;
}

bool H264Decoder::Receive(DecodeResult& result) {
    while (true) {
        const int got = avcodec_receive_frame(context_, frame_);
        // EAGAIN means libavcodec wants another packet: the normal end of draining.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            result.error = "libavcodec failed to decode: " + AvError(got);
            return false;
        }
        // Pictures that libavcodec returns but flags as damaged still fail the packet.
        if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
            result.error = "libavcodec decoded a damaged picture";
            av_frame_unref(frame_);
            return false;
        }
        if (options_.rgba && !ToRgba(*frame_, &result.error)) {
            av_frame_unref(frame_);
            return false;
        }
        // last_ changes only for a picture that passed every check, so a failed packet leaves the
        // previous picture in place.
        av_frame_unref(last_);
        av_frame_move_ref(last_, frame_);
        result.picture = true;
    }
}

bool H264Decoder::ToRgba(const AVFrame& frame, std::string* error) {
    // The cached context is reused while size and format stay the same, and is replaced when they
    // change.
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                   frame.width, frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
    if (!scaler_) {
        *error = "libswscale cannot convert the decoded picture";
        return false;
    }
    // Every range except AVCOL_RANGE_JPEG is read as limited.
    const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Output is full-range RGB with brightness 0, and contrast and saturation of 1 << 16, which is
    // unity in 16.16 fixed point.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(SwsMatrix(frame.colorspace)), fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    picture_.width = frame.width;
    picture_.height = frame.height;
    picture_.colorMatrix = frame.colorspace;
    picture_.colorRange = frame.color_range;
    // A 1920 x 1080 picture takes 8,294,400 bytes.
    picture_.pixels.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4, 0);
    uint8_t* planes[4] = {picture_.pixels.data(), nullptr, nullptr, nullptr};
    // Rows are packed tightly at width * 4, as RgbaPicture describes.
    int strides[4] = {frame.width * 4, 0, 0, 0};
    sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
    return true;
}

LumaPlane H264Decoder::Luma() const {
    if (last_->data[0] == nullptr) return {};
    // Only 8-bit Y'CbCr has a plane of one byte a luma sample.
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(last_->format));
    // yuv420p and nv12 pass, because luma sits alone on plane 0 at 8 bits. RGB formats fail, and
    // yuyv422 fails because its luma step is 2.
    if (format == nullptr || (format->flags & AV_PIX_FMT_FLAG_RGB) || format->comp[0].plane != 0 ||
        format->comp[0].depth != 8 || format->comp[0].step != 1) {
        return {};
    }
    return {last_->data[0], last_->width, last_->height, last_->linesize[0]};
}

std::string H264Decoder::ConvertLast() {
    if (last_->data[0] == nullptr) return "no picture came out";
    std::string error;
    // The conversion runs whatever Options::rgba says and replaces picture_.
    ToRgba(*last_, &error);
    return error;
}

std::vector<RgbaPicture> H264Decoder::Flush() {
    std::vector<RgbaPicture> pictures;
    // A null packet puts the decoder into draining mode.
    if (avcodec_send_packet(context_, nullptr) < 0) return pictures;
    while (avcodec_receive_frame(context_, frame_) >= 0) {
        std::string error;
        // Pictures that fail conversion are skipped. last_ is not updated, and picture_ ends as
        // the last flushed picture.
        if (ToRgba(*frame_, &error)) pictures.push_back(picture_);
        av_frame_unref(frame_);
    }
    // This takes the context out of draining mode so that it accepts packets again.
    avcodec_flush_buffers(context_);
    return pictures;
}

}  // namespace vesk::streamcheck
