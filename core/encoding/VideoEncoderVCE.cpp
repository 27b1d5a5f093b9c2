/*
 * Drives an AMF H.264 encoder over Direct3D 11 and sends each output packet, with the pose
 * recorded for its frame, to SdkServiceManager. Initialize takes an AMF runtime reference, makes a
 * context on the front's device and starts mTextureEncoder, whose output thread calls Receive;
 * ThreadInitialize first swaps in a device of the encoder thread's own. Each frame is copied into
 * a newly allocated surface that SubmitSurface stamps with the frame counter. Poses sit in a map
 * keyed by frame number, shared with the output thread under a named mutex; the encoding side adds
 * and forgets them, Receive consumes them.
 */
#include "encoding/VideoEncoderVCE.h"

#include <amf/common/AMFFactory.h>
#include <amf/common/Thread.h>
#include <amf/components/VideoEncoderVCE.h>

#include <stdexcept>

#include "encoding/EncoderDevice.h"
#include "encoding/SharedFrame.h"
#include "encoding/VideoEncoderManager.h"
#include "runtime/Logging.h"
#include "service/SdkServiceManager.h"
#include "runtime/ReleaseAndClear.h"

namespace {

constexpr const wchar_t* kHeadPoseMutexName = L"vesk amf encoding mutex2";
constexpr INT kGpuThreadPriority = 7;

[[noreturn]] void ThrowAmfError() { throw std::runtime_error("AMF Error."); }

}  // namespace

VideoEncoderVCE::VideoEncoderVCE(VideoEncoderManager* manager)
    : VideoEncoderBase(manager), mHeadPoseMutex(CreateMutexW(nullptr, FALSE, kHeadPoseMutexName)) {
    mDumpStream = nullptr;
}

VideoEncoderVCE::~VideoEncoderVCE() {
    // The output thread is stopped before the mutex it waits on is closed.
    ReleaseEncoder();
    ReleaseAndClear(mAdapterFactory);
    if (mHeadPoseMutex != nullptr) {
        CloseHandle(mHeadPoseMutex);
    }
}

std::string VideoEncoderVCE::GetName() { return "VideoEncoderVCE"; }

void VideoEncoderVCE::Initialize() {
    SetEvent(mFrameEvent);
    // A start without a stop in between ends the running session first: its output thread must
    // not be replaced while it runs, nor its runtime reference forgotten.
    ReleaseEncoder();
    // Poses left from an earlier run would otherwise match this run's frame numbers.
    headPoseQueue.clear();
    try {
        if (g_AMFFactory.Init() != AMF_OK) {
            throw std::runtime_error("g_AMFFactory.Init() is failed.");
        }
        // Set straight after Init so that a throw from any later step still drops the reference in
        // ReleaseEncoder.
        mHoldsRuntime = true;
        amf::amf_increase_timer_precision();
        amf::AMFFactory* factory = g_AMFFactory.GetFactory();
        if (factory == nullptr) {
            throw std::runtime_error("g_AMFFactory.GetFactory() is NULL.");
        }
        if (factory->CreateContext(&mAmfContext) != AMF_OK ||
            mAmfContext->InitDX11(mManager->mD3DDevice, amf::AMF_DX11_0) != AMF_OK) {
            ThrowAmfError();
        }
        // Receive runs on the component's output thread and captures this, so the component has to
        // be shut down before the object goes, as ReleaseEncoder and the destructor do.
        mTextureEncoder.Init(mAmfContext, 0, mManager->GetWidth(), mManager->GetHeight(), mManager->GetFrameRate(),
                             mManager->GetBitRate(), amf::AMF_SURFACE_RGBA,
                             [this](amf::AMFData* data) { Receive(data); });
        mTextureEncoder.Start();
    } catch (const std::exception&) {
        // A failed start keeps nothing: the next start or the fall-back begins from scratch.
        ReleaseEncoder();
        throw;
    }
    LogInfo("Successfully initialized VideoEncoderVCE.");
}

void VideoEncoderVCE::ReleaseEncoder() {
    // The component goes before the context it was initialised on; each step checks its own state,
    // so a second call, or one after a failed start, finds nothing left to release.
    if (mTextureEncoder.IsActive()) {
        mTextureEncoder.Shutdown();
    }
    if (mAmfContext != nullptr) {
        mAmfContext->Terminate();
        mAmfContext.Release();
    }
    // Only a reference this object took is returned, so each Init is matched by exactly one
    // Terminate.
    if (mHoldsRuntime) {
        g_AMFFactory.Terminate();
        mHoldsRuntime = false;
    }
}

amf::AMFSurfacePtr VideoEncoderVCE::AllocateSurface() {
    if (amf::AMFComponentPtr component = mTextureEncoder.GetComponent()) {
        // The bit rate is reapplied from the front on every frame.
        component->SetProperty(AMF_VIDEO_ENCODER_TARGET_BITRATE, static_cast<amf_int64>(mManager->GetBitRate()));
    }
    amf::AMFSurfacePtr surface;
    // Without a context, as after a failed start, nothing is allocated and the frame fails with an
    // exception.
    if (mAmfContext == nullptr || mAmfContext->AllocSurface(amf::AMF_MEMORY_DX11, amf::AMF_SURFACE_RGBA,
                                                            mManager->GetWidth(), mManager->GetHeight(),
                                                            &surface) != AMF_OK) {
        ThrowAmfError();
    }
    return surface;
}

void VideoEncoderVCE::SubmitSurface(amf::AMFSurface* surface) {
    uint64_t& frameCounter = *mManager->GetFrameCounter();
    surface->SetProperty(StartTimeProperty, amf::amf_high_precision_clock());
    // Receive finds the pose by this value's low 32 bits; e.g. counter 4294967298 is looked up
    // under key 2.
    surface->SetProperty(FrameIndexProperty, static_cast<amf_int64>(frameCounter));
    ApplyFrameProperties(surface, false);
    if (mTextureEncoder.Submit(surface) != AMF_OK) {
        // No packet will come for this frame, so its pose must not wait for one.
        ForgetPose(static_cast<int32_t>(frameCounter));
    }
    // The counter advances even when submission fails, so no frame number is used twice.
    frameCounter += 1;
}

void VideoEncoderVCE::EncodeFrame(ID3D11Texture2D*, std::ostream*) {
    amf::AMFSurfacePtr surface = AllocateSurface();
    auto* destination = static_cast<ID3D11Texture2D*>(surface->GetPlaneAt(0)->GetNative());
    // The picture is the front's composed render target; both arguments are ignored.
    mManager->mD3DContext->CopyResource(destination, mManager->GetRenderTarget()->GetTexture());
    SubmitSurface(surface);
}

void VideoEncoderVCE::ThreadEncodeFrame() {
    amf::AMFSurfacePtr surface = AllocateSurface();
    auto* destination = static_cast<ID3D11Texture2D*>(surface->GetPlaneAt(0)->GetNative());
    // A skipped frame brings no packet: its pose goes with it.
    const int32_t frameNumber = mHandedOverFrame;
    if (mSharedHandle == nullptr) {
        ForgetPose(frameNumber);
        return;
    }
    Sleep(0);
    {
        // The block ends the shared frame's lifetime before SubmitSurface, so it is held only for
        // the copy.
        const SharedFrame shared(mManager->mD3DDevice, mSharedHandle);
        if (shared.GetStatus() != SharedFrame::Opened) {
            if (shared.GetStatus() == SharedFrame::NotOpened) {
                LogInfo("OpenSharedResource : HRESULT is failed.");
            } else {
                LogInfo("AcquireSync : HRESULT is failed.");
            }
            ForgetPose(frameNumber);
            return;
        }
        mManager->mD3DContext->CopyResource(destination, shared.Texture());
    }
    SubmitSurface(surface);
}

void VideoEncoderVCE::Shutdown() {
    SetState(Idle);
    mTextureEncoder.Shutdown();
    ReleaseEncoder();
    // Cleared after the output thread has stopped, so no Receive is still using the map.
    headPoseQueue.clear();
    SetState(Idle);
    LogInfo("====================== VideoEncoderVCE shutdown. end ==================");
}

void VideoEncoderVCE::CreateDXGIFactory() {
    ReleaseAndClear(mAdapterFactory);
    IDXGIFactory1* factory = nullptr;
    // The temporary IDXGIFactory1 is released once its IDXGIFactory interface is held; on failure
    // mAdapterFactory stays null, which ThreadInitialize rejects.
    if (SUCCEEDED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) {
        factory->QueryInterface(IID_PPV_ARGS(&mAdapterFactory));
        factory->Release();
    }
}

void VideoEncoderVCE::ThreadInitialize() {
    // The host's device and context are only borrowed: from here on the front's pointers are
    // the encoder thread's own, which ThreadShutdown releases.
    mManager->mD3DDevice = nullptr;
    mManager->mD3DContext = nullptr;
    CreateDXGIFactory();
    if (mAdapterFactory == nullptr || FAILED(mAdapterFactory->EnumAdapters(0, &mManager->mDXGIAdapter))) {
        throw std::runtime_error("no DXGI adapter for the encoder thread.");
    }
    CreateD3D11Device(mManager->mDXGIAdapter, &mManager->mD3DDevice, &mManager->mD3DContext);
    if (mManager->mD3DDevice == nullptr || mManager->mD3DContext == nullptr) {
        throw std::runtime_error("no Direct3D 11 device for the encoder thread.");
    }
    IDXGIDevice1* dxgiDevice = nullptr;
    if (SUCCEEDED(mManager->mD3DDevice->QueryInterface(IID_PPV_ARGS(&dxgiDevice)))) {
        dxgiDevice->SetGPUThreadPriority(kGpuThreadPriority);
        dxgiDevice->SetMaximumFrameLatency(1);
        dxgiDevice->Release();
    }
    Initialize();
}

void VideoEncoderVCE::ThreadShutdown() {
    LogInfo("====================== VideoEncoderVCE shutdown multi thread. begin ==================");
    mTextureEncoder.Shutdown();
    ReleaseEncoder();
    // Component and context are already gone; the immediate context is released before its device.
    ReleaseAndClear(mManager->mD3DContext);
    ReleaseAndClear(mManager->mD3DDevice);
    ReleaseAndClear(mManager->mDXGIAdapter);
    ReleaseAndClear(mAdapterFactory);
    headPoseQueue.clear();
    LogInfo("====================== Successfully shutdown VideoEncoderVCE.==============");
}

void VideoEncoderVCE::PushEncodingData(int32_t frameNumber, const HeadPose* pose) {
    // frameNumber is sign-extended, so -1 is stored as 18446744073709551615; the map itself is
    // keyed by the int.
    const EncodingData encodingData{*pose, static_cast<uint64_t>(static_cast<int64_t>(frameNumber))};
    WaitForSingleObject(mHeadPoseMutex, INFINITE);
    // operator[] overwrites: a second push under the same number keeps only the latest pose.
    headPoseQueue[frameNumber] = encodingData;
    ReleaseMutex(mHeadPoseMutex);
}

void VideoEncoderVCE::DropEncodingData(int32_t frameNumber) { ForgetPose(frameNumber); }

void VideoEncoderVCE::ForgetPose(int32_t frameNumber) {
    WaitForSingleObject(mHeadPoseMutex, INFINITE);
    headPoseQueue.erase(frameNumber);
    ReleaseMutex(mHeadPoseMutex);
}

void VideoEncoderVCE::Receive(amf::AMFData* data) {
    amf_int64 frameIndex = 0;
    const bool indexed = data->GetProperty(FrameIndexProperty, &frameIndex) == AMF_OK;
    // Null when the output is not an AMF buffer; that case is handled below.
    amf::AMFBufferPtr buffer(data);
    uint8_t* packet = nullptr;
    int length = 0;
    if (buffer != nullptr) {
        packet = static_cast<uint8_t*>(buffer->GetNative());
        length = static_cast<int>(buffer->GetSize());
        StripLeadingAUD(&packet, &length);
    }
    WaitForSingleObject(mHeadPoseMutex, INFINITE);
    // Both sides key by the low 32 bits of the frame counter.
    const auto found = indexed ? headPoseQueue.find(static_cast<int32_t>(static_cast<uint32_t>(frameIndex)))
                               : headPoseQueue.end();
    // Without a matching pose the packet is not sent.
    if (found == headPoseQueue.end()) {
        LogInfo("headPoseQueue.empty().");
    } else {
        if (buffer != nullptr) {
            const HeadPose pose = found->second.mHeadPose;
            SdkServiceManager::GetInstance().PushToBuffer(packet, length, pose);
        } else {
            LogInfo("AMF output is not a buffer: its pose is dropped.");
        }
        // The pose is consumed whether or not a packet went out.
        headPoseQueue.erase(found);
    }
    ReleaseMutex(mHeadPoseMutex);
    SetEvent(mFrameEvent);
}

void ApplyFrameProperties(amf::AMFSurface* surface, bool insertIdr) {
    // Access-unit delimiters are switched off for every frame; StripLeadingAUD still handles a
    // packet that starts with one.
    surface->SetProperty(AMF_VIDEO_ENCODER_INSERT_AUD, false);
    if (insertIdr) {
        LogInfo("Inserting IDR frame for H.264.");
        surface->SetProperty(AMF_VIDEO_ENCODER_INSERT_SPS, true);
        surface->SetProperty(AMF_VIDEO_ENCODER_INSERT_PPS, true);
        surface->SetProperty(AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE, AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR);
    }
}

void StripLeadingAUD(uint8_t** packet, int* length) {
    const uint8_t* bytes = *packet;
    // A length above 10 keeps the reads within the packet; bytes 5 and 6 are not compared. E.g. a
    // matching 100-byte packet becomes 93 bytes, starting 7 bytes later.
    const bool delimiter = *length > 10 && bytes[0] == 0x00 && bytes[1] == 0x00 && bytes[2] == 0x00 &&
                           bytes[3] == 0x01 && bytes[4] == 0x46 && bytes[7] == 0x00 && bytes[8] == 0x00 &&
                           bytes[9] == 0x00 && bytes[10] == 0x01;
    if (delimiter) {
        *packet += 7;
        *length -= 7;
    }
}
