/*
 * Fixture helpers for link tests. WaitUntil polls a condition every 2 ms until a deadline, and
 * IdrPacket builds test video payloads. LinkFixture resets the send queue and link flags, then
 * starts the headset service before each test and keeps its port. After each test it stops the
 * link and expects the service loop to end. The log queries read the capture's lines in order.
 */
#include "LinkFixture.h"

#include <thread>

#include "CoreState.h"
#include "LoopbackSocket.h"
#include "SdkServiceManagerTestAccess.h"
#include "VeskXRCore.h"
#include "service/ServiceLoopGate.h"

namespace vesk::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The condition is checked once more before the deadline test, so a condition that already
        // holds returns true even when the timeout is zero.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::vector<uint8_t> IdrPacket(size_t size, uint8_t seed) {
    // Value-initialised, so bytes 0–2 stay zero and, with byte 3, form the 00 00 00 01 start code.
    std::vector<uint8_t> packet(size);
    packet[3] = 1;
    packet[4] = 0x65;
    // The cast wraps modulo 256: with seed 0, byte 300 holds 44.
    for (size_t i = 5; i < size; ++i) packet[i] = static_cast<uint8_t>(seed + i);
    return packet;
}

LinkFixture::LinkFixture() : mService(headset::HeadsetService::Options{"127.0.0.1", 0, 0}) {}

void LinkFixture::SetUp() {
    SdkServiceManagerTestAccess::Reset();
    isConnected = false;
    isDataReady = false;
    mPort = mService.Start();
}

void LinkFixture::TearDown() {
    // The flags are cleared only after the loop has ended, so the loop cannot set them again
    // behind the reset.
    Destroy();
    EXPECT_TRUE(WaitLoopEnded());
    isConnected = false;
    isDataReady = false;
}

void LinkFixture::Connect(int port) { VSK_ConnectClient("127.0.0.1", port); }

void LinkFixture::Destroy() {
    VSK_OnDestroy_PC();
    mCapture.Reinstall();
}

bool LinkFixture::WaitReady(std::chrono::milliseconds timeout) {
    return WaitUntil([] { return VSK_ClientIsReady(); }, timeout);
}

bool LinkFixture::WaitNotReady(std::chrono::milliseconds timeout) {
    return WaitUntil([] { return !VSK_ClientIsReady(); }, timeout);
}

bool LinkFixture::WaitLoopEnded(std::chrono::milliseconds timeout) {
    return WaitUntil([] { return !ServiceLoopGate::Running(); }, timeout);
}

std::vector<std::string> LinkFixture::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& line : mCapture.Lines()) {
        // rfind anchored at 0 tests for a prefix: it matches only at the start.
        if (line.rfind(prefix, 0) == 0) matching.push_back(line);
    }
    return matching;
}

std::vector<std::string> LinkFixture::LinkEvents() const {
    std::vector<std::string> events;
    for (const std::string& line : mCapture.Lines()) {
        if (line == "[info] VSK_ConnectClient wait for connect" || line == "[info] InitService ok" ||
            line.rfind("[error]", 0) == 0) {
            events.push_back(line);
        }
    }
    return events;
}

}  // namespace vesk::test
