/*
 * Gives the pipeline a software baseline to be judged against. RuntimeSettings builds
 * software-engine settings that copy what the chosen hardware runtime applies to the core's
 * settings. The constructor opens the engine once with those settings and sizes the RGBA and I420
 * buffers for the picture. Each Encode call then reuses those buffers and out_: it reads the
 * composited texture back, converts it to I420 without timing that step, and times only the
 * engine's EncodeI420.
 */
#include "PipelineReference.h"

#include <VskD3D11Driver.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesk::bench {

namespace {

constexpr int kFrameRate = 72;
constexpr int64_t kBitRate = 50'000'000;
constexpr uint32_t kIdrPeriod = 100;
// The AMF component's own IDR period: the core sets none there.
constexpr uint32_t kAmfIdrPeriod = 30;

}  // namespace

vsk::SoftEncoderSettings RuntimeSettings(EncoderKind kind, int width, int height) {
    vsk::SoftEncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.frameRateNum = kFrameRate;
    settings.frameRateDen = 1;
    settings.rateControl = vsk::SoftRateControl::Cbr;
    settings.averageBitRate = kBitRate;
    settings.maxBitRate = kBitRate;
    settings.bFrames = 0;
    settings.lowLatency = true;
    if (kind == EncoderKind::Amf) {
        // Constant bit rate, High 5.1, QP at most 30, an IDR picture with its parameter sets every 30.
        settings.qpMin = 0;
        settings.qpMax = 30;
        settings.idrPeriod = kAmfIdrPeriod;
        settings.gopLength = kAmfIdrPeriod;
        settings.repeatParameterSets = true;
        settings.profile = vsk::SoftProfile::High;
        settings.level = 51;
    } else {
        // Low-delay CBR with a buffer of one frame, an infinite GOP with an IDR picture every 100.
        settings.vbvBufferSize = kBitRate / kFrameRate;
        settings.vbvInitialDelay = settings.vbvBufferSize;
        settings.gopLength = 0xFFFFFFFFu;
        settings.idrPeriod = kIdrPeriod;
        settings.repeatParameterSets = false;
    }
    return settings;
}

// RGBA takes 4 bytes per pixel and I420 takes 1.5, so 2880 x 1440 needs 16,588,800 and 6,220,800
// bytes.
PipelineReference::PipelineReference(EncoderKind kind, int width, int height)
    : width_(width),
      height_(height),
      rgba_(size_t(width) * height * 4),
      i420_(size_t(width) * height * 3 / 2) {
    std::string error;
    encoder_ = vsk::SoftEncoder::Create(RuntimeSettings(kind, width, height), &error);
    if (!encoder_) {
        std::fprintf(stderr, "pipeline_bench: the engine refuses the settings: %s\n", error.c_str());
        std::exit(1);
    }
}

double PipelineReference::Encode(ID3D11Texture2D* picture) {
    const size_t pitch = size_t(width_) * 4;
    // Reads subresource 0 into rgba_ as tightly packed rows of width * 4 bytes.
    if (FAILED(VskD3D11_ReadSubresource(picture, 0, rgba_.data(), static_cast<UINT>(pitch), rgba_.size()))) {
        std::fprintf(stderr, "pipeline_bench: the composited picture cannot be read\n");
        std::exit(1);
    }
    const size_t luma = size_t(width_) * height_;
    uint8_t* y = i420_.data();
    uint8_t* u = y + luma;
    // The U and V planes follow Y back to back in i420_, each a quarter of the luma size with a
    // stride of width / 2.
    uint8_t* v = u + luma / 4;
    vsk::ConvertToI420(rgba_.data(), pitch, vsk::SoftPixelFormat::RGBA, width_, height_, y, u, v, size_t(width_),
                       size_t(width_) / 2);
    const vsk::SoftI420View view{y, u, v, size_t(width_), size_t(width_) / 2};
    // The clock starts after the conversion, so the result covers the encode only.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!encoder_->EncodeI420(view, false, out_, &error)) {
        std::fprintf(stderr, "pipeline_bench: libx264 alone: %s\n", error.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vesk::bench
