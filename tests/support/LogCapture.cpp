/*
 * Routes spdlog's default logger into an in-memory sink for the life of a LogCapture, storing each
 * message as one formatted line. The constructor remembers the previous default logger before
 * installing its own, and the destructor restores it. Lines are copied out under the sink's mutex,
 * and Count and WaitFor poll that copy, so a test can read while other threads log.
 */
#include "LogCapture.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vesk::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return mLines;
    }

protected:
    // spdlog's base_sink calls this with its mutex_ already held, which is why Lines takes the
    // same mutex before copying mLines.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string line(formatted.data(), formatted.size());
        // The pattern's line ending is stripped so a stored line compares equal to a plain string
        // such as "[info] VSK_Start_PC".
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        mLines.push_back(std::move(line));
    }
    void flush_() override {}

private:
    std::vector<std::string> mLines;
};

LogCapture::LogCapture()
    : mSink(std::make_shared<Sink>()),
      mLogger(std::make_shared<spdlog::logger>("vesk_test_capture", mSink)),
      mPrevious(spdlog::default_logger()) {
    mSink->set_pattern("[%l] %v");
    Reinstall();
}

LogCapture::~LogCapture() {
    // Restores only while the capture logger is still the default, so a logger that something else
    // installed meanwhile stays in place.
    if (spdlog::default_logger() == mLogger) {
        spdlog::set_default_logger(mPrevious);
    }
}

void LogCapture::Reinstall() { spdlog::set_default_logger(mLogger); }

std::vector<std::string> LogCapture::Lines() const { return mSink->Lines(); }

std::size_t LogCapture::Count(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool LogCapture::WaitFor(const std::string& line, std::chrono::milliseconds timeout, std::size_t times) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms and copies the whole line list on each pass; with times 2 it returns true
    // only once two identical lines are stored.
    while (Count(line) < times) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vesk::test
