// The whole preview in one process: a headset service of ours (unless an outside one is named),
// the Unity host with the plug-in and the core streaming the test scene to it, and what watches
// them: the stream checker, the core's log and the hand-over count.
#pragma once

#include "RunOptions.h"

namespace preview {

// Runs the preview as the options say, printing progress and the summary to standard output.
// Returns the exit code: 0 when every check holds, 1 otherwise.
int RunPreviewJob(const RunOptions& options);

}  // namespace preview
