// The command line of vesk_preview.
#pragma once

#include <string>

#include "PreviewSettings.h"

namespace preview {

extern const char* const kUsage;

struct RunOptions {
    double seconds = 10;
    unity_host::PreviewSettings preview;  // address and port only with an outside service
    bool outsideService = false;          // --address or --port given: no service of our own
    std::string output = "preview_output";
    bool nvenc = false;       // hide the AMF runtime, as on a machine without it
    double restartEvery = 0;  // soak: seconds between restarts of our service, 0 for none
    double serviceDownSeconds = 0.5;
    double recoveryLimit = 2.5;  // soak: longest a restart may take to recover
    bool help = false;
};

// Throws std::invalid_argument naming the option and the values it takes.
RunOptions ParseRunOptions(int argc, const char* const* argv);

}  // namespace preview
