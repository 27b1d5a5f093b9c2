// A test encoder behind the front's seam: it records what it is asked to do, keeps poses first
// in, first out, and turns each frame into one packet made from the composed picture.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoding/EncoderFactory.h"
#include "encoding/EncodingData.h"
#include "encoding/VideoEncoderBase.h"

namespace vesk::test {

// What one frame became: its packet bytes and the pose it went out with.
struct SentPacket {
    std::vector<uint8_t> bytes;
    HeadPose pose;
};

// A packet is 00 00 00 01 65 (an IDR slice, which no drop policy drops), then the texel at the
// top left of the picture and the texel at the top left of its right half; or, from an encoder
// that sends whole pictures, every texel of the picture, top row first.
constexpr size_t kPacketHeader = 5;
uint32_t LeftTexelOf(const std::vector<uint8_t>& packet);
uint32_t RightTexelOf(const std::vector<uint8_t>& packet);

class FakeEncoder : public VideoEncoderBase {
public:
    FakeEncoder(VideoEncoderManager* owner, std::string name, bool wholePictures = false);
    ~FakeEncoder() override;

    void ThreadInitialize() override;
    void ThreadEncodeFrame() override;
    void ThreadShutdown() override;
    void Initialize() override;
    void EncodeFrame(ID3D11Texture2D* texture1, std::ostream* dumpStream) override;
    void Shutdown() override;
    std::string GetName() override { return mName; }
    void PushEncodingData(int32_t frameNumber, const HeadPose* pose) override;
    void DropEncodingData(int32_t frameNumber) override;

    // Operations in the order they ran, e.g. "Initialize", "PushEncodingData 3".
    std::vector<std::string> Calls() const;
    size_t CountCalls(const std::string& call) const;
    std::vector<SentPacket> Sent() const;
    size_t PosesWaiting() const;
    // Threads that ran ThreadEncodeFrame.
    std::vector<std::thread::id> EncodeThreads() const;

    // The next n calls of that kind throw std::runtime_error.
    std::atomic<int> failInitialize{0};
    std::atomic<int> failThreadInitialize{0};
    std::atomic<int> failEncode{0};
    // The next n frames are submitted (the frame counter advances, as a real encoder's does)
    // and then fail before any packet comes out.
    std::atomic<int> failAfterSubmit{0};

    // While held, ThreadInitialize waits (holding the encoding mutex) until it is released.
    void HoldThreadInitialize();
    void ReleaseThreadInitialize();

    // For tests that drive EncoderThreadProc by hand.
    void ForceState(EncoderState state) { SetState(state); }
    void ForceHandedOverFrame(int32_t frameNumber) { mHandedOverFrame = frameNumber; }
    HANDLE EncodingMutex() const { return mEncodingMutex; }
    HANDLE FrameEvent() const { return mFrameEvent; }

private:
    void Record(std::string call);
    void ThrowIfAsked(std::atomic<int>& failures, const char* what);
    // The failures asked for, before and after the frame is submitted.
    void FailIfAsked();
    // Copies source into the input texture on context, reads it back, and sends the packet
    // with the oldest pose.
    void EncodeFrom(ID3D11Texture2D* source, ID3D11DeviceContext* context, std::ostream* dump);
    void ReleaseThreadObjects();

    std::string mName;
    const bool mWholePictures;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mInput;
    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::deque<EncodingData> mPoses;
    std::vector<SentPacket> mSent;
    std::vector<std::thread::id> mEncodeThreads;
    std::mutex mGateMutex;
    std::condition_variable mGateChanged;
    bool mGateHeld = false;
};

// Creators for EncoderFactory that make FakeEncoders and keep them for the test to look at.
class FakeEncoders {
public:
    // amfAvailable false: the AMF creator throws, as on a machine without the AMF runtime.
    EncoderFactory Factory(bool amfAvailable = true);

    std::shared_ptr<FakeEncoder> Last() const;
    int Created(const std::string& name) const;
    // Calls of the creator of that name, made or not.
    int Attempts(const std::string& name) const;

    // Initialize failures given to each encoder of that name made from now on.
    std::map<std::string, int> failInitialize;
    // Encoders made from now on send whole pictures.
    bool wholePictures = false;

private:
    EncoderCreator Creator(std::string name, bool available);

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<FakeEncoder>> mMade;
    std::map<std::string, int> mAttempts;
};

}  // namespace vesk::test
