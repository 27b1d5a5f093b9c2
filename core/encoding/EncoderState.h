// The states an encoder goes through between the front and its encoder thread.
#pragma once

#include <cstdint>

enum EncoderState : int32_t {
    Idle = 0,           // not started, or stopped
    InitRequested = 1,  // thread mode: the encoder thread is to initialise the encoder
    FrameReady = 2,     // thread mode: a composed frame waits for the encoder thread
    StopRequested = 3,  // thread mode: the encoder thread is to shut the encoder down and end
    Running = 4,        // initialised and ready for a frame
};
