// Unity's graphics thread: runs posted work in order on its own thread, or inline when single-threaded.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace unity_host {

class GraphicsThread {
public:
    explicit GraphicsThread(bool threaded);
    ~GraphicsThread();

    GraphicsThread(const GraphicsThread&) = delete;
    GraphicsThread& operator=(const GraphicsThread&) = delete;

    void Post(std::function<void()> task);
    // Returns once everything posted so far has run.
    void Drain();

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::function<void()>> m_Tasks;
    bool m_Busy = false;
    bool m_Quit = false;
    std::thread m_Thread;
};

}  // namespace unity_host
