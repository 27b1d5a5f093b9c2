/*
 * Turns the compositor's picture into H.264 through an NvEncoderD3D11 session and hands each
 * packet, with the pose of its frame, to SdkServiceManager. Initialize builds the session on
 * whatever device the front holds; direct mode copies the front's render target into an input
 * slot, while thread mode first puts a device of its own in the front's fields and copies from the
 * shared texture. Poses wait in a deque and are paired with packets strictly in arrival order, so
 * every frame that yields no packet pops its pose at once.
 */
#include "encoding/VideoEncoderNV.h"

#include <dxgi.h>

#include <ostream>
#include <vector>

#include "encoding/EncoderDevice.h"
#include "encoding/SharedFrame.h"
#include "encoding/VideoEncoderManager.h"
#include "runtime/Logging.h"
#include "service/SdkServiceManager.h"
#include "runtime/ReleaseAndClear.h"

VideoEncoderNV::VideoEncoderNV(VideoEncoderManager* manager) : VideoEncoderBase(manager) {}

VideoEncoderNV::~VideoEncoderNV() { delete mEncoder; }

void VideoEncoderNV::Initialize() {
    // Poses left from an earlier run would be paired with this run's first packets; swapping with
    // a fresh deque empties it and frees its storage.
    std::deque<EncodingData>().swap(mEncodingDataQueue);
    // A start without a stop in between must not leak the earlier session.
    EndSession();

    const auto width = static_cast<uint32_t>(mManager->GetWidth());
    const auto height = static_cast<uint32_t>(mManager->GetHeight());
    mEncoder = new NvEncoderD3D11(mManager->mD3DDevice, width, height, NV_ENC_BUFFER_FORMAT_ARGB, 0, false, false);

    NV_ENC_INITIALIZE_PARAMS params{};
    params.version = NV_ENC_INITIALIZE_PARAMS_VER;
    NV_ENC_CONFIG config{};
    config.version = NV_ENC_CONFIG_VER;
    params.encodeConfig = &config;
    // The preset's defaults are filled in first; every field assigned after this call overrides
    // them, so moving those lines above it would lose the settings.
    mEncoder->CreateDefaultEncoderParams(&params, NV_ENC_CODEC_H264_GUID, NV_ENC_PRESET_LOW_LATENCY_HQ_GUID,
                                         NV_ENC_TUNING_INFO_UNDEFINED);

    params.encodeWidth = width;
    params.encodeHeight = height;
    params.darWidth = width;
    params.darHeight = height;
    params.frameRateNum = static_cast<uint32_t>(mManager->GetFrameRate());
    params.frameRateDen = 1;
    NV_ENC_CONFIG_H264& h264 = config.encodeCodecConfig.h264Config;
    h264.repeatSPSPPS = 0;
    h264.maxNumRefFrames = 0;
    h264.idrPeriod = static_cast<uint32_t>(mManager->GetIdrPeriod());
    // An infinite GOP with frameIntervalP of 1 means no B-frames, so no picture waits for a later
    // one; IDR pictures are spaced by idrPeriod.
    config.gopLength = NVENC_INFINITE_GOPLENGTH;
    config.frameIntervalP = 1;
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ;
    // One frame's worth of bits: each picture leaves at once.
    const int64_t bitRate = mManager->GetBitRate();
    // Integer division: the defaults of 50000000 bit/s at 30 fps give 1666666 bits, used for both
    // the VBV buffer size and its initial delay.
    const int64_t bitsPerFrame = bitRate / mManager->GetFrameRate();
    config.rcParams.vbvBufferSize = static_cast<uint32_t>(bitsPerFrame);
    config.rcParams.vbvInitialDelay = static_cast<uint32_t>(bitsPerFrame);
    config.rcParams.averageBitRate = static_cast<uint32_t>(bitRate);
    config.rcParams.maxBitRate = static_cast<uint32_t>(bitRate);

    mEncoder->CreateEncoder(&params);
}

void VideoEncoderNV::PushEncodingData(int32_t, const HeadPose* pose) {
    mEncodingDataQueue.push_back({*pose, *mManager->GetFrameCounter()});
}

void VideoEncoderNV::DropEncodingData(int32_t) { DropNewestPose(); }

void VideoEncoderNV::DropNewestPose() {
    if (!mEncodingDataQueue.empty()) {
        mEncodingDataQueue.pop_back();
    }
}

void VideoEncoderNV::EncodeFrame(ID3D11Texture2D*, std::ostream*) {
    // Without a session or a free input slot there is nothing to encode, and the pose pushed for
    // this frame is removed.
    const NvEncInputFrame* slot = mEncoder != nullptr ? mEncoder->AcquireInputFrame() : nullptr;
    TextureRenderTarget* renderTarget = mManager->GetRenderTarget();
    if (slot == nullptr || renderTarget == nullptr) {
        DropNewestPose();
        return;
    }
    mManager->mD3DContext->CopyResource(static_cast<ID3D11Texture2D*>(slot->inputResource),
                                        renderTarget->GetTexture());
    NV_ENC_PIC_PARAMS picParams{};
    // Direct mode passes no dump stream, so its packets are never written out; picParams stays
    // zeroed.
    EncodeAndSend(nullptr, &picParams);
}

void VideoEncoderNV::EncodeAndSend(std::ostream* dumpStream, NV_ENC_PIC_PARAMS* picParams) {
    std::vector<std::vector<uint8_t>> packets;
    // One submission can yield no packet or several; each packet takes the oldest waiting pose,
    // e.g. two packets consume the two oldest poses.
    mEncoder->EncodeFrame(packets, picParams);
    for (const std::vector<uint8_t>& packet : packets) {
        if (mEncodingDataQueue.empty()) {
            break;  // no pose waiting: neither written nor sent
        }
        const HeadPose pose = mEncodingDataQueue.front().mHeadPose;
        mEncodingDataQueue.pop_front();
        // A bitstream that could not be locked left its packet empty: its frame's pose is used
        // up, but nothing goes out.
        if (packet.empty()) {
            continue;
        }
        if (dumpStream != nullptr) {
            dumpStream->write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
        }
        SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), pose);
    }
    // After this check the counter grows by every packet collected, empty ones included, so a
    // submission that yields nothing leaves it unchanged.
    if (packets.empty()) {
        // The submission failed: no pose may wait for a frame that produced nothing.
        DropNewestPose();
    }
    *mManager->GetFrameCounter() += packets.size();
}

// Builds a factory, adapter 0 and a device for the encoder thread and stores them in the front's
// fields, replacing the host's borrowed pointers without releasing them; Initialize then makes the
// session on that device.
void VideoEncoderNV::ThreadInitialize() {
    SetFrameEvent();
    if (SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&mManager->mDXGIFactory)))) {
        mManager->mDXGIFactory->EnumAdapters(0, &mManager->mDXGIAdapter);
    }
    CreateD3D11Device(mManager->mDXGIAdapter, &mManager->mD3DDevice, &mManager->mD3DContext);
    Initialize();
    LogInfo("Successfully InnitializeVideoEnncoder() !!!");
}

void VideoEncoderNV::ThreadEncodeFrame() {
    // A frame skipped here takes its pose along, so later packets keep their own.
    if (mSharedHandle == nullptr) {
        DropNewestPose();
        return;
    }
    Sleep(1);
    const NvEncInputFrame* slot = mEncoder != nullptr ? mEncoder->AcquireInputFrame() : nullptr;
    if (slot == nullptr) {
        DropNewestPose();
        return;
    }
    mInputTexture = static_cast<ID3D11Texture2D*>(slot->inputResource);

    // Opened on the thread's own device for this frame only; it lives until the method returns, so
    // it is still open for the copy and the encode below.
    const SharedFrame shared(mManager->mD3DDevice, mSharedHandle);
    if (shared.GetStatus() != SharedFrame::Opened) {
        DropNewestPose();
        return;
    }
    mManager->mD3DContext->CopyResource(mInputTexture, shared.Texture());
    EncodeAndSend(mDumpStream, nullptr);
}

void VideoEncoderNV::EndSession() {
    if (mEncoder == nullptr) {
        return;
    }
    std::vector<std::vector<uint8_t>> packets;
    mEncoder->EndEncode(packets);
    *mManager->GetFrameCounter() += packets.size();
    // The drained packets are only counted, never sent, and the session is released before the
    // wrapper object is deleted.
    mEncoder->ReleaseEncoder();
    delete mEncoder;
    mEncoder = nullptr;
}

void VideoEncoderNV::Shutdown() {
    EndSession();
    std::deque<EncodingData>().swap(mEncodingDataQueue);
    SetState(Idle);
}

void VideoEncoderNV::ThreadShutdown() {
    // The session goes first because it uses the device; then the objects ThreadInitialize put in
    // the front's fields are released and cleared.
    EndSession();
    ReleaseAndClear(mManager->mD3DDevice);
    ReleaseAndClear(mManager->mD3DContext);
    ReleaseAndClear(mManager->mDXGIAdapter);
    ReleaseAndClear(mManager->mDXGIFactory);
    mInputTexture = nullptr;
    std::deque<EncodingData>().swap(mEncodingDataQueue);
}
