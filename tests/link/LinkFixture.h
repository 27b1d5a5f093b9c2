// Runs the core's service link against the headset service fixture on loopback, with the log captured.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "HeadsetService.h"
#include "LogCapture.h"
#include "LoopbackSocket.h"
#include "VeskSdkService_types.h"

namespace vesk::test {

using namespace std::chrono_literals;
namespace idl = VeskSdkService::Interface;

// Polls `done` until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// An Annex-B IDR packet of `size` bytes (at least 5); the bytes after the NAL header count up from `seed`.
std::vector<uint8_t> IdrPacket(size_t size, uint8_t seed = 0);

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture();
    void SetUp() override;     // an empty send queue, no link flags set
    void TearDown() override;  // stops the link and waits for its loop to end

    void Connect(int port);
    // VSK_OnDestroy_PC, then the capture is the default logger again.
    void Destroy();
    bool WaitReady(std::chrono::milliseconds timeout = 20s);
    bool WaitNotReady(std::chrono::milliseconds timeout = 20s);
    bool WaitLoopEnded(std::chrono::milliseconds timeout = 20s);
    // Lines that begin with `prefix`, oldest first.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    // The capture's lines that are about the link's connection: connect attempts and errors.
    std::vector<std::string> LinkEvents() const;

    LogCapture mCapture;
    headset::HeadsetService mService;
    int mPort = 0;
};

}  // namespace vesk::test
