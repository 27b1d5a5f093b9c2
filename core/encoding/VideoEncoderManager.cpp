/*
 * Drives the encoders through the global manager. StartEncode checks the settings, builds the
 * compositor and starts an encoder either on its own thread (NVENC only) or on the caller's thread
 * (AMF first, then NVENC). EncodeFrame composes each frame and records its pose, then either
 * encodes at once or hands the shared picture to the encoder thread under the encoding mutex, one
 * frame at a time. ShutdownEncode and StopEncoderThread undo a start while the encoder object is
 * kept for the next one. Encoder calls go through RunGuarded, whose false result counts as
 * failure.
 */
#include "encoding/VideoEncoderManager.h"

#include <process.h>
#include <wrl/client.h>

#include <string>
#include <utility>

#include "encoding/GuardedCall.h"
#include "runtime/Logging.h"

using Microsoft::WRL::ComPtr;

VideoEncoderManager gVideoEncoderManager;

namespace {

// bitRate arrives in megabits: 20 becomes 20,000,000.
constexpr int64_t kBitsPerMegabit = 1000000;

std::string ToUtf8(const WCHAR* text) {
    // The first call, with a null buffer, returns the length including the terminator; 0 on
    // failure or 1 for an empty string both give an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    // Drops the terminator WideCharToMultiByte wrote: for L"GPU" size is 4 and the result keeps 3
    // characters.
    result.resize(static_cast<size_t>(size) - 1);
    return result;
}

}  // namespace

VideoEncoderManager::VideoEncoderManager() {
    // The encoder thread may still log while this object goes.
    KeepLoggingAlive();
}

VideoEncoderManager::~VideoEncoderManager() { StopEncoderThread(); }

EncoderState VideoEncoderManager::GetState() const {
    return mVideoEncoderBase ? mVideoEncoderBase->GetState() : Idle;
}

void VideoEncoderManager::StartEncode(const EncodingParams* params) {
    // A start while the encoder is in any state other than Idle is ignored.
    if (mVideoEncoderBase && mVideoEncoderBase->GetState() != Idle) {
        return;
    }
    if (params->frameRate <= 0 || params->width <= 0 || params->height <= 0) {
        LogInfo("====== StartEncode refused: width {0}, height {1} and frame rate {2} must be positive.  ======",
                params->width, params->height, params->frameRate);
        return;
    }
    // A thread that ended on its own after a failed initialisation.
    StopEncoderThread();

    mFrameRate = params->frameRate;
    mWidth = params->width;
    mHeight = params->height;
    // Widened before multiplying: 3000 megabits would give 3,000,000,000, past the int32 range.
    mBitRate = static_cast<int64_t>(params->bitRate) * kBitsPerMegabit;
    mIdrPeriod = params->idrPeriod;
    mFrameCounter = 0;
    mD3DDevice = params->device;
    mD3DContext = params->context;
    mThreadMode = params->threadMode != 0;

    if (params->context->GetType() == D3D11_DEVICE_CONTEXT_IMMEDIATE) {
        LogInfo("====================== Context D3D11_DEVICE_CONTEXT_IMMEDIATE ============================");
    }

    mRenderTarget = std::make_unique<TextureRenderTarget>();
    if (FAILED(mRenderTarget->Initialize(params->device, params->context, mWidth, mHeight,
                                         params->textureArray != 0, false))) {
        // Nothing may be encoded from a picture that does not exist.
        LogInfo("====== TextureRenderTarget initialize is failed.  ======");
        mRenderTarget.reset();
        return;
    }

    // Without a started encoder the compositor is dropped too, and EncodeFrame returns early while
    // mRenderTarget is null.
    const bool started = mThreadMode ? StartThreadMode() : StartDirectMode();
    if (!started) {
        mRenderTarget.reset();
    }
}

bool VideoEncoderManager::StartThreadMode() {
    // An encoder kept from an earlier start is reused, whatever kind it is.
    if (!mVideoEncoderBase) {
        LogInfo("====== Nvidia  VideoEncodeNV Multi ======");
        mVideoEncoderBase = CreateEncoder(mFactory.createNvenc, "VideoEncoderNV");
        if (!mVideoEncoderBase) {
            LogInfo("====== VideoEncodeNV is not available.  ======");
            return false;
        }
    }
    // No encoder thread of this encoder runs now: the previous one has been joined.
    mVideoEncoderBase->SetState(InitRequested);
    const uintptr_t thread = _beginthreadex(nullptr, 0, EncoderThreadProc, mVideoEncoderBase.get(), 0, nullptr);
    // _beginthreadex returns 0 on failure; the state goes back to Idle so the next StartEncode is
    // not refused.
    if (thread == 0) {
        mVideoEncoderBase->SetState(Idle);
        LogInfo("====== Encoder thread cannot be started.  ======");
        return false;
    }
    mEncoderThread = reinterpret_cast<HANDLE>(thread);
    return true;
}

bool VideoEncoderManager::StartDirectMode() {
    if (mVideoEncoderBase) {
        LogInfo("====== mVideoEncoderBase != nullptr.  ======");
        // An existing encoder is initialised again on the caller's thread.
        if (!InitializeEncoder(*mVideoEncoderBase, "Initialize")) {
            mVideoEncoderBase->SetState(Idle);
            LogInfo("====== VideoEncoderVCE initialize is failed.  ======");
            return false;
        }
        mVideoEncoderBase->SetState(Running);
        return true;
    }

    // AMF is tried first and kept only when its Initialize succeeds; otherwise it is released
    // before NVENC is made.
    std::shared_ptr<VideoEncoderBase> amf = CreateEncoder(mFactory.createAmf, "VideoEncoderVCE");
    if (amf && InitializeEncoder(*amf, "VideoEncoderVCE Initialize")) {
        mVideoEncoderBase = std::move(amf);
        LogInfo("====== VideoEncoderVCE is available.  ======");
        mVideoEncoderBase->SetState(Running);
        return true;
    }
    LogInfo("====== VideoEncoderVCE is not available.  ======");
    amf.reset();

    LogInfo("====== Nvidia  VideoEncodeNV ======");
    mVideoEncoderBase = CreateEncoder(mFactory.createNvenc, "VideoEncoderNV");
    if (!mVideoEncoderBase) {
        LogInfo("====== VideoEncodeNV is not available.  ======");
        return false;
    }
    // The NVENC encoder stays the kind of this front even when it cannot start now.
    if (!InitializeEncoder(*mVideoEncoderBase, "VideoEncoderNV Initialize")) {
        mVideoEncoderBase->SetState(Idle);
        return false;
    }
    mVideoEncoderBase->SetState(Running);
    return true;
}

// Returns null when the factory function is empty or the guarded call fails.
std::shared_ptr<VideoEncoderBase> VideoEncoderManager::CreateEncoder(const EncoderCreator& create, const char* name) {
    std::shared_ptr<VideoEncoderBase> encoder;
    if (create) {
        RunGuarded(name, [&] { encoder = create(this); });
    }
    return encoder;
}

bool VideoEncoderManager::InitializeEncoder(VideoEncoderBase& encoder, const char* name) {
    return RunGuarded(name, [&encoder] { encoder.Initialize(); });
}

template <typename Encode>
bool VideoEncoderManager::ComposeAndEncode(VideoEncoderBase& encoder, const HeadPose& pose, ID3D11Texture2D* texture1,
                                           ID3D11Texture2D* texture2, Encode&& encode) {
    // The pose goes under the counter's value at entry; recorded tells whether PushEncodingData
    // ran, so the pose is dropped only if it was pushed and a later step failed.
    const auto frameNumber = static_cast<int32_t>(mFrameCounter);
    bool recorded = false;
    const bool done = RunGuarded("EncodeFrame", [&] {
        mRenderTarget->RenderQuad(texture1, texture2);
        encoder.PushEncodingData(frameNumber, &pose);
        recorded = true;
        encode();
    });
    // For example, a throw from RenderQuad skips the drop, while a throw from encode drops
    // frameNumber's pose.
    if (!done && recorded) {
        RunGuarded("DropEncodingData", [&encoder, frameNumber] { encoder.DropEncodingData(frameNumber); });
    }
    return done;
}

void VideoEncoderManager::EncodeFrame(const HeadPose* pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2,
                                      std::ostream* dumpStream) {
    VideoEncoderBase* encoder = mVideoEncoderBase.get();
    if (encoder == nullptr || !mRenderTarget) {
        return;
    }
    // FrameReady is accepted so that thread mode waits in HandOverFrame for the previous frame
    // instead of skipping this one.
    const EncoderState state = encoder->GetState();
    if (state != Running && state != FrameReady) {
        return;
    }
    const HeadPose framePose = *pose;
    if (mThreadMode) {
        HandOverFrame(*encoder, framePose, texture1, texture2, dumpStream);
        return;
    }
    ComposeAndEncode(*encoder, framePose, texture1, texture2,
                     [encoder, texture1, dumpStream] { encoder->EncodeFrame(texture1, dumpStream); });
    // Direct mode leaves Running after every frame, failed or not.
    encoder->SetState(Running);
}

void VideoEncoderManager::HandOverFrame(VideoEncoderBase& encoder, const HeadPose& pose, ID3D11Texture2D* texture1,
                                        ID3D11Texture2D* texture2, std::ostream* dumpStream) {
    // One frame in flight: wait until the encoder thread is done with the previous one.
    encoder.WaitFrameEvent();
    // Composing under the encoding mutex keeps the hand-over fields and the shared picture from
    // changing while the encoder thread holds the mutex.
    encoder.Lock();
    const bool handedOver = ComposeAndEncode(encoder, pose, texture1, texture2, [this, &encoder, dumpStream] {
        // The fields are written before FrameReady, so the thread finds a complete hand-over once
        // it takes the mutex.
        encoder.mHandedOverFrame = static_cast<int32_t>(mFrameCounter);
        encoder.mSharedHandle = mRenderTarget->GetSharedHandle();
        encoder.mDumpStream = dumpStream;
        encoder.SetState(FrameReady);
    });
    if (!handedOver) {
        // The encoder thread will not signal for a frame it never got.
        encoder.SetFrameEvent();
    }
    encoder.Unlock();
}

void VideoEncoderManager::ShutdownEncode() {
    if (!mVideoEncoderBase || mVideoEncoderBase->GetState() == Idle) {
        // A start that failed on the encoder thread leaves the thread ended and the compositor.
        StopEncoderThread();
        mRenderTarget.reset();
        return;
    }
    if (mThreadMode) {
        StopEncoderThread();
    } else {
        // Direct mode: Idle is set even when Shutdown fails, so a new StartEncode is accepted.
        RunGuarded("Shutdown", [this] { mVideoEncoderBase->Shutdown(); });
        mVideoEncoderBase->SetState(Idle);
    }
    mRenderTarget.reset();
    LogInfo("******************* Shutdown ! ********************");
}

void VideoEncoderManager::StopEncoderThread() {
    // No thread handle means thread mode never started or was already joined; with a handle,
    // mVideoEncoderBase is the encoder the thread was started for.
    if (mEncoderThread == nullptr) {
        return;
    }
    VideoEncoderBase& encoder = *mVideoEncoderBase;
    // Taking the mutex waits out a hand-over in progress before the state is overwritten.
    encoder.Lock();
    if (encoder.GetState() != Idle) {
        // Overrides a frame still waiting: it is not encoded.
        encoder.SetState(StopRequested);
    }
    encoder.Unlock();
    // The thread sets Idle on its way out.
    WaitForSingleObject(mEncoderThread, INFINITE);
    CloseHandle(mEncoderThread);
    mEncoderThread = nullptr;
    // Idle is set here too, so after return the state is Idle whatever the thread left.
    encoder.SetState(Idle);
}

// Finds the position of the device's adapter in its factory's list by matching LUIDs and logs its
// description; false if any query fails or no adapter matches.
bool VideoEncoderManager::LogPrimaryAdapter(int32_t* index) {
    if (mD3DDevice == nullptr) {
        return false;
    }
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> deviceAdapter;
    DXGI_ADAPTER_DESC deviceDesc{};
    ComPtr<IDXGIFactory> factory;
    if (FAILED(mD3DDevice->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) ||
        FAILED(dxgiDevice->GetParent(IID_PPV_ARGS(&deviceAdapter))) || FAILED(deviceAdapter->GetDesc(&deviceDesc)) ||
        FAILED(deviceAdapter->GetParent(IID_PPV_ARGS(&factory)))) {
        return false;
    }
    // EnumAdapters fails once i passes the last adapter, which ends the loop with false.
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter> adapter;
        DXGI_ADAPTER_DESC desc{};
        if (FAILED(factory->EnumAdapters(i, &adapter)) || FAILED(adapter->GetDesc(&desc))) {
            return false;
        }
        if (desc.AdapterLuid.LowPart == deviceDesc.AdapterLuid.LowPart &&
            desc.AdapterLuid.HighPart == deviceDesc.AdapterLuid.HighPart) {
            if (index != nullptr) {
                *index = static_cast<int32_t>(i);
            }
            LogInfo("primary adapter info:{0}", ToUtf8(desc.Description));
            return true;
        }
    }
}
