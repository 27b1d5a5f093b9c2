// The NVIDIA encoder in thread mode at the preview's size: 2880 x 1440 composed from two
// 1440 x 1440 eyes, 72 frames/s, 50 Mbit/s, through VSK_StartEncode and VSK_EncodeFrame. Prints
// frames per second, the compositor's time per frame, and the encoder's own work per frame (the
// copy into its input, the conversion, the encode), beside libx264 alone on the same composed
// frames with the same settings (pictures converted beforehand, so only the encode is timed).
//
//   nvenc_bench            120 frames each side
//   nvenc_bench --short    24 frames each side
#include <VskD3D11Driver.h>
#include <VskNvEncTest.h>
#include <VskSoftEncoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wrl/client.h>

#include "EyeTextureDesc.h"
#include "BenchOptions.h"
#include "SamplePicture.h"
#include "VeskXRCore.h"
#include "encoding/TextureRenderTarget.h"
#include "encoding/VideoEncoderManager.h"
#include "runtime/Logging.h"
#include "service/SdkServiceManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr int kEye = 1440;
constexpr int kWidth = 2 * kEye;
constexpr int kHeight = 1440;
constexpr int kFrameRate = 72;
constexpr int kBitRateMbps = 50;
constexpr int kIdrPeriod = 100;
// Distinct eye pictures the frames cycle through, as a host's swap chain of textures.
constexpr int kDistinct = 8;
constexpr int kWarmUp = 10;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Host {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    std::vector<ComPtr<ID3D11Texture2D>> left;
    std::vector<ComPtr<ID3D11Texture2D>> right;
};

ComPtr<ID3D11Texture2D> EyeTexture(ID3D11Device* device, int frame) {
    const D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(kEye, kHeight);
    const std::vector<uint8_t> picture = vesk::streamcheck::SamplePicture(kEye, kHeight, frame);
    const D3D11_SUBRESOURCE_DATA data{picture.data(), kEye * 4, 0};
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, &data, &texture))) {
        std::fprintf(stderr, "nvenc_bench: cannot make an eye texture\n");
        std::exit(1);
    }
    return texture;
}

Host MakeHost() {
    Host host;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &host.device, nullptr, &host.context))) {
        std::fprintf(stderr, "nvenc_bench: no Direct3D 11 device\n");
        std::exit(1);
    }
    for (int i = 0; i < kDistinct; ++i) {
        host.left.push_back(EyeTexture(host.device.Get(), i));
        host.right.push_back(EyeTexture(host.device.Get(), i + 1000));
    }
    return host;
}

EncodingParams Params(const Host& host) {
    EncodingParams params{};
    params.device = host.device.Get();
    params.context = host.context.Get();
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = kFrameRate;
    params.bitRate = kBitRateMbps;
    params.idrPeriod = kIdrPeriod;
    params.threadMode = 1;
    return params;
}

// The settings the NVIDIA encoder gives its session, as the runtime hands them to libx264.
vsk::SoftEncoderSettings SessionSettings() {
    vsk::SoftEncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRateNum = kFrameRate;
    settings.frameRateDen = 1;
    settings.rateControl = vsk::SoftRateControl::Cbr;
    settings.averageBitRate = int64_t{kBitRateMbps} * 1000000;
    settings.maxBitRate = settings.averageBitRate;
    settings.vbvBufferSize = settings.averageBitRate / kFrameRate;
    settings.vbvInitialDelay = settings.vbvBufferSize;
    settings.gopLength = 0xFFFFFFFFu;
    settings.idrPeriod = kIdrPeriod;
    settings.bFrames = 0;
    settings.repeatParameterSets = false;
    settings.lowLatency = true;
    return settings;
}

// Checks that the session really got what the reference is given.
bool SessionMatches(const vsk::SoftEncoderSettings& settings) {
    NV_ENC_INITIALIZE_PARAMS params{};
    NV_ENC_CONFIG config{};
    if (!VskNvEnc_GetLastInitializeParams(&params, &config)) return false;
    return static_cast<int>(params.encodeWidth) == settings.width &&
           static_cast<int>(params.encodeHeight) == settings.height &&
           static_cast<int>(params.frameRateNum) == settings.frameRateNum &&
           config.rcParams.averageBitRate == settings.averageBitRate &&
           config.rcParams.maxBitRate == settings.maxBitRate &&
           config.rcParams.vbvBufferSize == settings.vbvBufferSize &&
           config.rcParams.vbvInitialDelay == settings.vbvInitialDelay &&
           config.gopLength == settings.gopLength &&
           config.encodeCodecConfig.h264Config.idrPeriod == settings.idrPeriod && config.frameIntervalP == 1 &&
           config.encodeCodecConfig.h264Config.repeatSPSPPS == 0;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Per-frame samples of both sides, the reference's right after the pipeline's same frame, so
// that both see the same load of a shared machine.
struct Samples {
    double pipelineMs = 0;  // wall time of the frames through the exports
    int pipelineFrames = 0;
    std::vector<double> copy, convert, encode, own;
    std::vector<double> alone;  // libx264 alone
};

struct Composed {
    double compositorMs = 0;
    std::vector<std::vector<uint8_t>> rgba;  // one per distinct frame
};

// The compositor alone on the same frames, and the pictures it draws.
Composed Compose(Host& host) {
    TextureRenderTarget target;
    target.Initialize(host.device.Get(), host.context.Get(), kWidth, kHeight, false, false);
    Composed composed;
    std::vector<double> times;
    for (int n = 0; n < kDistinct; ++n) {
        const Clock::time_point start = Clock::now();
        target.RenderQuad(host.left[n].Get(), host.right[n].Get());
        times.push_back(MillisecondsSince(start));
        std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
        VskD3D11_ReadSubresource(target.GetTexture(), 0, picture.data(), kWidth * 4, picture.size());
        composed.rgba.push_back(std::move(picture));
    }
    composed.compositorMs = Median(times);
    return composed;
}

// libx264 alone with the session's settings, on the composed frames converted beforehand.
class Reference {
public:
    explicit Reference(const Composed& composed) {
        std::string error;
        encoder_ = vsk::SoftEncoder::Create(SessionSettings(), &error);
        if (!encoder_) {
            std::fprintf(stderr, "nvenc_bench: the engine refuses the settings: %s\n", error.c_str());
            std::exit(1);
        }
        const size_t lumaSize = size_t{kWidth} * kHeight;
        for (const std::vector<uint8_t>& rgba : composed.rgba) {
            pictures_.emplace_back(lumaSize * 3 / 2);
            uint8_t* y = pictures_.back().data();
            uint8_t* u = y + lumaSize;
            uint8_t* v = u + lumaSize / 4;
            vsk::ConvertToI420(rgba.data(), kWidth * 4, vsk::SoftPixelFormat::RGBA, kWidth, kHeight, y, u, v, kWidth,
                               kWidth / 2);
            views_.push_back({y, u, v, static_cast<size_t>(kWidth), static_cast<size_t>(kWidth / 2)});
        }
        Encode(0);  // the first picture, an IDR picture, is not timed
    }

    double TimedEncode(int n) {
        const Clock::time_point start = Clock::now();
        Encode(n);
        return MillisecondsSince(start);
    }

private:
    void Encode(int n) {
        std::string error;
        if (!encoder_->EncodeI420(views_[n % kDistinct], false, out_, &error)) {
            std::fprintf(stderr, "nvenc_bench: %s\n", error.c_str());
            std::exit(1);
        }
    }

    std::unique_ptr<vsk::SoftEncoder> encoder_;
    std::vector<std::vector<uint8_t>> pictures_;
    std::vector<vsk::SoftI420View> views_;
    vsk::SoftEncodedFrame out_;
};

// Thread mode through the exports; the send queue is emptied as the service would. After each
// frame the encoder thread is waited for, then libx264 alone encodes the same composed frame.
void Run(Host& host, Reference& reference, int frames, Samples& samples) {
    const EncodingParams params = Params(host);
    VSK_StartEncode(&params);
    auto idle = [] {
        while (gVideoEncoderManager.GetState() != Running) {
            std::this_thread::yield();
        }
    };
    idle();
    SdkServiceManager& link = SdkServiceManager::GetInstance();
    for (int n = 0; n <= frames; ++n) {
        HeadPose pose{};
        pose.rotation.w = 1;
        pose.poseTimeStampNs = n;
        VskNvEnc_TakeTimings();
        const Clock::time_point start = Clock::now();
        VSK_EncodeFrame(pose, host.left[n % kDistinct].Get(), host.right[n % kDistinct].Get(), nullptr);
        idle();
        const double elapsed = MillisecondsSince(start);
        const VskNvEncTimings timings = VskNvEnc_TakeTimings();
        while (!link.PopFrame().buffer.empty()) {
        }
        if (n == 0) {
            continue;  // the session's first picture, an IDR picture, on both sides
        }
        samples.pipelineMs += elapsed;
        ++samples.pipelineFrames;
        if (timings.pictures != 1) {
            continue;
        }
        const double own = timings.deviceWorkMs + timings.convertMs + timings.encodeMs;
        samples.copy.push_back(timings.deviceWorkMs);
        samples.convert.push_back(timings.convertMs);
        samples.encode.push_back(timings.encodeMs);
        samples.own.push_back(own);
        // libx264's threads wait as long as the encoder's waited for the compositor: threads that
        // slept start slower, and the software compositor here is far slower than a GPU.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(0.0, elapsed - own)));
        samples.alone.push_back(reference.TimedEncode(n));
    }
    VSK_ShutdownEncode();
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortRun = ParseShortRun(argc, argv, "nvenc_bench");
    const int frames = shortRun ? 24 : 120;
    DropAllLoggers();  // a log line per packet is not what is measured

    Host host = MakeHost();
    const Composed composed = Compose(host);
    Reference reference(composed);
    Samples samples;
    Run(host, reference, frames, samples);
    if (!SessionMatches(SessionSettings())) {
        std::fprintf(stderr, "nvenc_bench: the session's settings differ from the reference's\n");
        return 1;
    }

    const double own = Median(samples.own);
    const double alone = Median(samples.alone);
    std::printf("nvenc_bench: %d x %d at %d frames/s, %d Mbit/s, IDR period %d, thread mode, %d frames;\n"
                "  medians per frame; libx264 alone encodes each frame after the encoder did, idle as long before\n",
                kWidth, kHeight, kFrameRate, kBitRateMbps, kIdrPeriod, frames);
    std::printf("  through VSK_EncodeFrame                  %8.2f frames/s\n",
                1000.0 * samples.pipelineFrames / samples.pipelineMs);
    std::printf("  compositor                               %8.2f ms\n", composed.compositorMs);
    std::printf("  encoder: copy into its input             %8.2f ms\n", Median(samples.copy));
    std::printf("  encoder: conversion                      %8.2f ms\n", Median(samples.convert));
    std::printf("  encoder: encode                          %8.2f ms\n", Median(samples.encode));
    std::printf("  encoder's own work (copy+conv+encode)    %8.2f ms\n", own);
    std::printf("  libx264 alone, same frames and settings  %8.2f ms\n", alone);
    std::printf("  ratio own work / libx264 alone           %8.2f   (target <= 1.10)\n", own / alone);
    return 0;
}
