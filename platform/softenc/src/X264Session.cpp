/*
 * Drives one libx264 encoder. Open turns the settings into parameters, opens the encoder, keeps
 * its SPS and PPS bytes and allocates the input picture, and it must succeed before any other
 * call. Encode converts packed pixels into that picture, while EncodeI420 points x264 at the
 * caller's planes. Both go through EncodePicture, which takes the picture type from the schedule
 * and hands x264's output to TakePacket. x264's error messages arrive through Log, and Fail
 * attaches the latest one to the session's own error text.
 */
#include "X264Session.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "SettingsCheck.h"
#include "X264Params.h"

namespace vsk {
namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

int X264Type(PictureType type) {
    switch (type) {
    case PictureType::Idr:
        return X264_TYPE_IDR;
    case PictureType::Intra:
        return X264_TYPE_I;
    case PictureType::Auto:
        break;
    }
    return X264_TYPE_AUTO;
}

}  // namespace

X264Session::X264Session(const SoftEncoderSettings& settings)
    : settings_(settings),
      schedule_(settings.gopLength, settings.idrPeriod),
      conversion_(settings.width, settings.height, settings.threads) {}

X264Session::~X264Session() {
    if (encoder_) x264_encoder_close(encoder_);
    if (inputAllocated_) x264_picture_clean(&input_);
}

void X264Session::Log(void* self, int level, const char* format, va_list args) {
    // Keeps only messages at error level; vsnprintf cuts a longer message at 511 characters.
    if (level > X264_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    auto* session = static_cast<X264Session*>(self);
    std::lock_guard<std::mutex> lock(session->logMutex_);
    session->lastLog_ = line;
    while (!session->lastLog_.empty() && session->lastLog_.back() == '\n') session->lastLog_.pop_back();
}

bool X264Session::Fail(const std::string& what, std::string* error) {
    std::lock_guard<std::mutex> lock(logMutex_);
    // The latest x264 message, if any, is attached and then cleared, so it is not attached again
    // to a later, unrelated failure.
    if (error) *error = lastLog_.empty() ? what : what + ": " + lastLog_;
    lastLog_.clear();
    return false;
}

bool X264Session::Open(std::string* error) {
    FillX264Params(settings_, param_);
    // Set after FillX264Params, which leaves the log callback to the caller, and before opening,
    // so that messages from the open reach Fail.
    param_.pf_log = &X264Session::Log;
    param_.p_log_private = this;
    encoder_ = x264_encoder_open(&param_);
    if (!encoder_) return Fail("libx264 refused the session", error);
    // What x264 made of the settings, the base for later rate changes.
    x264_encoder_parameters(encoder_, &param_);

    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder_, &nals, &count) < 0) return Fail("libx264 gave no parameter sets", error);
    for (int i = 0; i < count; ++i) {
        // Only SPS and PPS are kept; other header units such as SEI are dropped.
        if (nals[i].i_type == kNalSps || nals[i].i_type == kNalPps) {
            parameterSets_.insert(parameterSets_.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        }
    }

    if (x264_picture_alloc(&input_, X264_CSP_I420, settings_.width, settings_.height) < 0) {
        return Fail("no memory for a " + std::to_string(settings_.width) + " x " + std::to_string(settings_.height) +
                        " picture",
                    error);
    }
    inputAllocated_ = true;
    return true;
}

bool X264Session::Encode(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, bool forceIdr,
                         SoftEncodedFrame& out, std::string* error) {
    // Four bytes per pixel for RGBA and BGRA: a picture 1920 pixels wide needs a pitch of at least
    // 7680 bytes.
    const size_t rowBytes = static_cast<size_t>(settings_.width) * 4;
    if (!pixels) return Fail("no pixels", error);
    if (rowPitch < rowBytes) {
        return Fail("row pitch " + std::to_string(rowPitch) + " is shorter than a row of " + std::to_string(rowBytes) +
                        " bytes",
                    error);
    }
    const auto start = Clock::now();
    const x264_image_t& img = input_.img;
    // Writes into x264's own picture, using x264's strides, which may exceed the width.
    conversion_.Convert(pixels, rowPitch, format, img.plane[0], img.plane[1], img.plane[2],
                        static_cast<size_t>(img.i_stride[0]), static_cast<size_t>(img.i_stride[1]));
    const auto converted = Clock::now();
    const bool ok = EncodePicture(&input_, forceIdr, out, error);
    // Timings are recorded even when encoding fails.
    timings_.convertMs = MsBetween(start, converted);
    timings_.encodeMs = MsBetween(converted, Clock::now());
    return ok;
}

bool X264Session::EncodeI420(const SoftI420View& picture, bool forceIdr, SoftEncodedFrame& out, std::string* error) {
    if (!picture.y || !picture.u || !picture.v) return Fail("a plane is missing", error);
    if (picture.strideY < static_cast<size_t>(settings_.width) ||
        picture.strideUV < static_cast<size_t>(settings_.width / 2)) {
        return Fail("a plane's stride is shorter than its row", error);
    }
    // x264 keeps strides in int.
    if (picture.strideY > static_cast<size_t>(INT_MAX) || picture.strideUV > static_cast<size_t>(INT_MAX)) {
        return Fail("a plane's stride is out of range", error);
    }
    // Only a view: no pixels are copied here, so the caller's planes must stay valid for the call.
    x264_picture_t view;
    x264_picture_init(&view);
    view.img.i_csp = X264_CSP_I420;
    view.img.i_plane = 3;
    // x264 only reads its input.
    view.img.plane[0] = const_cast<uint8_t*>(picture.y);
    view.img.plane[1] = const_cast<uint8_t*>(picture.u);
    view.img.plane[2] = const_cast<uint8_t*>(picture.v);
    view.img.i_stride[0] = static_cast<int>(picture.strideY);
    view.img.i_stride[1] = static_cast<int>(picture.strideUV);
    view.img.i_stride[2] = static_cast<int>(picture.strideUV);
    const auto start = Clock::now();
    const bool ok = EncodePicture(&view, forceIdr, out, error);
    timings_.convertMs = 0;
    timings_.encodeMs = MsBetween(start, Clock::now());
    return ok;
}

bool X264Session::EncodePicture(x264_picture_t* picture, bool forceIdr, SoftEncodedFrame& out, std::string* error) {
    picture->i_type = X264Type(schedule_.Next(forceIdr));
    // pts counts submitted pictures from 0 and comes back in shown.i_pts, so frameIndex names the
    // input picture a packet belongs to. The count advances even when the call fails.
    picture->i_pts = nextIndex_++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t shown;
    const int size = x264_encoder_encode(encoder_, &nals, &count, picture, &shown);
    if (size < 0) return Fail("libx264 failed to encode picture " + std::to_string(picture->i_pts), error);
    out.bytes.clear();
    out.idr = false;
    out.frameIndex = 0;
    // Zero bytes means x264 is holding pictures back for B-frames or lookahead; out stays empty,
    // and Flush collects the rest later.
    if (size > 0) TakePacket(nals, size, shown, out);
    return true;
}

void X264Session::TakePacket(const x264_nal_t* nals, int size, const x264_picture_t& shown, SoftEncodedFrame& out) {
    out.idr = shown.i_type == X264_TYPE_IDR;
    out.frameIndex = shown.i_pts;
    // The SPS and PPS go in front of the first IDR packet, or of every IDR packet when
    // repeatParameterSets is set; with b_repeat_headers off, x264 emits none itself.
    const bool withParameterSets = out.idr && (settings_.repeatParameterSets || !parameterSetsSent_);
    const size_t prefix = withParameterSets ? parameterSets_.size() : 0;
    out.bytes.resize(prefix + static_cast<size_t>(size));
    if (prefix) std::memcpy(out.bytes.data(), parameterSets_.data(), prefix);
    // x264 lays the payloads of one picture end to end.
    std::memcpy(out.bytes.data() + prefix, nals[0].p_payload, static_cast<size_t>(size));
    parameterSetsSent_ = parameterSetsSent_ || withParameterSets;
}

bool X264Session::Flush(std::vector<SoftEncodedFrame>& out, std::string* error) {
    // Calls with a null picture drain the pictures x264 still holds; a call that gives zero bytes
    // does not end the loop while delayed pictures remain.
    while (x264_encoder_delayed_frames(encoder_) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t shown;
        const int size = x264_encoder_encode(encoder_, &nals, &count, nullptr, &shown);
        if (size < 0) return Fail("libx264 failed to flush", error);
        if (size == 0) continue;
        out.emplace_back();
        TakePacket(nals, size, shown, out.back());
    }
    return true;
}

bool X264Session::SetBitRate(int64_t averageBitRate, int64_t maxBitRate, std::string* error) {
    const std::string refused = CheckBitRates(settings_, averageBitRate, maxBitRate);
    if (!refused.empty()) return Fail(refused, error);
    // Works on copies, so a refused change leaves settings_ and param_ as they were.
    SoftEncoderSettings changed = settings_;
    changed.averageBitRate = averageBitRate;
    changed.maxBitRate = maxBitRate;
    x264_param_t param = param_;
    SetX264Rates(changed, param);
    if (x264_encoder_reconfig(encoder_, &param) < 0) return Fail("libx264 refused the new bit rate", error);
    settings_ = changed;
    // Reads back what x264 applied, the base for the next change.
    x264_encoder_parameters(encoder_, &param_);
    return true;
}

}  // namespace vsk
