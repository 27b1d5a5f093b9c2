#include "service/SdkServiceManager.h"

#include <utility>

#include "runtime/Logging.h"

void SdkServiceManager::SetConfig(std::string ip, int32_t port) {
    mIp = std::move(ip);
    mPort = port;
    LogInfo("SetConfig ip:{0} port:{1}", mIp, mPort);
}

void SdkServiceManager::ClearBuffer() {}

void SdkServiceManager::StopService() {}

void SdkServiceManager::PushToBuffer(const uint8_t*, int32_t, HeadPose) {}
