#include "runtime/Logging.h"

#include <cstddef>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace {

constexpr const char* kLoggerName = "vesk_logger";
constexpr const char* kLogFile = "logs/vesk_preview.txt";
constexpr std::size_t kMaxFileSize = 5242880;
constexpr std::size_t kMaxRotatedFiles = 3;

// Log calls hold it shared; setting up and dropping loggers hold it alone. So a logger is
// never freed under a call, and ThreadSanitizer sees why: spdlog's library is not built with
// it, so the reference counts that free loggers inside it are hidden from it.
std::shared_mutex loggersInUse;

// spdlog's registry lives in spdlog's library and outlives this one; a logger this library made
// carries code of this library (its deleter, its sink's), so it leaves the registry first.
struct RegistryCleanup {
    ~RegistryCleanup() {
        std::unique_lock<std::shared_mutex> lock(loggersInUse);
        spdlog::drop(kLoggerName);
    }
};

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
    std::shared_lock<std::shared_mutex> lock(loggersInUse);
    // spdlog's free functions would dereference a null default logger after drop_all.
    if (std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) {
        logger->log(level == Level::Error ? spdlog::level::err : spdlog::level::info,
                    spdlog::string_view_t(message.data(), message.size()));
    }
}

}  // namespace logging_detail

void SetupFileLogger() {
    KeepLoggingAlive();
    std::unique_lock<std::shared_mutex> lock(loggersInUse);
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

void DropAllLoggers() {
    std::unique_lock<std::shared_mutex> lock(loggersInUse);
    spdlog::drop_all();
}

void KeepLoggingAlive() {
    (void)spdlog::default_logger_raw();
    // Built after the registry, so it runs before the registry goes.
    static const RegistryCleanup cleanup;
}
