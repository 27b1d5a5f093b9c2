// The encoder thread of thread mode: it polls the encoder's state and acts on what the front asked.
#include <windows.h>

#include <cstdint>

#include "encoding/GuardedCall.h"
#include "encoding/VideoEncoderBase.h"

namespace {
constexpr unsigned kThreadResult = 1;
}

unsigned __stdcall EncoderThreadProc(void* argument) {
    VideoEncoderBase* encoder = static_cast<VideoEncoderBase*>(argument);
    bool initialised = false;
    for (;;) {
        encoder->Lock();
        const EncoderState state = encoder->GetState();
        if (state == FrameReady && initialised) {
            if (!RunGuarded("ThreadEncodeFrame", [encoder] { encoder->ThreadEncodeFrame(); })) {
                // The frame is lost; its pose must not go out with a later packet.
                const int32_t frameNumber = encoder->mHandedOverFrame;
                RunGuarded("DropEncodingData", [encoder, frameNumber] { encoder->DropEncodingData(frameNumber); });
            }
            encoder->SetState(Running);
            encoder->SetFrameEvent();
        } else if (state == InitRequested && !initialised) {
            if (RunGuarded("ThreadInitialize", [encoder] { encoder->ThreadInitialize(); })) {
                initialised = true;
                encoder->SetState(Running);
                // The first frame may come as soon as the encoder runs.
                encoder->SetFrameEvent();
            } else {
                // Not started: release what was made, and end as after a stop.
                RunGuarded("ThreadShutdown", [encoder] { encoder->ThreadShutdown(); });
                encoder->SetState(Idle);
                encoder->SetFrameEvent();
                encoder->Unlock();
                return kThreadResult;
            }
        } else if (state == StopRequested) {
            if (initialised) {
                RunGuarded("ThreadShutdown", [encoder] { encoder->ThreadShutdown(); });
            }
            encoder->SetState(Idle);
            encoder->Unlock();
            return kThreadResult;
        }
        encoder->Unlock();
        // Gives the front its turn at the mutex between passes.
        Sleep(0);
    }
}
