/*
 * A test encoder that records each operation it is asked for, queues head poses and turns every
 * frame it encodes into one small packet built from a copy of the source texture. Poses enter
 * through PushEncodingData and leave from the front of the queue in EncodeFrom. EncodeFrom sends
 * the packet with that pose to SdkServiceManager and advances the owner's frame counter; a frame
 * with no waiting pose sends nothing. Direct mode reaches EncodeFrom through EncodeFrame and the
 * manager's render target. Thread mode gets there through ThreadInitialize, which builds the
 * manager's device objects, and then ThreadEncodeFrame, which opens the shared handle.
 * FakeEncoders hands out creators that count attempts and keep every encoder they make.
 */
#include "FakeEncoder.h"

#include <VskD3D11Driver.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "encoding/EncoderDevice.h"
#include "encoding/VideoEncoderManager.h"
#include "service/SdkServiceManager.h"
#include "runtime/ReleaseAndClear.h"

namespace vesk::test {

namespace {

// Reads the index-th 4-byte texel after the 5-byte header, so index 1 copies bytes 9 to 12. The
// packet must hold at least kPacketHeader + (index + 1) * 4 bytes.
uint32_t TexelAt(const std::vector<uint8_t>& packet, size_t index) {
    uint32_t texel = 0;
    std::memcpy(&texel, packet.data() + kPacketHeader + index * 4, 4);
    return texel;
}

}  // namespace

uint32_t LeftTexelOf(const std::vector<uint8_t>& packet) { return TexelAt(packet, 0); }
uint32_t RightTexelOf(const std::vector<uint8_t>& packet) { return TexelAt(packet, 1); }

FakeEncoder::FakeEncoder(VideoEncoderManager* owner, std::string name, bool wholePictures)
    : VideoEncoderBase(owner), mName(std::move(name)), mWholePictures(wholePictures) {}

FakeEncoder::~FakeEncoder() = default;

void FakeEncoder::Record(std::string call) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(std::move(call));
}

// The counter drops by one only when the compare-exchange succeeds, and only that call throws.
// With failures at 2, two calls throw and the third returns. Concurrent callers never take the
// counter below zero, because a failed exchange reloads left and the loop checks it again.
void FakeEncoder::ThrowIfAsked(std::atomic<int>& failures, const char* what) {
    int left = failures.load();
    while (left > 0) {
        if (failures.compare_exchange_weak(left, left - 1)) {
            throw std::runtime_error(what);
        }
    }
}

void FakeEncoder::FailIfAsked() {
    ThrowIfAsked(failEncode, "no input surface");
    // Advancing the frame counter before throwing makes a submitted frame count even though it
    // yields no packet.
    if (failAfterSubmit.load() > 0) {
        *mManager->GetFrameCounter() += 1;
        ThrowIfAsked(failAfterSubmit, "no output");
    }
}

void FakeEncoder::HoldThreadInitialize() {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mGateHeld = true;
}

void FakeEncoder::ReleaseThreadInitialize() {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mGateHeld = false;
    mGateChanged.notify_all();
}

void FakeEncoder::ThreadInitialize() {
    {
        std::unique_lock<std::mutex> lock(mGateMutex);
        // The predicate re-checks mGateHeld after a spurious wakeup. The gate mutex is let go
        // before any setup runs.
        mGateChanged.wait(lock, [this] { return !mGateHeld; });
    }
    Record("ThreadInitialize");
    SetFrameEvent();
    if (SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&mManager->mDXGIFactory)))) {
        mManager->mDXGIFactory->EnumAdapters(0, &mManager->mDXGIAdapter);
    }
    CreateD3D11Device(mManager->mDXGIAdapter, &mManager->mD3DDevice, &mManager->mD3DContext);
    // The failure is thrown after the manager's device objects exist, so they stay until
    // ReleaseThreadObjects releases them.
    ThrowIfAsked(failThreadInitialize, "no encoder session");
    Initialize();
}

void FakeEncoder::ThreadEncodeFrame() {
    Record("ThreadEncodeFrame");
    FailIfAsked();
    // With no frame handed over there is nothing to copy, and any queued pose stays for a later
    // frame.
    if (mSharedHandle == nullptr) {
        return;
    }
    Microsoft::WRL::ComPtr<ID3D11Texture2D> shared;
    // A handle that cannot be opened skips the frame, and its pose stays queued.
    if (FAILED(mManager->mD3DDevice->OpenSharedResource(mSharedHandle, IID_PPV_ARGS(&shared)))) {
        return;
    }
    EncodeFrom(shared.Get(), mManager->mD3DContext, mDumpStream);
}

void FakeEncoder::ReleaseThreadObjects() {
    ReleaseAndClear(mManager->mD3DDevice);
    ReleaseAndClear(mManager->mD3DContext);
    ReleaseAndClear(mManager->mDXGIAdapter);
    ReleaseAndClear(mManager->mDXGIFactory);
}

void FakeEncoder::ThreadShutdown() {
    Record("ThreadShutdown");
    mInput.Reset();
    mInputTexture = nullptr;
    ReleaseThreadObjects();
    std::lock_guard<std::mutex> lock(mMutex);
    mPoses.clear();
}

// Throwing before the poses are cleared and before the texture is made leaves a failed Initialize
// with the state it found.
void FakeEncoder::Initialize() {
    Record("Initialize");
    ThrowIfAsked(failInitialize, "no encoder runtime");
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Clearing here keeps poses queued before a restart from going out with its first frames.
        mPoses.clear();
    }
    // The input matches the manager's size in RGBA8, so CopyResource needs a source of that size
    // and format.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(mManager->GetWidth());
    desc.Height = static_cast<UINT>(mManager->GetHeight());
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    mInput.Reset();
    // A missing device is treated the same as a failed texture creation.
    if (mManager->mD3DDevice == nullptr ||
        FAILED(mManager->mD3DDevice->CreateTexture2D(&desc, nullptr, &mInput))) {
        throw std::runtime_error("no input texture");
    }
    mInputTexture = mInput.Get();
}

void FakeEncoder::EncodeFrame(ID3D11Texture2D*, std::ostream*) {
    Record("EncodeFrame");
    FailIfAsked();
    // Direct mode ignores the dump stream.
    EncodeFrom(mManager->GetRenderTarget()->GetTexture(), mManager->mD3DContext, nullptr);
}

void FakeEncoder::EncodeFrom(ID3D11Texture2D* source, ID3D11DeviceContext* context, std::ostream* dump) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEncodeThreads.push_back(std::this_thread::get_id());
    }
    context->CopyResource(mInput.Get(), source);
    const UINT width = static_cast<UINT>(mManager->GetWidth());
    // Holds width * height texels, read back with a row pitch of width * 4 bytes.
    std::vector<uint32_t> picture(width * static_cast<UINT>(mManager->GetHeight()));
    VskD3D11_ReadSubresource(mInput.Get(), 0, picture.data(), width * 4, picture.size() * 4);

    std::vector<uint8_t> packet = {0, 0, 0, 1, 0x65};
    if (mWholePictures) {
        packet.resize(kPacketHeader + picture.size() * 4);
        std::memcpy(packet.data() + kPacketHeader, picture.data(), picture.size() * 4);
    } else {
        // A 13-byte packet. Its second texel comes from picture[width / 2]; with width 64 that is
        // index 32, the first texel of the right half in the top row.
        packet.resize(kPacketHeader + 8);
        std::memcpy(packet.data() + kPacketHeader, &picture[0], 4);
        std::memcpy(packet.data() + kPacketHeader + 4, &picture[width / 2], 4);
    }

    HeadPose pose{};
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Returning here also skips the dump, the push and the frame counter.
        if (mPoses.empty()) {
            return;  // a packet without a pose is not sent
        }
        // The oldest pose is used whatever frame number it was pushed under.
        pose = mPoses.front().mHeadPose;
        mPoses.pop_front();
        mSent.push_back({packet, pose});
    }
    if (dump != nullptr) {
        dump->write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
    SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), pose);
    *mManager->GetFrameCounter() += 1;
}

void FakeEncoder::Shutdown() {
    Record("Shutdown");
    mInput.Reset();
    mInputTexture = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPoses.clear();
    }
    SetState(Idle);
}

void FakeEncoder::PushEncodingData(int32_t frameNumber, const HeadPose* pose) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back("PushEncodingData " + std::to_string(frameNumber));
    // The cast stores -3 as 4294967293, the same value DropEncodingData compares against.
    mPoses.push_back({*pose, static_cast<uint32_t>(frameNumber)});
}

void FakeEncoder::DropEncodingData(int32_t frameNumber) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back("DropEncodingData " + std::to_string(frameNumber));
    // Only the first entry with that number is erased; duplicates stay queued.
    for (auto it = mPoses.begin(); it != mPoses.end(); ++it) {
        if (it->mFrameNumber == static_cast<uint32_t>(frameNumber)) {
            mPoses.erase(it);
            return;
        }
    }
}

std::vector<std::string> FakeEncoder::Calls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

size_t FakeEncoder::CountCalls(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t count = 0;
    for (const std::string& made : mCalls) {
        count += made == call ? 1 : 0;
    }
    return count;
}

std::vector<SentPacket> FakeEncoder::Sent() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
}

size_t FakeEncoder::PosesWaiting() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPoses.size();
}

std::vector<std::thread::id> FakeEncoder::EncodeThreads() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEncodeThreads;
}

EncoderCreator FakeEncoders::Creator(std::string name, bool available) {
    // The lambda keeps this, so the FakeEncoders object must outlive every creator it returns.
    // Attempts are counted before the availability check, so a refusing creator still counts.
    return [this, name, available](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mAttempts[name];
        }
        if (!available) {
            throw std::runtime_error("g_AMFFactory.Init() is failed.");
        }
        std::lock_guard<std::mutex> lock(mMutex);
        // wholePictures is read when the encoder is made. operator[] inserts 0 for a name not in
        // failInitialize, which leaves that encoder with no failures.
        auto encoder = std::make_shared<FakeEncoder>(owner, name, wholePictures);
        encoder->failInitialize = failInitialize[name];
        mMade.push_back(encoder);
        return encoder;
    };
}

EncoderFactory FakeEncoders::Factory(bool amfAvailable) {
    return {Creator("VideoEncoderVCE", amfAvailable), Creator("VideoEncoderNV", true)};
}

std::shared_ptr<FakeEncoder> FakeEncoders::Last() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns null until some creator has made an encoder.
    return mMade.empty() ? nullptr : mMade.back();
}

int FakeEncoders::Created(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mMutex);
    int count = 0;
    for (const auto& encoder : mMade) {
        // Only encoders actually made count here, unlike Attempts, which also counts creator calls
        // that threw.
        count += encoder->GetName() == name ? 1 : 0;
    }
    return count;
}

int FakeEncoders::Attempts(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mAttempts.find(name);
    return it == mAttempts.end() ? 0 : it->second;
}

}  // namespace vesk::test
