// Filled IDL structs with distinct values in every field, shared by the service tests.
#pragma once

#include "VeskSdkService_types.h"

namespace vesk::test {

VeskSdkService::Interface::iHeadPose SampleHeadPose(double seed = 1.0);
VeskSdkService::Interface::iControllerData SampleController(double seed = 1.0);
VeskSdkService::Interface::iCDataGroup SampleControllers();
VeskSdkService::Interface::iEyeData SampleEyeData();
VeskSdkService::Interface::iVideoFrame SampleFrame(int64_t index, std::string bytes);

}  // namespace vesk::test
