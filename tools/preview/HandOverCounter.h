// Counts the frames the plug-in hands to the core: this program stands between the two at
// VSK_EncodeFrame, as a profiler's shim would, and passes every call on unchanged.
#pragma once

#include <cstdint>

namespace preview {

// Finds the core's own VSK_EncodeFrame among the loaded libraries; call after the plug-in is
// loaded (and with it the core) and before its first frame. False when the core is not loaded.
bool AttachHandOverCounter();
// Before the plug-in is unloaded: later calls (there should be none) are counted and dropped.
void DetachHandOverCounter();
uint64_t FramesHandedOver();

}  // namespace preview
