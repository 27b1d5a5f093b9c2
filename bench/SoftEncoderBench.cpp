// The software H.264 engine at the preview's size and rate (2880 x 1440, 72 frames/s, 50 Mbit/s
// CBR, VBV of one frame): per-frame conversion and encode time and frames/s of the engine fed
// RGBA, beside libx264 alone with the same settings fed the same pictures already in I420 (the
// engine's EncodeI420), and the ratio. Then the conversion alone beside libswscale's.
//
//   softenc_bench            720 frames
//   softenc_bench --short    144 frames
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "BenchOptions.h"
#include "SamplePicture.h"
#include "VskSoftEncoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The preview's size, rate, bit rate and IDR period.
constexpr int kWidth = 2880;
constexpr int kHeight = 1440;
constexpr int kFps = 72;
constexpr int64_t kBitRate = 50'000'000;
constexpr uint32_t kIdrPeriod = 100;
// Distinct pictures, played in a loop.
constexpr int kPictures = 12;
// Frames left out of the figures while buffers and caches settle.
constexpr int kWarmUp = 8;

struct I420 {
    std::vector<uint8_t> y, u, v;
    // The luma stride is the width and each chroma stride is half of it.
    vsk::SoftI420View View() const { return {y.data(), u.data(), v.data(), kWidth, kWidth / 2}; }
};

struct Stats {
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
};

// The mean is the plain average and p50 is the upper middle value. p99 takes index floor(0.99 * (n
// - 1)): 712 values give index 704. An empty list gives all zeros.
Stats Summarise(std::vector<double> values) {
    Stats s;
    if (values.empty()) return s;
    for (double v : values) s.mean += v;
    s.mean /= static_cast<double>(values.size());
    std::sort(values.begin(), values.end());
    s.p50 = values[values.size() / 2];
    s.p99 = values[static_cast<size_t>(0.99 * static_cast<double>(values.size() - 1))];
    return s;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

vsk::SoftEncoderSettings PreviewSettings() {
    vsk::SoftEncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.frameRateNum = kFps;
    s.rateControl = vsk::SoftRateControl::Cbr;
    s.averageBitRate = s.maxBitRate = kBitRate;
    // Both the VBV size and its initial delay are one frame's share of the bit rate: 50,000,000 /
    // 72 = 694,444 bits. Settings not set here keep the engine's defaults.
    s.vbvBufferSize = s.vbvInitialDelay = kBitRate / kFps;
    s.idrPeriod = kIdrPeriod;
    s.profile = vsk::SoftProfile::High;
    return s;
}

// Exits with the engine's message when it refuses the settings.
std::unique_ptr<vsk::SoftEncoder> OpenOrDie(const vsk::SoftEncoderSettings& settings) {
    std::string error;
    auto encoder = vsk::SoftEncoder::Create(settings, &error);
    if (!encoder) {
        std::fprintf(stderr, "softenc_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return encoder;
}

void Check(bool ok, const std::string& error) {
    if (!ok) {
        std::fprintf(stderr, "softenc_bench: %s\n", error.c_str());
        std::exit(1);
    }
}

// libswscale converting the same pictures, with slice threads of its own.
double SwscaleMs(const std::vector<std::vector<uint8_t>>& pictures, I420& out, int threads, int rounds) {
    // Options are set by name on a bare context and then validated by sws_init_context; if that
    // fails, the context is freed and -1 is returned, which the final line prints as is.
    SwsContext* context = sws_alloc_context();
    av_opt_set_int(context, "srcw", kWidth, 0);
    av_opt_set_int(context, "srch", kHeight, 0);
    av_opt_set_int(context, "src_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(context, "dstw", kWidth, 0);
    av_opt_set_int(context, "dsth", kHeight, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(context, "threads", threads, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return -1;
    }
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    src->format = AV_PIX_FMT_RGBA;
    dst->format = AV_PIX_FMT_YUV420P;
    src->width = dst->width = kWidth;
    src->height = dst->height = kHeight;
    // The source rows are packed at width * 4 bytes, and its data pointer is set per picture
    // inside the loop.
    src->linesize[0] = kWidth * 4;
    // The scaler writes straight into out's planes, so out must already be sized for the full
    // picture.
    dst->data[0] = out.y.data();
    dst->data[1] = out.u.data();
    dst->data[2] = out.v.data();
    dst->linesize[0] = kWidth;
    dst->linesize[1] = dst->linesize[2] = kWidth / 2;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& picture : pictures) {
            src->data[0] = const_cast<uint8_t*>(picture.data());
            const auto start = Clock::now();
            // Only the scale call itself is timed; the result is the mean over rounds x 12
            // pictures.
            sws_scale_frame(context, dst, src);
            times.push_back(MsSince(start));
        }
    }
    av_frame_free(&src);
    av_frame_free(&dst);
    sws_freeContext(context);
    return Summarise(times).mean;
}

double OwnConversionMs(const std::vector<std::vector<uint8_t>>& pictures, I420& out, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& picture : pictures) {
            const auto start = Clock::now();
            // Times the engine's ConvertToI420 on its own, with the same strides the engine's
            // encode path uses.
            vsk::ConvertToI420(picture.data(), kWidth * 4, vsk::SoftPixelFormat::RGBA, kWidth, kHeight, out.y.data(),
                               out.u.data(), out.v.data(), kWidth, kWidth / 2);
            times.push_back(MsSince(start));
        }
    }
    return Summarise(times).mean;
}

}  // namespace

int main(int argc, char** argv) {
    const bool shortRun = ParseShortRun(argc, argv, "softenc_bench");
    // The short run gives 2 x 72 = 144 frames; the full run gives 720.
    const int frames = shortRun ? 2 * kFps : 10 * kFps;
    // hardware_concurrency may return 0, so the count is clamped to at least 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("softenc_bench: %d x %d at %d frames/s, %.0f Mbit/s CBR, VBV one frame, IDR every %u, %d frames, "
                "%d cores\n",
                kWidth, kHeight, kFps, kBitRate / 1e6, kIdrPeriod, frames, cores);

    std::vector<std::vector<uint8_t>> pictures;
    std::vector<I420> converted(kPictures);
    // Each sample picture is also converted here, outside any timing, so the reference is fed I420
    // already made.
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(vesk::streamcheck::SamplePicture(kWidth, kHeight, i));
        I420& c = converted[i];
        c.y.resize(static_cast<size_t>(kWidth) * kHeight);
        c.u.resize(c.y.size() / 4);
        c.v.resize(c.y.size() / 4);
        vsk::ConvertToI420(pictures[i].data(), kWidth * 4, vsk::SoftPixelFormat::RGBA, kWidth, kHeight, c.y.data(),
                           c.u.data(), c.v.data(), kWidth, kWidth / 2);
    }

    const auto settings = PreviewSettings();
    // Two engines with the same settings keep their rate control and reference frames apart.
    auto engine = OpenOrDie(settings);
    auto reference = OpenOrDie(settings);
    std::vector<double> convertMs, encodeMs, engineMs, referenceMs;
    size_t engineBytes = 0, referenceBytes = 0;
    std::string error;
    // Pictures cycle as frame % 12. Warm-up frames are encoded but not recorded, and the engine's
    // per-frame cost is its conversion plus its encode.
    const auto runEngine = [&](int frame) {
        vsk::SoftEncodedFrame out;
        Check(engine->Encode(pictures[frame % kPictures].data(), kWidth * 4, vsk::SoftPixelFormat::RGBA, false, out,
                             &error),
              error);
        if (frame < kWarmUp) return;
        const auto t = engine->LastTimings();
        convertMs.push_back(t.convertMs);
        encodeMs.push_back(t.encodeMs);
        engineMs.push_back(t.convertMs + t.encodeMs);
        engineBytes += out.bytes.size();
    };
    const auto runReference = [&](int frame) {
        vsk::SoftEncodedFrame out;
        Check(reference->EncodeI420(converted[frame % kPictures].View(), false, out, &error), error);
        if (frame < kWarmUp) return;
        referenceMs.push_back(reference->LastTimings().encodeMs);
        referenceBytes += out.bytes.size();
    };
    // Turn about, so both meet the machine's load alike.
    for (int frame = 0; frame < frames; ++frame) {
        // Even frames run the engine first and odd frames run the reference first.
        if (frame % 2 == 0) {
            runEngine(frame);
            runReference(frame);
        } else {
            runReference(frame);
            runEngine(frame);
        }
    }

    // Only recorded frames count: (720 - 8) / 72 = 9.89 s, and the Mbit/s figures below are 8 x
    // bytes / seconds / 1e6.
    const double seconds = static_cast<double>(frames - kWarmUp) / kFps;
    const Stats convert = Summarise(convertMs), encode = Summarise(encodeMs), total = Summarise(engineMs);
    const Stats alone = Summarise(referenceMs);
    std::printf("engine from RGBA: conversion mean %.3f ms (p50 %.3f), encode mean %.3f ms (p50 %.3f), "
                "per frame mean %.3f ms (p50 %.3f, p99 %.3f), %.1f frames/s, %.1f Mbit/s\n",
                convert.mean, convert.p50, encode.mean, encode.p50, total.mean, total.p50, total.p99,
                1000.0 / total.mean, 8.0 * static_cast<double>(engineBytes) / seconds / 1e6);
    std::printf("libx264 alone from I420: per frame mean %.3f ms (p50 %.3f, p99 %.3f), %.1f frames/s, %.1f Mbit/s\n",
                alone.mean, alone.p50, alone.p99, 1000.0 / alone.mean,
                8.0 * static_cast<double>(referenceBytes) / seconds / 1e6);
    // Each frame's pair ran back to back on the same picture, so their ratio shrugs off the
    // machine's load better than the means do.
    std::vector<double> paired;
    // Both lists skip the same warm-up frames, so index i pairs the same frame and picture.
    for (size_t i = 0; i < engineMs.size() && i < referenceMs.size(); ++i) paired.push_back(engineMs[i] / referenceMs[i]);
    std::printf("ratio engine / libx264 alone: of means %.3f, of medians %.3f, median of frame pairs %.3f "
                "(target at most 1.1)\n",
                total.mean / alone.mean, total.p50 / alone.p50, Summarise(paired).p50);

    I420 scratch;
    scratch.y.resize(static_cast<size_t>(kWidth) * kHeight);
    scratch.u.resize(scratch.y.size() / 4);
    scratch.v.resize(scratch.y.size() / 4);
    // Gives 2 x 12 = 24 or 6 x 12 = 72 conversions per measure.
    const int rounds = shortRun ? 2 : 6;
    const double ownOne = OwnConversionMs(pictures, scratch, rounds);
    const double swsOne = SwscaleMs(pictures, scratch, 1, rounds);
    const double swsAll = SwscaleMs(pictures, scratch, cores, rounds);
    std::printf("conversion alone, mean per picture: ours in the engine %.3f ms; ours on one thread %.3f ms; "
                "libswscale one thread %.3f ms, %d threads %.3f ms; ratio engine / best libswscale %.2f\n",
                convert.mean, ownOne, swsOne, cores, swsAll, convert.mean / std::min(swsOne, swsAll));
    return 0;
}
