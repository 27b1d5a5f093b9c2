// The pool task that keeps the link to VeskSdkService: connect, poll, send.
#pragma once

#include "CoreState.h"
#include "VeskSdkService_types.h"

// Runs while isWorking is set; VSK_ConnectClient queues it through ServiceLoopGate.
void RunServiceLoop();

// One poll of controllers, head pose and eye data into the shared records; a failure marks
// the link for a new connection.
void GetRemoteData();

// Stores the controller unless its position is implausible (NaN or beyond 100 on any axis):
// then the previous record stays whole.
void CopyControllerData(const VeskSdkService::Interface::iControllerData& source, SharedRecord<ControllerData>& target);

// Sends the oldest queued frame, if any; a failure marks the link for a new connection.
void SendRemoteFrame();
