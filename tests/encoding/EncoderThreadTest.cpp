// The encoder base and the encoder thread, driven by hand as the front drives them.
#include <gtest/gtest.h>

#include <VskD3D11Test.h>
#include <VskWin32Test.h>
#include <process.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EncodingTestSupport.h"
#include "FakeEncoder.h"
#include "LogCapture.h"
#include "encoding/EncoderDevice.h"
#include "encoding/VideoEncoderManager.h"

namespace {

using Microsoft::WRL::ComPtr;
using vesk::test::FakeEncoder;
using vesk::test::WaitUntil;

constexpr DWORD kJoinTimeoutMs = 20000;

class EncoderThreadTest : public ::testing::Test {
protected:
    void SetUp() override { VskD3D11_ClearInjectedFailures(); }
    void TearDown() override { VskD3D11_ClearInjectedFailures(); }

    HANDLE Start() {
        const uintptr_t thread = _beginthreadex(nullptr, 0, EncoderThreadProc, &encoder, 0, nullptr);
        EXPECT_NE(thread, 0u);
        return reinterpret_cast<HANDLE>(thread);
    }

    // The thread must end by itself, with result 1.
    void ExpectEnds(HANDLE thread) {
        ASSERT_EQ(WaitForSingleObject(thread, kJoinTimeoutMs), WAIT_OBJECT_0);
        DWORD result = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &result));
        EXPECT_EQ(result, 1u);
        CloseHandle(thread);
    }

    // As the front hands a state over: under the encoding mutex.
    void Request(EncoderState state) {
        ASSERT_TRUE(Lock());
        encoder.ForceState(state);
        encoder.Unlock();
    }

    // The front's Lock and WaitFrameEvent, but bounded: an encoder thread that never gives the
    // mutex or the turn back fails the test instead of hanging it.
    bool Lock() {
        const DWORD result = WaitForSingleObject(encoder.EncodingMutex(), kJoinTimeoutMs);
        EXPECT_EQ(result, WAIT_OBJECT_0) << "the encoder thread never unlocks the encoding mutex";
        return result == WAIT_OBJECT_0;
    }
    bool WaitFrameEvent() {
        const DWORD result = WaitForSingleObject(encoder.FrameEvent(), kJoinTimeoutMs);
        EXPECT_EQ(result, WAIT_OBJECT_0) << "the encoder thread never gives the next frame its turn";
        return result == WAIT_OBJECT_0;
    }

    VideoEncoderManager owner;  // settings and frame counter for the encoder
    FakeEncoder encoder{&owner, "VideoEncoderNV"};
    vesk::test::LogCapture log;
};

TEST_F(EncoderThreadTest, RequestsBeforeInitialisationNeitherEncodeNorShutDown) {
    // Stop asked before the thread ever ran.
    encoder.ForceState(StopRequested);
    ExpectEnds(Start());
    EXPECT_EQ(encoder.GetState(), Idle);

    // A frame offered before initialisation, then the stop.
    ASSERT_TRUE(Lock());
    encoder.ForceState(FrameReady);
    const HANDLE thread = Start();
    encoder.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it poll FrameReady a while
    Request(StopRequested);
    ExpectEnds(thread);

    EXPECT_TRUE(encoder.Calls().empty());
    EXPECT_EQ(encoder.GetState(), Idle);
}

TEST_F(EncoderThreadTest, AFrameThatFailsIsDroppedWithItsPoseAndTheThreadGoesOn) {
    const UINT liveBefore = VskD3D11_GetLiveObjectCount(nullptr);
    encoder.ForceState(InitRequested);
    const HANDLE thread = Start();
    ASSERT_TRUE(WaitUntil([&] { return encoder.GetState() == Running; }));
    EXPECT_GT(VskD3D11_GetLiveObjectCount("Device"), 0u);  // the thread's own device

    // Frame 5 fails before it is submitted, frame 6 after (the frame counter has moved on by
    // then): each drops the pose it was handed over with.
    for (int frame = 5; frame < 7; ++frame) {
        ASSERT_TRUE(WaitFrameEvent());  // the turn given by initialisation, then by the frame before
        ASSERT_TRUE(Lock());
        const HeadPose pose = vesk::test::FramePose(frame);
        encoder.PushEncodingData(frame, &pose);
        encoder.ForceHandedOverFrame(frame);
        *owner.GetFrameCounter() = static_cast<uint64_t>(frame);
        (frame == 5 ? encoder.failEncode : encoder.failAfterSubmit) = 1;
        encoder.ForceState(FrameReady);
        encoder.Unlock();
    }
    ASSERT_TRUE(WaitFrameEvent());  // signalled although the frame failed
    EXPECT_EQ(encoder.GetState(), Running);
    EXPECT_EQ(encoder.CountCalls("ThreadEncodeFrame"), 2u);
    EXPECT_EQ(encoder.CountCalls("DropEncodingData 5"), 1u);
    EXPECT_EQ(encoder.CountCalls("DropEncodingData 6"), 1u);
    EXPECT_EQ(encoder.PosesWaiting(), 0u);
    EXPECT_EQ(log.Count("[info] ====== ThreadEncodeFrame is failed: no input surface  ======"), 1u);
    EXPECT_EQ(log.Count("[info] ====== ThreadEncodeFrame is failed: no output  ======"), 1u);

    Request(StopRequested);
    ExpectEnds(thread);
    EXPECT_EQ(encoder.CountCalls("ThreadShutdown"), 1u);
    EXPECT_EQ(encoder.GetState(), Idle);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), liveBefore);
    EXPECT_EQ(owner.mD3DDevice, nullptr);
}

TEST_F(EncoderThreadTest, AnEncoderThatKeepsNoPosesNeedNotDropAny) {
    const HeadPose pose = vesk::test::FramePose(3);
    encoder.PushEncodingData(3, &pose);
    encoder.VideoEncoderBase::DropEncodingData(3);
    EXPECT_EQ(encoder.PosesWaiting(), 1u);
}

TEST_F(EncoderThreadTest, AFailedInitialisationReleasesWhatWasMadeAndEndsTheThread) {
    const UINT liveBefore = VskD3D11_GetLiveObjectCount(nullptr);
    encoder.failThreadInitialize = 1;
    encoder.ForceState(InitRequested);
    ExpectEnds(Start());
    EXPECT_EQ(encoder.GetState(), Idle);
    EXPECT_EQ(encoder.Calls(), (std::vector<std::string>{"ThreadInitialize", "ThreadShutdown"}));
    EXPECT_EQ(log.Count("[info] ====== ThreadInitialize is failed: no encoder session  ======"), 1u);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), liveBefore);
    // The turn is given back, so a later start can hand over its first frame.
    EXPECT_TRUE(WaitFrameEvent());
}

TEST_F(EncoderThreadTest, EveryEncoderObjectLocksTheOneNamedMutex) {
    FakeEncoder second(&owner, "VideoEncoderVCE");
    encoder.Lock();
    DWORD whileHeld = 0;
    std::thread([&] { whileHeld = WaitForSingleObject(second.EncodingMutex(), 0); }).join();
    encoder.Unlock();
    DWORD afterRelease = 0;
    std::thread([&] {
        afterRelease = WaitForSingleObject(second.EncodingMutex(), 0);
        ReleaseMutex(second.EncodingMutex());
    }).join();
    EXPECT_EQ(whileHeld, WAIT_TIMEOUT);
    EXPECT_EQ(afterRelease, WAIT_OBJECT_0);
}

TEST_F(EncoderThreadTest, AnEncoderObjectClosesTheHandlesItOpened) {
    const DWORD before = VskWin32_GetOpenHandleCount();
    {
        FakeEncoder another(&owner, "VideoEncoderNV");
        EXPECT_EQ(VskWin32_GetOpenHandleCount(), before + 2);  // mutex and frame event
    }
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), before);
}

TEST(CreateD3D11Device, MakesAProtectedDeviceOnTheAdapterOrReportsFailure) {
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(1, &adapter), S_OK);

    struct Case {
        const char* name;
        IDXGIAdapter* adapter;
        UINT failures;  // of D3D11CreateDevice: the debug attempt, then the plain one
        bool made;
    };
    const Case cases[] = {
        // This machine has no debug layer, so success already means the second attempt ran.
        {"adapter 1", adapter.Get(), 0, true},
        {"no device at all", adapter.Get(), 2, false},
        {"no adapter", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VskD3D11_InjectFailure("D3D11CreateDevice", E_FAIL, 0, c.failures);
        ID3D11Device* device = nullptr;
        ID3D11DeviceContext* context = nullptr;
        EXPECT_EQ(CreateD3D11Device(c.adapter, &device, &context), c.made);
        VskD3D11_ClearInjectedFailures();
        EXPECT_EQ(device != nullptr, c.made);
        if (device == nullptr) {
            continue;
        }
        EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
        ComPtr<ID3D11Multithread> multithread;
        ASSERT_EQ(context->QueryInterface(IID_PPV_ARGS(&multithread)), S_OK);
        EXPECT_TRUE(multithread->GetMultithreadProtected());
        ComPtr<IDXGIDevice> dxgi;
        ComPtr<IDXGIAdapter> deviceAdapter;
        ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(&dxgi)), S_OK);
        ASSERT_EQ(dxgi->GetAdapter(&deviceAdapter), S_OK);
        DXGI_ADAPTER_DESC desc{};
        deviceAdapter->GetDesc(&desc);
        EXPECT_EQ(desc.AdapterLuid.LowPart, 0x1001u);
        context->Release();
        device->Release();
    }
}

// Thread mode keeps one frame in flight even when the event is also set by others (an AMF
// output thread sets it after each packet): the front's wait lets the next frame in only once
// the encoder thread has taken the last one, and leaves the event reset.
TEST_F(EncoderThreadTest, TheFrameWaitLetsTheNextFrameInOnlyOnceTheLastOneIsTaken) {
    encoder.ForceState(FrameReady);
    SetEvent(encoder.FrameEvent());  // a packet of an earlier frame came out
    std::atomic<bool> returned{false};
    std::thread front([&] {
        encoder.WaitFrameEvent();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);

    // The encoder thread takes the frame, as EncoderThreadProc does.
    encoder.ForceState(Running);
    SetEvent(encoder.FrameEvent());
    front.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(WaitForSingleObject(encoder.FrameEvent(), 0), WAIT_TIMEOUT);
}

}  // namespace
