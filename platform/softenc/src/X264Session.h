// One libx264 encoding session behind the SoftEncoder interface.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <x264.h>

#include "PictureSchedule.h"
#include "VskSoftEncoder.h"

namespace vsk {

// Implements SoftEncoder over one x264_t; SoftEncoder::Create makes it and hands the session out
// only after Open succeeds.
class X264Session final : public SoftEncoder {
public:
    explicit X264Session(const SoftEncoderSettings& settings);
    ~X264Session() override;
    X264Session(const X264Session&) = delete;
    X264Session& operator=(const X264Session&) = delete;

    bool Open(std::string* error);

    bool Encode(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, bool forceIdr, SoftEncodedFrame& out,
                std::string* error) override;
    bool EncodeI420(const SoftI420View& picture, bool forceIdr, SoftEncodedFrame& out, std::string* error) override;
    bool Flush(std::vector<SoftEncodedFrame>& out, std::string* error) override;
    bool SetBitRate(int64_t averageBitRate, int64_t maxBitRate, std::string* error) override;

    const SoftEncoderSettings& Settings() const override { return settings_; }
    SoftEncoderTimings LastTimings() const override { return timings_; }

private:
    static void Log(void* self, int level, const char* format, va_list args);
    bool Fail(const std::string& what, std::string* error);
    bool EncodePicture(x264_picture_t* picture, bool forceIdr, SoftEncodedFrame& out, std::string* error);
    void TakePacket(const x264_nal_t* nals, int size, const x264_picture_t& shown, SoftEncodedFrame& out);

    SoftEncoderSettings settings_;
    // After Open and after each bit-rate change, holds the parameters x264 reports rather than the
    // ones filled in.
    x264_param_t param_{};
    x264_t* encoder_ = nullptr;
    x264_picture_t input_{};
    // Set once x264_picture_alloc succeeds, so the destructor cleans only a picture that exists.
    bool inputAllocated_ = false;
    PictureSchedule schedule_;
    // Converts into input_ for Encode; EncodeI420 bypasses it.
    SoftConverter conversion_;
    std::vector<uint8_t> parameterSets_;  // SPS and PPS
    // Set by the first IDR packet that carries the parameter sets.
    bool parameterSetsSent_ = false;
    // Presentation index of the next submitted picture.
    int64_t nextIndex_ = 0;
    SoftEncoderTimings timings_;

    std::mutex logMutex_;  // x264 may report from its own threads
    // Latest error-level message from x264, cleared by each Fail.
    std::string lastLog_;
};

}  // namespace vsk
