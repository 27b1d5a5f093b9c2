// The exported interface of VeskXRCore: thin calls into the core's services.
#include "VeskXRCore.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "CoreState.h"
#include "encoding/VideoEncoderManager.h"
#include "runtime/DebugBridge.h"
#include "runtime/Logging.h"
#include "runtime/ThreadManager.h"
#include "service/SdkServiceManager.h"
#include "service/ServiceLoop.h"
#include "service/ServiceLoopGate.h"

namespace {
constexpr int32_t kWorkerThreads = 3;
constexpr std::chrono::milliseconds kStopWait{50};
}  // namespace

void VSK_Start_PC() {
    SetupFileLogger();
    LogInfo("VSK_Start_PC");
    // A failed pool start is only logged; VSK_ConnectClient calls Init again before queuing the
    // loop.
    try {
        ThreadManager::GetInstance().Init(kWorkerThreads);
    } catch (const std::exception&) {
        LogError("ThreadManager Init Error!");
    }
}

void VSK_OnDestroy_PC() {
    LogInfo("VSK_OnDestroy_PC");
    // Cleared first so a later VSK_ConnectClient can queue a new loop.
    isWorking = false;
    SdkServiceManager::GetInstance().StopService();
    std::this_thread::sleep_for(kStopWait);
    LogInfo("VSK_OnDestroy_PC OK");
    FlushPendingLogs();
    DropAllLoggers();
    RegisterDebugCallback_Core(nullptr);
}

void VSK_Update_PC(float) {
    ThreadManager::GetInstance().Update();
    FlushPendingLogs();
}

void VSK_ConnectClient(const char* ip, int32_t port) {
    // Held until the loop is queued: a racing connect, or the loop deciding to end, waits here.
    std::unique_lock<std::mutex> gate = ServiceLoopGate::Lock();
    // A wanted loop makes the call a no-op, so repeated connects never queue a second loop.
    if (isWorking) {
        LogInfo("VSK_ConnectClient isWorking:{0}", isWorking.load());
        return;
    }
    // Cleared so VSK_ClientIsReady answers false until a complete poll succeeds on the new
    // address.
    isDataReady = false;
    // ip must be a non-null C string; it is copied here.
    std::string address(ip);
    LogInfo("VSK_ConnectClient ip:{0},port:{1}", address, port);
    SdkServiceManager& manager = SdkServiceManager::GetInstance();
    manager.ClearBuffer();
    manager.SetConfig(address, port);
    controllerData[0].Store(ControllerData{});
    controllerData[1].Store(ControllerData{});
    ThreadManager& threads = ThreadManager::GetInstance();
    try {
        threads.Init(kWorkerThreads);
    } catch (const std::exception&) {
        // Without a pool AddTask reports it and no service loop starts.
    }
    // Set under the gate, so the next connect to take it sees it and returns.
    isWorking = true;
    ServiceLoopGate::StartLoop(gate, [&threads] { return threads.AddTask(RunServiceLoop); });
}

// All three flags must hold: a connected loop before its first complete poll still reports false.
bool VSK_ClientIsReady() { return isDataReady && isWorking && isConnected; }

// pose must be non-null; the whole record is copied under its lock.
void VSK_GetPredictedHeadPose(HeadPose* pose) { *pose = headPose.Load(); }

void VSK_GetControllerData(ControllerData* left, ControllerData* right) {
    *left = controllerData[0].Load();
    *right = controllerData[1].Load();
}

void VSK_GetEyeData(EyeData* eye) { *eye = eyeData.Load(); }

void VSK_PushToBuffer(const uint8_t* data, int32_t length) {
    SdkServiceManager::GetInstance().PushToBuffer(data, length, HeadPose{});
}

void VSK_StartEncode(const EncodingParams* params) {
    gVideoEncoderManager.StartEncode(params);
    LogInfo("====================  StartEncode !  ===================");
}

// pose arrives by value and is passed by address, so the pointer is valid only during this call.
void VSK_EncodeFrame(HeadPose pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2, std::ostream* dumpStream) {
    gVideoEncoderManager.EncodeFrame(&pose, texture1, texture2, dumpStream);
}

void VSK_ShutdownEncode() { gVideoEncoderManager.ShutdownEncode(); }

void RegisterDebugCallback_Core(DebugCallback callback) { debugCallback = callback; }
