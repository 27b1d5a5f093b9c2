/*
 * Names each Call and sums the three poll counters; SendVideoFrame calls are left out of Polls.
 */
#include "ServiceRecords.h"

namespace vesk::headset {

const char* CallName(Call call) {
    switch (call) {
        case Call::GetControllerData: return "GetControllerData";
        case Call::GetHeadPose: return "GetHeadPose";
        case Call::GetEyeData: return "GetEyeData";
        case Call::SendVideoFrame: return "SendVideoFrame";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

uint64_t ServiceStats::Polls() const {
    return Calls(Call::GetControllerData) + Calls(Call::GetHeadPose) + Calls(Call::GetEyeData);
}

}  // namespace vesk::headset
