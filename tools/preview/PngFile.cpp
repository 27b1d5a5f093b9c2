/*
 * Encodes one RGBA picture to PNG in memory with libavcodec, then writes the bytes to a file.
 * Returns an error message, or an empty string on success.
 */
#include "PngFile.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace preview {

namespace {

struct Freer {
    // Each overload gets its own copy of the pointer, whose address the libav free functions need.
    // The unique_ptrs below use it to free context, frame and packet on every return path.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string WritePng(const vesk::streamcheck::RgbaPicture& picture, const std::string& path) {
    // The pixel buffer must hold exactly width × height × 4 bytes; 160 × 100 needs 64000.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
        return "no picture";
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) return "libavcodec has no PNG encoder";
    std::unique_ptr<AVCodecContext, Freer> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, Freer> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, Freer> packet(av_packet_alloc());
    if (!context || !frame || !packet) return "out of memory";
    context->width = picture.width;
    context->height = picture.height;
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = {1, 1};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return "cannot open the PNG encoder";

    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = AV_PIX_FMT_RGBA;
    // The encoder only reads the picture.
    frame->data[0] = const_cast<uint8_t*>(picture.pixels.data());
    frame->linesize[0] = picture.width * 4;
    // One frame is sent and one packet received, so the whole picture must come back as a single
    // packet.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0)
        return "the PNG encoder failed";

    std::unique_ptr<std::FILE, Freer> file(std::fopen(path.c_str(), "wb"));
    if (!file) return "cannot write " + path;
    if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
        static_cast<size_t>(packet->size))
        return "cannot write " + path;
    // The file is released first so the unique_ptr does not close it again. The close result is
    // checked because buffered bytes can still fail to be written at this point.
    if (std::fclose(file.release()) != 0) return "cannot write " + path;
    return {};
}

}  // namespace preview
