#include "runtime/Logging.h"

#include <cstddef>
#include <exception>
#include <mutex>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace {

constexpr const char* kLoggerName = "vesk_logger";
constexpr const char* kLogFile = "logs/vesk_preview.txt";
constexpr std::size_t kMaxFileSize = 5242880;
constexpr std::size_t kMaxRotatedFiles = 3;

// The open log file outlives a drop while a log call still holds the dropped logger. A logger
// set up meanwhile writes through that same sink: two sinks on one file would interleave their
// buffers and rotate the file under each other.
std::mutex fileSinkMutex;
std::weak_ptr<spdlog::sinks::rotating_file_sink_mt> fileSink;

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> OpenFileSink() {
    std::lock_guard<std::mutex> lock(fileSinkMutex);
    std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> sink = fileSink.lock();
    if (!sink) {
        sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(kLogFile, kMaxFileSize, kMaxRotatedFiles);
        fileSink = sink;
    }
    return sink;
}

}  // namespace

namespace logging_detail {

void Write(Level level, std::string_view message) {
    // The registry hands out a counted reference under its lock, so dropping or replacing the
    // default logger meanwhile cannot destroy it under this call. spdlog's free functions
    // would dereference a null default logger after drop_all.
    if (std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) {
        logger->log(level == Level::Error ? spdlog::level::err : spdlog::level::info,
                    spdlog::string_view_t(message.data(), message.size()));
    }
}

}  // namespace logging_detail

void SetupFileLogger() {
    try {
        if (spdlog::get(kLoggerName)) {
            return;
        }
        auto logger = std::make_shared<spdlog::logger>(kLoggerName, OpenFileSink());
        spdlog::initialize_logger(logger);  // registers it with the default pattern and level
        spdlog::set_default_logger(logger);
    } catch (const std::exception&) {
        // The file cannot be opened, or a concurrent call registered the logger first: the
        // default logger in force stays.
    }
}

void DropAllLoggers() { spdlog::drop_all(); }

void KeepLoggingAlive() { (void)spdlog::default_logger(); }
