// The command line of vesk_headset_service.
#pragma once

#include <string>

namespace vesk::headset {

extern const char* const kUsage;

struct CommandLine {
    std::string address = "127.0.0.1";
    int port = 45999;
    std::string record;       // raw H.264 file of the frames received; empty: none
    bool frameLines = false;  // one line for every frame received
    bool help = false;
};

// Throws std::invalid_argument naming what is wrong.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace vesk::headset
