// The core's one object for the link to the headset's VeskSdkService.
#pragma once

#include <cstdint>
#include <string>

#include "VeskTypes.h"
#include "runtime/Singleton.h"

class SdkServiceManager : public Singleton<SdkServiceManager> {
public:
    // Address and port for the next connection attempt.
    void SetConfig(std::string ip, int32_t port);

    // Drops every frame still waiting to be sent.
    void ClearBuffer();

    void StopService();

    // Queues one encoded packet with the head pose it was rendered for.
    void PushToBuffer(const uint8_t* data, int32_t length, HeadPose pose);

private:
    friend class Singleton<SdkServiceManager>;
    SdkServiceManager() = default;

    std::string mIp = "127.0.0.1";
    int32_t mPort = 45999;
};
