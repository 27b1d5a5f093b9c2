// Captures the core's log lines: a memory logger is spdlog's default logger while it lives.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace vesk::test {

class LogCapture {
public:
    LogCapture();
    // Restores the default logger that was in force before.
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line as "[level] message", e.g. "[info] VSK_Start_PC", oldest first. Lines keep
    // arriving after the core dropped or replaced the capture logger only if it is reinstalled.
    std::vector<std::string> Lines() const;
    std::size_t Count(const std::string& line) const;
    bool Contains(const std::string& line) const { return Count(line) > 0; }

    // Waits until line has been written at least times times.
    bool WaitFor(const std::string& line, std::chrono::milliseconds timeout, std::size_t times = 1) const;

    // Makes the capture logger the default again (after the core dropped or replaced it).
    void Reinstall();

    class Sink;

private:
    std::shared_ptr<Sink> mSink;
    std::shared_ptr<spdlog::logger> mLogger;
    std::shared_ptr<spdlog::logger> mPrevious;
};

}  // namespace vesk::test
