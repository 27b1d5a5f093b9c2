// AMF's thread base class and its time helpers: the high-precision clock, the timer precision and sleep.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "amf/core/Platform.h"

namespace amf {

// A monotonic clock in amf_pts units (100 ns).
amf_pts AMF_STD_CALL amf_high_precision_clock();
// Asks the system for its finest timer resolution, so that short sleeps are short.
void AMF_STD_CALL amf_increase_timer_precision();
void AMF_STD_CALL amf_restore_timer_precision();
void AMF_STD_CALL amf_sleep(amf_ulong milliseconds);

// Runs Run on a thread of its own from Start until Run returns. Run should end soon after
// StopRequested turns true. The destructor asks a running thread to stop and waits for it, so a
// derived class whose Run uses its own members must stop the thread in its own destructor.
class AMFThread {
public:
    AMFThread() = default;
    virtual ~AMFThread();
    AMFThread(const AMFThread&) = delete;
    AMFThread& operator=(const AMFThread&) = delete;

    // False when the thread runs already.
    virtual bool Start();
    virtual bool RequestStop();
    // Waits until Run has returned; true at once when the thread never started.
    virtual bool WaitForStop();
    virtual bool StopRequested();
    virtual bool IsRunning();

protected:
    virtual void Run() = 0;

private:
    std::mutex m_Mutex;
    std::thread m_Thread;
    std::atomic<bool> m_StopRequested{false};
    std::atomic<bool> m_Running{false};
};

}  // namespace amf
