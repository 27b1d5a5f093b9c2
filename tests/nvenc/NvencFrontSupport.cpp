/*
 * Implements the encoder-front fixture and its checks. SetUp creates the two eye textures, resets
 * the runtime hooks and the service singleton, and installs a factory that keeps each NVENC
 * encoder it builds in the fixture. Tests call Start, then Frame per picture, which paints both
 * eyes, encodes them with the frame's pose and drains the send queue into mSent. Collect hands
 * mSent over. ExpectFramesWithTheirPoses decodes the packets in order and compares their colours
 * and poses with the expected frame numbers.
 */
#include "NvencFrontSupport.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "EncodingTestSupport.h"
#include "SdkServiceManagerTestAccess.h"

namespace vesk::test {

size_t InspectableVideoEncoderNV::PosesWaiting() {
    Lock();
    const size_t waiting = mEncodingDataQueue.size();
    Unlock();
    return waiting;
}

NvEncoderD3D11* InspectableVideoEncoderNV::Session() {
    Lock();
    NvEncoderD3D11* session = mEncoder;
    Unlock();
    return session;
}

// Replaces the handle before every thread-mode frame, so the base method opens the override
// texture instead of the compositor's; a null override leaves mSharedHandle as the base set it.
void InspectableVideoEncoderNV::ThreadEncodeFrame() {
    if (HANDLE other = sharedOverride.load(); other != nullptr) {
        mSharedHandle = other;
    }
    VideoEncoderNV::ThreadEncodeFrame();
}

// The varying channel is 20 + 30 * (frame % 7), so it stays within 20..200; frame 9 gives 20 + 30
// * 2 = 80, the same as frame 2.
uint32_t LeftColour(int frame) { return vsktest::Rgba(static_cast<uint8_t>(20 + 30 * (frame % 7)), 200, 60); }
uint32_t RightColour(int frame) { return vsktest::Rgba(200, static_cast<uint8_t>(20 + 30 * (frame % 7)), 60); }

// The textures exist before the base SetUp records the live Direct3D object count, so
// ExpectEverythingReleased does not count them as leaks.
void NvencFrontTest::SetUp() {
    left = vsktest::MakeTexture(gpu.device.Get(), {kEye, kHeight});
    right = vsktest::MakeTexture(gpu.device.Get(), {kEye, kHeight});
    NvencRuntimeTest::SetUp();
    SdkServiceManagerTestAccess::Reset();
    front.SetEncoderFactory(Factory());
}

void NvencFrontTest::TearDown() {
    front.ShutdownEncode();
    SdkServiceManagerTestAccess::Reset();
    NvencRuntimeTest::TearDown();
}

EncoderFactory NvencFrontTest::Factory() {
    EncoderFactory factory;
    factory.createAmf = [](VideoEncoderManager*) -> std::shared_ptr<VideoEncoderBase> {
        throw std::runtime_error("g_AMFFactory.Init() is failed.");
    };
    factory.createNvenc = [this](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        // Each creation replaces the fixture's pointer, so after a restart tests inspect the
        // newest encoder.
        encoder = std::make_shared<InspectableVideoEncoderNV>(owner);
        return encoder;
    };
    return factory;
}

void NvencFrontTest::Start(bool threadMode, int32_t idrPeriod, int32_t bitRateMbps) {
    EncodingParams params = Params(gpu, 2 * kEye, kHeight, threadMode);
    params.idrPeriod = idrPeriod;
    params.bitRate = bitRateMbps;
    front.StartEncode(&params);
}

void NvencFrontTest::StartAndWaitRunning(bool threadMode, int32_t idrPeriod) {
    Start(threadMode, idrPeriod);
    ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; })) << front.GetState();
}

void NvencFrontTest::Frame(int n, std::ostream* dump) {
    FillTexture(gpu.context.Get(), left.Get(), LeftColour(n));
    FillTexture(gpu.context.Get(), right.Get(), RightColour(n));
    const HeadPose pose = FramePose(n);
    front.EncodeFrame(&pose, left.Get(), right.Get(), dump);
    Drain();
}

void NvencFrontTest::Drain() {
    for (;;) {
        SentFrame frame = SdkServiceManager::GetInstance().PopFrame();
        // An empty buffer means the queue is empty, so a packet with no bytes would also end the
        // drain.
        if (frame.buffer.empty()) {
            return;
        }
        mSent.push_back(std::move(frame));
    }
}

std::vector<SentFrame> NvencFrontTest::Collect(size_t count) {
    // The wait's result is ignored: on timeout fewer frames come back, and the caller's size check
    // fails. With count 0 the condition holds after one drain.
    WaitUntil([&] {
        Drain();
        return mSent.size() >= count;
    });
    return std::exchange(mSent, {});
}

void NvencFrontTest::ExpectFramesWithTheirPoses(const std::vector<SentFrame>& sent, const std::vector<int>& frames) {
    ASSERT_EQ(sent.size(), frames.size());
    streamcheck::H264Decoder decoder;
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i) + ", frame " + std::to_string(frames[i]));
        // One decoder for all packets keeps the reference pictures that later P pictures need.
        const streamcheck::DecodeResult result = decoder.Decode(BytesOf(sent[i]));
        ASSERT_TRUE(result.decoded && result.picture) << result.error;
        EXPECT_TRUE(Near(LeftMiddle(decoder.Picture()), LeftColour(frames[i])));
        EXPECT_TRUE(Near(RightMiddle(decoder.Picture()), RightColour(frames[i])));
        const HeadPose pose = FramePose(frames[i]);
        EXPECT_EQ(sent[i].headPos.rotation.x, pose.rotation.x);
        EXPECT_EQ(sent[i].headPos.rotation.y, pose.rotation.y);
        EXPECT_EQ(sent[i].headPos.rotation.w, pose.rotation.w);
        EXPECT_EQ(sent[i].headPos.poseTimeStampNs, pose.poseTimeStampNs);
        EXPECT_EQ(sent[i].headPos.expectedDisplayTimeNs, pose.expectedDisplayTimeNs);
    }
}

namespace {

uint32_t TexelAt(const streamcheck::RgbaPicture& picture, int x, int y) {
    uint32_t texel = 0;
    // The byte offset is (y * width + x) * 4. At 128x64, the left middle (32, 32) is at (32 * 128
    // + 32) * 4 = 16512. The size_t cast keeps the product out of int range.
    std::memcpy(&texel, picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 4, 4);
    return texel | 0xFF000000u;
}

}  // namespace

uint32_t LeftMiddle(const streamcheck::RgbaPicture& picture) {
    // A quarter of the width is the middle of the left eye in the side-by-side picture: 128 / 4 =
    // 32. The right eye's middle is at three quarters, 96.
    return TexelAt(picture, picture.width / 4, picture.height / 2);
}

uint32_t RightMiddle(const streamcheck::RgbaPicture& picture) {
    return TexelAt(picture, picture.width * 3 / 4, picture.height / 2);
}

bool Near(uint32_t actual, uint32_t expected, int tolerance) {
    // Compares the four bytes one at a time. A difference above the tolerance in any byte fails,
    // so 12 accepts 200 against 212 but not against 213.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> BytesOf(const SentFrame& frame) { return std::vector<uint8_t>(frame.buffer.begin(), frame.buffer.end()); }

}  // namespace vesk::test
