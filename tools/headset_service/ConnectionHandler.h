// The headset service's handler for one connection: answers polls from the script and records frames.
#pragma once

#include <memory>
#include <optional>

#include "ReplyScript.h"
#include "TrafficRecorder.h"
#include "VeskSdkService.h"

namespace vesk::headset {

class ConnectionHandler : public VeskSdkService::Interface::VeskSdkServiceIf {
public:
    ConnectionHandler(uint64_t connection, std::shared_ptr<ReplyScript> script,
                      std::shared_ptr<TrafficRecorder> recorder);

    void GetControllerData(VeskSdkService::Interface::iCDataGroup& result) override;
    void GetHeadPose(VeskSdkService::Interface::iHeadPose& result) override;
    void GetEyeData(VeskSdkService::Interface::iEyeData& result) override;
    void SendVideoFrame(const VeskSdkService::Interface::iVideoFrame& data) override;

    // A fault that the reply just made has to suffer on its way out (cut short or replaced).
    std::optional<Fault> TakeWireFault();

private:
    // Counts the call, waits the scripted delay, and throws for an exception fault.
    void BeginReply(Call call);

    const uint64_t mConnection;
    std::shared_ptr<ReplyScript> mScript;
    std::shared_ptr<TrafficRecorder> mRecorder;
    std::optional<Fault> mWireFault;  // only this connection's thread touches it
};

}  // namespace vesk::headset
