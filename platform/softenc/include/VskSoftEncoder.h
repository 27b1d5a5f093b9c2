// The software H.264 engine (libx264) behind the NVENC and AMF stand-in runtimes: both drivers
// hand it 8-bit RGBA or BGRA pictures straight from texture memory and get Annex B packets back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

// Byte order of one pixel in memory.
enum class SoftPixelFormat { RGBA, BGRA };
// CBR keeps the VBV buffer at the average rate, so a stream never runs above it; with a buffer of
// one frame x264 keeps a margin and, on content that could use more, lands some 20-40% below.
enum class SoftRateControl { ConstQp, Vbr, Cbr };
enum class SoftProfile { Baseline, Main, High };

struct SoftEncoderSettings {
    int width = 0;
    int height = 0;
    int frameRateNum = 30;
    int frameRateDen = 1;
    SoftRateControl rateControl = SoftRateControl::Cbr;
    int64_t averageBitRate = 0;   // bit/s
    int64_t maxBitRate = 0;       // bit/s, VBR only (CBR runs at the average); 0: the average
    int64_t vbvBufferSize = 0;    // bits; 0: one second at the maximum bit rate
    int64_t vbvInitialDelay = 0;  // bits; 0: the engine's default
    int constQp = 23;             // ConstQp only: every picture type
    // Min and max apply to CBR and VBR.
    int qpMin = 0;
    int qpMax = 51;
    uint32_t gopLength = 0xFFFFFFFFu;  // frames from one I picture to the next; 0xFFFFFFFF: never
    uint32_t idrPeriod = 0;            // frames from one IDR picture to the next; 0: the first only
    int bFrames = 0;
    bool repeatParameterSets = false;  // SPS and PPS before every IDR picture, not the first only
    SoftProfile profile = SoftProfile::High;  // signalled as asked: Main and High code with CABAC
    int level = 0;           // level_idc (51 is 5.1); 0: the engine's choice
    bool lowLatency = true;  // every packet leaves in the call that took its picture
    int threads = 0;         // 0: one per core
};

struct SoftEncodedFrame {
    std::vector<uint8_t> bytes;  // Annex B, start codes included
    bool idr = false;
    int64_t frameIndex = 0;  // 0 for the first picture of the encoder
};

// A picture already in the engine's planar input: I420, BT.601 limited range, each chroma sample
// the mean of its 2x2 block. The rows of u and v share one stride.
struct SoftI420View {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    size_t strideY = 0;
    size_t strideUV = 0;
};

// Converts an RGBA or BGRA picture (even width and height) as the engine does, on the calling
// thread; for references and tests.
void ConvertToI420(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int height,
                   uint8_t* y, uint8_t* u, uint8_t* v, size_t strideY, size_t strideUV);

// RGBA or BGRA to the engine's planar input spread over a few threads of its own, as Encode
// converts: for a driver that converts the next picture while the engine encodes one. One caller
// at a time.
class SoftConverter {
public:
    // threads: 0 for one per core, as the engine's own conversion.
    SoftConverter(int width, int height, int threads);
    ~SoftConverter();
    SoftConverter(const SoftConverter&) = delete;
    SoftConverter& operator=(const SoftConverter&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one converted picture laid out as Layout() says.
    size_t PictureSize() const;
    // Where the planes of a picture of PictureSize() bytes at `picture` lie.
    SoftI420View Layout(const uint8_t* picture) const;
    // Converts a picture of the converter's size into picture (PictureSize() bytes).
    void Convert(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, uint8_t* picture);
    // The same into planes of the caller's.
    void Convert(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, uint8_t* y, uint8_t* u, uint8_t* v,
                 size_t strideY, size_t strideUV);

private:
    struct Bands;
    int width_;
    int height_;
    int bandRows_;
    std::unique_ptr<Bands> bands_;
};

// Time spent on the last picture, for the benchmarks.
struct SoftEncoderTimings {
    double convertMs = 0;  // RGBA/BGRA to the engine's planar input
    double encodeMs = 0;
};

// One encoding session. Not thread-safe: one caller at a time.
class SoftEncoder {
public:
    // Null with *error set when the settings are refused or the engine cannot open.
    static std::unique_ptr<SoftEncoder> Create(const SoftEncoderSettings& settings, std::string* error);
    virtual ~SoftEncoder() = default;

    // Encodes one picture of the session's size whose rows are rowPitch bytes apart. out holds
    // the packet when it returns true (empty bytes when the picture was held back, which a
    // low-latency session never does).
    virtual bool Encode(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, bool forceIdr,
                        SoftEncodedFrame& out, std::string* error) = 0;
    // Encodes a picture already converted (convertMs is 0): the engine without its conversion.
    virtual bool EncodeI420(const SoftI420View& picture, bool forceIdr, SoftEncodedFrame& out,
                            std::string* error) = 0;
    // Pictures still held back, in order.
    virtual bool Flush(std::vector<SoftEncodedFrame>& out, std::string* error) = 0;
    // Takes effect from the next picture; refused for ConstQp. A VBV buffer left at 0 follows
    // the new maximum.
    virtual bool SetBitRate(int64_t averageBitRate, int64_t maxBitRate, std::string* error) = 0;

    virtual const SoftEncoderSettings& Settings() const = 0;
    virtual SoftEncoderTimings LastTimings() const = 0;
};

}  // namespace vsk
