/*
 * Runs posted tasks first in, first out on one worker thread, or at once on the caller's thread
 * when built unthreaded. One mutex guards the queue, m_Busy and m_Quit. One condition variable
 * wakes the worker on new work or quit, and wakes Drain after each task. m_Busy covers the task in
 * flight, so Drain waits for that task too.
 */
#include "GraphicsThread.h"

namespace unity_host {

GraphicsThread::GraphicsThread(bool threaded) {
    if (threaded) m_Thread = std::thread(&GraphicsThread::Run, this);
}

GraphicsThread::~GraphicsThread() {
    // Run acts on quit only once the queue is empty, so tasks posted before destruction still run
    // before join returns.
    if (!m_Thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void GraphicsThread::Post(std::function<void()> task) {
    if (!m_Thread.joinable()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Tasks.push_back(std::move(task));
    }
    m_Changed.notify_all();
}

void GraphicsThread::Drain() {
    if (!m_Thread.joinable()) return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Must not be called from a task on the worker: m_Busy stays true while that task waits, so
    // the wait never ends.
    m_Changed.wait(lock, [this] { return m_Tasks.empty() && !m_Busy; });
}

void GraphicsThread::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_Quit || !m_Tasks.empty(); });
        if (m_Tasks.empty()) return;  // quitting with nothing left to run
        std::function<void()> task = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        m_Busy = true;
        // The lock is released while the task runs, so Post and Drain are not blocked and a task
        // may itself Post.
        lock.unlock();
        task();
        lock.lock();
        m_Busy = false;
        m_Changed.notify_all();
    }
}

}  // namespace unity_host
