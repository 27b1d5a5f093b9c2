// An encoder front with the NVIDIA encoder, painted eye textures and the send queue collected,
// for the tests of VideoEncoderNV and of its stream.
#pragma once

#include <d3d11.h>

#include <atomic>
#include <iosfwd>
#include <memory>
#include <vector>

#include "D3D11Support.h"
#include "H264Decoder.h"
#include "NvencTestSupport.h"
#include "encoding/VideoEncoderManager.h"
#include "encoding/VideoEncoderNV.h"
#include "service/SdkServiceManager.h"

namespace vesk::test {

// VideoEncoderNV with its pose queue and session open to tests, and a seam to read a thread-mode
// frame from another shared texture than the compositor's.
class InspectableVideoEncoderNV : public VideoEncoderNV {
public:
    using VideoEncoderNV::VideoEncoderNV;
    // Under the encoding mutex, so also while an encoder thread runs.
    size_t PosesWaiting();
    NvEncoderD3D11* Session();
    void ThreadEncodeFrame() override;
    // When set, thread-mode frames are read from this shared texture.
    std::atomic<HANDLE> sharedOverride{nullptr};
};

// Frame n paints the left eye and the right eye in colours of their own.
uint32_t LeftColour(int frame);
uint32_t RightColour(int frame);

using SentFrame = SdkServiceManager::VideoFrame;

class NvencFrontTest : public NvencRuntimeTest {
protected:
    static constexpr int32_t kEye = 64;
    static constexpr int32_t kHeight = 64;

    void SetUp() override;
    void TearDown() override;

    // The AMF creator fails as on a machine without its runtime; the NVIDIA encoder is inspectable.
    EncoderFactory Factory();
    void Start(bool threadMode, int32_t idrPeriod = 100, int32_t bitRateMbps = 50);
    // A thread-mode start has run once the encoder thread has initialised.
    void StartAndWaitRunning(bool threadMode, int32_t idrPeriod = 100);
    // Paints and encodes frame n, then takes what reached the send queue meanwhile (the queue
    // is kept short, so that its drop policy never drops a packet of these tests).
    void Frame(int n, std::ostream* dump = nullptr);
    // What was sent since the last call, waiting up to a generous bound until there are count.
    std::vector<SentFrame> Collect(size_t count);
    std::vector<SentFrame> CollectNow() { return Collect(0); }
    // Moves what the send queue holds to the frames collected.
    void Drain();

    // Every frame went out, in order, with the pose of the frame that its picture shows.
    void ExpectFramesWithTheirPoses(const std::vector<SentFrame>& sent, const std::vector<int>& frames);

    vsktest::Gpu gpu = vsktest::MakeGpu();
    Microsoft::WRL::ComPtr<ID3D11Texture2D> left;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> right;
    VideoEncoderManager front;
    std::shared_ptr<InspectableVideoEncoderNV> encoder;

private:
    std::vector<SentFrame> mSent;
};

// The colour at the middle of the left and the right half of a decoded picture.
uint32_t LeftMiddle(const streamcheck::RgbaPicture& picture);
uint32_t RightMiddle(const streamcheck::RgbaPicture& picture);
// Each channel within tolerance.
bool Near(uint32_t actual, uint32_t expected, int tolerance = 12);

std::vector<uint8_t> BytesOf(const SentFrame& frame);

}  // namespace vesk::test
