/*
 * Each pass of the loop connects if needed, polls controllers, head pose and eye data into the
 * shared records, then sends at most one queued frame and pauses for 1 ms. A failed poll or send
 * calls MarkLinkBroken. That clears isConnected, so the next pass reconnects, and it restarts the
 * stream, so encoder output is dropped until a key frame arrives. isWorking is tested between
 * remote calls, so a stop ends a pass early and quiets its error logs.
 */
#include "service/ServiceLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "runtime/Logging.h"
#include "service/SdkServiceManager.h"
#include "service/ServiceLoopGate.h"

using VeskSdkService::Interface::iCDataGroup;
using VeskSdkService::Interface::iControllerData;
using VeskSdkService::Interface::iEyeData;
using VeskSdkService::Interface::iHeadPose;
using VeskSdkService::Interface::iQuaternion;
using VeskSdkService::Interface::iVector2;
using VeskSdkService::Interface::iVector3;
using VeskSdkService::Interface::iVideoFrame;

namespace {

constexpr std::chrono::milliseconds kConnectPause{1000};
// ConnectPause sleeps in slices of at most 10 ms, so a cleared isWorking ends the pause within
// about 10 ms.
constexpr std::chrono::milliseconds kStopCheckInterval{10};
constexpr std::chrono::milliseconds kPassPause{1};
// Bound on each controller position coordinate: -99.9 passes Plausible, while 150 or infinity
// fails.
constexpr double kMaxControllerDistance = 100.0;

VskVector2 ToFloats(const iVector2& v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

VskVector3 ToFloats(const iVector3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

VskQuaternion ToFloats(const iQuaternion& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

bool Plausible(double coordinate) {
    return !std::isnan(coordinate) && std::fabs(coordinate) <= kMaxControllerDistance;
}

// Doubles are narrowed to float, and the position is kept here too.
HeadPose ToHeadPose(const iHeadPose& source) {
    HeadPose pose{};
    pose.rotation = ToFloats(source.rotation);
    pose.position = ToFloats(source.position);
    pose.poseTimeStampNs = source.poseTimeStampNs;
    pose.poseFetchTimeNs = source.poseFetchTimeNs;
    pose.expectedDisplayTimeNs = source.expectedDisplayTimeNs;
    return pose;
}

EyeData ToEyeData(const iEyeData& source) {
    return {static_cast<float>(source.near_), static_cast<float>(source.far_),    static_cast<float>(source.left_),
            static_cast<float>(source.right_), static_cast<float>(source.bottom_), static_cast<float>(source.top_),
            static_cast<float>(source.ipd_)};
}

// The next pass connects again, and the stream starts afresh at a key frame.
void MarkLinkBroken() {
    isConnected = false;
    isDataReady = false;
    SdkServiceManager::GetInstance().RestartStream();
}

// Paces connection attempts; a stop cuts it short, so exit and unload need not wait it out.
void ConnectPause() {
    const auto end = std::chrono::steady_clock::now() + kConnectPause;
    // Each slice is the shorter of 10 ms and the time left: with 3 ms left it sleeps 3 ms, so the
    // pause does not overshoot its end.
    for (auto now = std::chrono::steady_clock::now(); now < end && isWorking; now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStopCheckInterval, end - now));
    }
}

void ConnectIfNeeded() {
    // Because the body sets isConnected, each call makes at most one attempt. A stop during the
    // pause still marks the link connected, and the isWorking tests after it skip the poll.
    while (!isConnected && isWorking) {
        LogInfo("VSK_ConnectClient wait for connect");
        SdkServiceManager::GetInstance().InitService();
        ConnectPause();
        // Whatever the attempt gave: a failed connect shows as the failure of the next poll.
        isConnected = true;
    }
}

}  // namespace

void RunServiceLoop() {
    try {
        // Ends the loop once isWorking is clear; the gate records that in the same locked step.
        while (ServiceLoopGate::KeepRunning()) {
            ConnectIfNeeded();
            GetRemoteData();
            SendRemoteFrame();
            std::this_thread::sleep_for(kPassPause);
        }
    } catch (...) {
        // Ends the task; a later VSK_ConnectClient after VSK_OnDestroy_PC may start a new loop.
        ServiceLoopGate::Abandon();
        throw;
    }
}

void CopyControllerData(const iControllerData& source, SharedRecord<ControllerData>& target) {
    if (!Plausible(source.position.x) || !Plausible(source.position.y) || !Plausible(source.position.z)) {
        return;
    }
    // Built only after every coordinate passed, so a rejected sample stores nothing.
    ControllerData data{};
    data.isConnect = source.isConnect;
    data.button = source.button;
    data.buttonTouch = source.buttonTouch;
    data.batteryLevel = source.batteryLevel;
    data.triggerForce = source.triggerForce;
    data.gripForce = source.gripForce;
    data.isShow = source.isShow;
    data.joyStickPos = ToFloats(source.joyStickPos);
    data.position = ToFloats(source.position);
    data.rotation = ToFloats(source.rotation);
    data.velocity = ToFloats(source.velocity);
    data.acceleration = ToFloats(source.acceleration);
    data.angVelocity = ToFloats(source.angVelocity);
    data.angAcceleration = ToFloats(source.angAcceleration);
    target.Store(data);
}

void GetRemoteData() {
    if (!isWorking) {
        return;
    }
    try {
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        iCDataGroup controllers;
        // GetClient runs a connection attempt first when there is no client; each of the three
        // calls fetches the client again.
        manager.GetClient()->GetControllerData(controllers);
        CopyControllerData(controllers.left, controllerData[0]);
        CopyControllerData(controllers.right, controllerData[1]);
        // A stop between remote calls skips the rest, leaving isDataReady untouched.
        if (!isWorking) {
            return;
        }

        iHeadPose pose;
        manager.GetClient()->GetHeadPose(pose);
        headPose.Store(ToHeadPose(pose));
        if (!isWorking) {
            return;
        }

        iEyeData eye;
        manager.GetClient()->GetEyeData(eye);
        eyeData.Store(ToEyeData(eye));
        // Set only once all three records were stored and no stop came meanwhile.
        if (isWorking) {
            isDataReady = true;
        }
    } catch (const std::exception& e) {
        // The error is logged only while working, but the link is marked broken either way.
        if (isWorking) {
            LogError("GetRemoteData Error!{0}", e.what());
        }
        MarkLinkBroken();
    }
}

void SendRemoteFrame() {
    if (!isWorking) {
        return;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        // PopFrame never waits. PushToBuffer never queues an empty packet, so an empty buffer here
        // means nothing is waiting.
        const iVideoFrame frame = manager.PopFrame();
        if (frame.buffer.empty()) {
            return;
        }
        manager.GetClient()->SendVideoFrame(frame);
        // The time covers both the pop and the send, in seconds.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        LogInfo("SendVideoFrame Ok frameIndex:{0} poseTimeStampNs:{1} time:{2}", frame.frameIndex,
                frame.headPos.poseTimeStampNs, seconds);
    } catch (const std::exception& e) {
        if (isWorking) {
            LogError("SendVideoFrame Error!{0}", e.what());
        }
        // A send that failed part-way leaves the stream inside a message; the frame is lost.
        MarkLinkBroken();
    }
}
