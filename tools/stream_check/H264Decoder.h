// An independent H.264 decoder (libavcodec) fed one access unit per packet, as the encoders send
// them, giving each picture as RGBA, or only its luma plane with RGBA on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vesk::streamcheck {

// Rows of width * 4 bytes, r g b a.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    // What the stream signalled (libavutil's AVColorSpace and AVColorRange numbers).
    int colorMatrix = 0;
    int colorRange = 0;
};

// 8-bit samples, rows `stride` bytes apart from the top row at `data`.
struct LumaPlane {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct DecodeResult {
    bool decoded = false;  // the packet was accepted without any error
    bool picture = false;  // a picture came out of it
    std::string error;
};

class H264Decoder {
public:
    struct Options {
        // Each picture is converted to RGBA as it comes out. Without, only the planes are kept
        // (Luma) and ConvertLast makes the RGBA picture of the last one: the conversion costs
        // several times the decoding.
        bool rgba = true;
    };

    // Both throw std::runtime_error when libavcodec cannot decode H.264.
    H264Decoder();
    explicit H264Decoder(Options options);
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    DecodeResult Decode(const uint8_t* data, size_t size);
    DecodeResult Decode(const std::vector<uint8_t>& packet) { return Decode(packet.data(), packet.size()); }
    // Pictures still held back (a stream with B-frames), in display order.
    std::vector<RgbaPicture> Flush();

    // The last picture that came out, as RGBA: each one with Options::rgba, otherwise what
    // ConvertLast made.
    const RgbaPicture& Picture() const { return picture_; }
    // The last picture's luma (Y) plane, valid until another picture comes out; empty before any.
    LumaPlane Luma() const;
    // Converts the last picture to RGBA for Picture(). Empty on success, otherwise why not.
    std::string ConvertLast();

private:
    void Release();
    bool Receive(DecodeResult& result);
    bool ToRgba(const AVFrame& frame, std::string* error);

    const Options options_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* last_ = nullptr;  // the last picture that came out, kept
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    RgbaPicture picture_;
};

}  // namespace vesk::streamcheck
