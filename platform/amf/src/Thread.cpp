// AMF's thread base class and time helpers on the Win32 layer.
#include "amf/common/Thread.h"

#include <windows.h>

namespace amf {

amf_pts AMF_STD_CALL amf_high_precision_clock() {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart == AMF_SECOND) {
        return counter.QuadPart;
    }
    // Split to keep the product within 64 bits.
    const amf_int64 seconds = counter.QuadPart / frequency.QuadPart;
    const amf_int64 rest = counter.QuadPart % frequency.QuadPart;
    return seconds * AMF_SECOND + rest * AMF_SECOND / frequency.QuadPart;
}

// Linux timers already have a fine resolution: there is nothing to raise or restore.
void AMF_STD_CALL amf_increase_timer_precision() {}
void AMF_STD_CALL amf_restore_timer_precision() {}

void AMF_STD_CALL amf_sleep(amf_ulong milliseconds) { Sleep(milliseconds); }

AMFThread::~AMFThread() {
    RequestStop();
    WaitForStop();
}

bool AMFThread::Start() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Thread.joinable()) {
        return false;
    }
    m_StopRequested = false;
    m_Running = true;
    m_Thread = std::thread([this] {
        Run();
        m_Running = false;
    });
    return true;
}

bool AMFThread::RequestStop() {
    m_StopRequested = true;
    return true;
}

bool AMFThread::WaitForStop() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    return true;
}

bool AMFThread::StopRequested() { return m_StopRequested; }

bool AMFThread::IsRunning() { return m_Running; }

}  // namespace amf
