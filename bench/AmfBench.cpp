// The AMF encoder in direct mode through the exports at the preview's size and rate, beside the
// software engine (libx264) alone on the same pictures with the same settings.
//
//   amf_bench            240 frames per figure (the compositor and copy alone: 48)
//   amf_bench --short    48 frames per figure
#include <VskAmfTest.h>
#include <VskSoftEncoder.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EyeTextureDesc.h"
#include "BenchOptions.h"
#include "VeskXRCore.h"
#include "encoding/TextureRenderTarget.h"
#include "runtime/Logging.h"
#include "service/SdkServiceManager.h"

namespace {

using Microsoft::WRL::ComPtr;
using Clock = std::chrono::steady_clock;

constexpr int kEyeSize = 1440;
constexpr int kWidth = 2 * kEyeSize;
constexpr int kHeight = kEyeSize;
constexpr int kFrameRate = 72;
constexpr int kBitRateMbps = 50;
// The pictures pan across a detailed scene, so motion search and residuals do real work.
constexpr int kPanPixelsPerFrame = 3;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A scene wider than an eye: smooth gradients with fine detail, RGBA.
class Scene {
public:
    Scene() : mWidth(kEyeSize * 3), mTexels(size_t(mWidth) * kEyeSize) {
        uint32_t noise = 12345;
        for (int y = 0; y < kEyeSize; ++y) {
            for (int x = 0; x < mWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const uint8_t grain = static_cast<uint8_t>((noise >> 24) & 0x1F);
                const uint8_t r = static_cast<uint8_t>((x / 3 + grain) & 0xFF);
                const uint8_t g = static_cast<uint8_t>((y / 2 + ((x / 64 + y / 64) % 2) * 60 + grain) & 0xFF);
                const uint8_t b = static_cast<uint8_t>(((x ^ y) / 8 + grain) & 0xFF);
                const uint8_t bytes[4] = {r, g, b, 255};
                std::memcpy(&mTexels[size_t(y) * mWidth + x], bytes, 4);
            }
        }
    }
    // The eye's view at frame n; the right eye looks from a little further right.
    const uint32_t* Eye(int frame, bool right) const {
        const int offset = (frame * kPanPixelsPerFrame + (right ? 64 : 0)) % (mWidth - kEyeSize);
        return mTexels.data() + offset;
    }
    UINT RowPitch() const { return static_cast<UINT>(mWidth) * 4; }

private:
    int mWidth;
    std::vector<uint32_t> mTexels;
};

struct Gpu {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11Texture2D> left;
    ComPtr<ID3D11Texture2D> right;
};

ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, int width, int height) {
    const D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(static_cast<UINT>(width), static_cast<UINT>(height));
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, nullptr, &texture);
    return texture;
}

Gpu MakeGpu() {
    Gpu gpu;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &gpu.device,
                      nullptr, &gpu.context);
    gpu.left = MakeTexture(gpu.device.Get(), kEyeSize, kEyeSize);
    gpu.right = MakeTexture(gpu.device.Get(), kEyeSize, kEyeSize);
    return gpu;
}

// As the host renders the eyes of frame n.
void RenderEyes(const Gpu& gpu, const Scene& scene, int frame) {
    gpu.context->UpdateSubresource(gpu.left.Get(), 0, nullptr, scene.Eye(frame, false), scene.RowPitch(), 0);
    gpu.context->UpdateSubresource(gpu.right.Get(), 0, nullptr, scene.Eye(frame, true), scene.RowPitch(), 0);
}

HeadPose PoseOf(int frame) {
    HeadPose pose{};
    pose.rotation = {0, 0, 0, 1};
    pose.poseTimeStampNs = frame;
    return pose;
}

// Waits for the next packet on the send queue; false after a generous limit. Sleeps between
// looks, so that the wait takes no processor from the encoder.
bool WaitForPacket() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (!SdkServiceManager::GetInstance().PopFrame().buffer.empty()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

EncodingParams Params(const Gpu& gpu) {
    EncodingParams params{};
    params.device = gpu.device.Get();
    params.context = gpu.context.Get();
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = kFrameRate;
    params.bitRate = kBitRateMbps;
    params.idrPeriod = 100;
    return params;
}

// libx264 through the software engine with the settings the AMF component makes from the
// encoder's properties (constant bit rate, High 5.1, QP at most 30, low latency, an IDR picture
// every 30 frames with its parameter sets).
std::unique_ptr<vsk::SoftEncoder> ReferenceEncoder() {
    vsk::SoftEncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRateNum = kFrameRate;
    settings.frameRateDen = 1;
    settings.rateControl = vsk::SoftRateControl::Cbr;
    settings.averageBitRate = int64_t{kBitRateMbps} * 1000000;
    settings.maxBitRate = settings.averageBitRate;
    settings.qpMin = 0;
    settings.qpMax = 30;
    settings.idrPeriod = 30;
    settings.gopLength = 30;
    settings.bFrames = 0;
    settings.repeatParameterSets = true;
    settings.profile = vsk::SoftProfile::High;
    settings.level = 51;
    settings.lowLatency = true;
    std::string error;
    std::unique_ptr<vsk::SoftEncoder> encoder = vsk::SoftEncoder::Create(settings, &error);
    if (!encoder) std::fprintf(stderr, "amf_bench: the engine refused: %s\n", error.c_str());
    return encoder;
}

// The compositor's picture of frame n, as the reference encodes it.
void ComposedPicture(const Scene& scene, int frame, std::vector<uint32_t>& picture) {
    picture.resize(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const size_t row = size_t(kHeight - 1 - y) * (scene.RowPitch() / 4);  // the compositor's flip
        std::memcpy(&picture[size_t(y) * kWidth], scene.Eye(frame, false) + row, kEyeSize * 4);
        std::memcpy(&picture[size_t(y) * kWidth + kEyeSize], scene.Eye(frame, true) + row, kEyeSize * 4);
    }
}

// Runs the engine on a thread of its own that waits for each picture, as the runtime's encoder
// thread does: a thread woken for the work starts slower than one already running, and both
// sides should pay that alike.
class ReferenceThread {
public:
    explicit ReferenceThread(vsk::SoftEncoder& encoder) : mEncoder(encoder), mThread([this] { Run(); }) {}
    ~ReferenceThread() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    // Encodes picture and returns the time of the call on the engine's thread.
    double Encode(const std::vector<uint32_t>& picture) {
        std::unique_lock<std::mutex> lock(mMutex);
        mPicture = &picture;
        mDone = false;
        mWake.notify_all();
        mWake.wait(lock, [this] { return mDone; });
        return mCallMs;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || mPicture != nullptr; });
            if (mStop) return;
            const std::vector<uint32_t>* picture = mPicture;
            lock.unlock();
            vsk::SoftEncodedFrame frame;
            std::string error;
            const Clock::time_point call = Clock::now();
            mEncoder.Encode(reinterpret_cast<const uint8_t*>(picture->data()), size_t(kWidth) * 4,
                            vsk::SoftPixelFormat::RGBA, false, frame, &error);
            const double callMs = MsSince(call);
            lock.lock();
            mCallMs = callMs;
            mPicture = nullptr;
            mDone = true;
            mWake.notify_all();
        }
    }

    vsk::SoftEncoder& mEncoder;
    std::mutex mMutex;
    std::condition_variable mWake;
    const std::vector<uint32_t>* mPicture = nullptr;
    bool mDone = false;
    bool mStop = false;
    double mCallMs = 0;
    std::thread mThread;
};

// Per frame, in milliseconds.
struct Figures {
    std::vector<double> endToEnd;  // one frame in flight: from VSK_EncodeFrame to its packet on the send queue
    std::vector<double> inside;    // inside VSK_EncodeFrame: compositor, copy, submission
    std::vector<double> after;     // from VSK_EncodeFrame's return to the packet on the send queue
    std::vector<double> convert;   // in the runtime
    std::vector<double> encode;    // in the runtime
    std::vector<double> aloneConvert;
    std::vector<double> aloneEncode;
    std::vector<double> aloneCall;
    std::vector<double> ratio;  // the runtime's conversion and encode over libx264's alone, frame by frame
};

// Each picture goes through the system and, just before or after, through libx264 alone, so
// that both meet the same load on a busy machine.
Figures MeasureSideBySide(const Gpu& gpu, const Scene& scene, int frames) {
    Figures figures;
    std::unique_ptr<vsk::SoftEncoder> reference = ReferenceEncoder();
    if (!reference) return figures;
    EncodingParams params = Params(gpu);
    VSK_StartEncode(&params);
    VskAmfTest_Reset();
    std::vector<uint32_t> picture;
    ReferenceThread referenceThread(*reference);
    const auto encodeAlone = [&](int n) {
        ComposedPicture(scene, n, picture);
        figures.aloneCall.push_back(referenceThread.Encode(picture));
        figures.aloneConvert.push_back(reference->LastTimings().convertMs);
        figures.aloneEncode.push_back(reference->LastTimings().encodeMs);
    };
    for (int n = 0; n < frames; ++n) {
        RenderEyes(gpu, scene, n);
        // Which of the two goes first alternates, so neither gains from the other's warm caches.
        if (n % 2 == 1) encodeAlone(n);
        const VskAmfEncodeTimings before = VskAmfTest_GetEncodeTimings();
        const Clock::time_point start = Clock::now();
        VSK_EncodeFrame(PoseOf(n), gpu.left.Get(), gpu.right.Get(), nullptr);
        figures.inside.push_back(MsSince(start));
        const Clock::time_point returned = Clock::now();
        if (!WaitForPacket()) {
            std::fprintf(stderr, "amf_bench: no packet for frame %d\n", n);
            break;
        }
        figures.after.push_back(MsSince(returned));
        figures.endToEnd.push_back(MsSince(start));
        const VskAmfEncodeTimings done = VskAmfTest_GetEncodeTimings();
        figures.convert.push_back(done.convertMs - before.convertMs);
        figures.encode.push_back(done.encodeMs - before.encodeMs);
        if (n % 2 == 0) encodeAlone(n);
        const double alone = figures.aloneConvert.back() + figures.aloneEncode.back();
        if (alone > 0) figures.ratio.push_back((figures.convert.back() + figures.encode.back()) / alone);
    }
    VSK_ShutdownEncode();
    while (!SdkServiceManager::GetInstance().PopFrame().buffer.empty()) {
    }
    return figures;
}

// The host at its own pace: a frame every 1/72 s, packets taken as they come. Frames per second
// queued, and the frames the busy component refused.
void MeasurePaced(const Gpu& gpu, const Scene& scene, int frames, double* fps, int* refused) {
    EncodingParams params = Params(gpu);
    VSK_StartEncode(&params);
    const unsigned acceptedBefore = VskAmfTest_GetCallCount("Accepted");
    const unsigned submittedBefore = VskAmfTest_GetCallCount("SubmitInput");
    int queued = 0;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFrameRate));
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < frames; ++n) {
        std::this_thread::sleep_until(start + period * n);
        RenderEyes(gpu, scene, n);
        VSK_EncodeFrame(PoseOf(n), gpu.left.Get(), gpu.right.Get(), nullptr);
        while (!SdkServiceManager::GetInstance().PopFrame().buffer.empty()) ++queued;
    }
    VSK_ShutdownEncode();
    while (!SdkServiceManager::GetInstance().PopFrame().buffer.empty()) ++queued;
    *fps = queued / (MsSince(start) / 1000.0);
    *refused = static_cast<int>((VskAmfTest_GetCallCount("SubmitInput") - submittedBefore) -
                                (VskAmfTest_GetCallCount("Accepted") - acceptedBefore));
}

// The compositor and the copy into the encoder's surface, alone on the same device.
void MeasureCompositorAndCopy(const Gpu& gpu, const Scene& scene, int frames, double* composeMs, double* copyMs) {
    TextureRenderTarget target;
    target.Initialize(gpu.device.Get(), gpu.context.Get(), kWidth, kHeight, false, false);
    ComPtr<ID3D11Texture2D> surface = MakeTexture(gpu.device.Get(), kWidth, kHeight);
    std::vector<double> compose;
    std::vector<double> copy;
    for (int n = 0; n < frames; ++n) {
        RenderEyes(gpu, scene, n);
        Clock::time_point start = Clock::now();
        target.RenderQuad(gpu.left.Get(), gpu.right.Get());
        compose.push_back(MsSince(start));
        start = Clock::now();
        gpu.context->CopyResource(surface.Get(), target.GetTexture());
        copy.push_back(MsSince(start));
    }
    *composeMs = Median(compose);
    *copyMs = Median(copy);
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortRun = ParseShortRun(argc, argv, "amf_bench");
    const int frames = shortRun ? 48 : 240;
    // The per-packet log lines would only measure the console.
    DropAllLoggers();

    const Scene scene;
    const Gpu gpu = MakeGpu();
    std::printf("amf_bench: %d x %d at %d frames/s and %d Mbit/s, %d frames per figure\n", kWidth, kHeight, kFrameRate,
                kBitRateMbps, frames);

    const Figures figures = MeasureSideBySide(gpu, scene, frames);
    double pacedFps = 0;
    int refused = 0;
    MeasurePaced(gpu, scene, frames, &pacedFps, &refused);
    double composeMs = 0;
    double copyMs = 0;
    MeasureCompositorAndCopy(gpu, scene, std::min(frames, 48), &composeMs, &copyMs);

    const double endToEnd = Median(figures.endToEnd);
    std::printf("medians per frame; direct mode through the exports, one frame in flight: %.1f frames/s (%.2f ms "
                "from VSK_EncodeFrame to the send queue, %.2f ms of it inside VSK_EncodeFrame)\n",
                endToEnd > 0 ? 1000.0 / endToEnd : 0.0, endToEnd, Median(figures.inside));
    std::printf("direct mode with the host at %d frames/s: %.1f frames/s queued, %d of %d frames refused by the busy "
                "component\n",
                kFrameRate, pacedFps, refused, frames);
    const double convert = Median(figures.convert);
    const double encode = Median(figures.encode);
    std::printf("per frame: compositor %.2f ms, copy %.2f ms, conversion %.2f ms, encode %.2f ms\n", composeMs, copyMs,
                convert, encode);
    const double aloneConvert = Median(figures.aloneConvert);
    const double aloneEncode = Median(figures.aloneEncode);
    const double aloneCall = Median(figures.aloneCall);
    std::printf("libx264 alone on the same pictures, each next to the system's, on a thread woken for it: conversion %.2f ms, encode %.2f ms "
                "(%.2f ms per call, %.1f frames/s)\n",
                aloneConvert, aloneEncode, aloneCall, aloneCall > 0 ? 1000.0 / aloneCall : 0.0);
    const double own = copyMs + convert + encode;
    const double alone = aloneConvert + aloneEncode;
    std::printf("encoder's own work per frame (copy + conversion + encode): %.2f ms = %.2fx libx264 alone (target "
                "1.10x); conversion and encode frame by frame: median %.2fx\n",
                own, alone > 0 ? own / alone : 0.0, Median(figures.ratio));
    // What a frame waits for beyond the compositor: the copy, then the runtime's work, the output
    // thread's poll and the hand-off to the send queue.
    const double after = Median(figures.after);
    std::printf("copy, then submission to the send queue: %.2f ms + %.2f ms = %.2fx one libx264 call\n", copyMs, after,
                aloneCall > 0 ? (copyMs + after) / aloneCall : 0.0);
    return 0;
}
