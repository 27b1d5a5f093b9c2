#include "encoding/VideoEncoderBase.h"

namespace {
constexpr const wchar_t* kEncodingMutexName = L"vesk encoding mutex";
}

VideoEncoderBase::VideoEncoderBase(VideoEncoderManager* manager)
    : mEncodingMutex(CreateMutexW(nullptr, FALSE, kEncodingMutexName)),
      mFrameEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr)),
      mManager(manager) {}

VideoEncoderBase::~VideoEncoderBase() {
    if (mFrameEvent != nullptr) {
        CloseHandle(mFrameEvent);
    }
    if (mEncodingMutex != nullptr) {
        CloseHandle(mEncodingMutex);
    }
}

std::string VideoEncoderBase::GetName() { return "Base"; }

void VideoEncoderBase::DropEncodingData(int32_t) {}

void VideoEncoderBase::Lock() { WaitForSingleObject(mEncodingMutex, INFINITE); }

void VideoEncoderBase::Unlock() { ReleaseMutex(mEncodingMutex); }

void VideoEncoderBase::WaitFrameEvent() {
    // The event is also set for work that does not free the encoder thread (an AMF output
    // thread sets it after every packet), so a wake-up counts only once the frame handed over
    // last has been taken; the encoder thread sets the event again after it leaves FrameReady.
    for (;;) {
        WaitForSingleObject(mFrameEvent, INFINITE);
        ResetEvent(mFrameEvent);
        if (mState.load() != FrameReady) {
            return;
        }
    }
}

void VideoEncoderBase::SetFrameEvent() { SetEvent(mFrameEvent); }
