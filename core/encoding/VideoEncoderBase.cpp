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

void VideoEncoderBase::WaitFrameEvent() { WaitForSingleObject(mFrameEvent, INFINITE); }

void VideoEncoderBase::SetFrameEvent() { SetEvent(mFrameEvent); }
