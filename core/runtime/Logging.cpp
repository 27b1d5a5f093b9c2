#include "runtime/Logging.h"

#include <cstddef>
#include <exception>

#include <spdlog/sinks/rotating_file_sink.h>

namespace {
constexpr const char* kLoggerName = "vesk_logger";
constexpr const char* kLogFile = "logs/vesk_preview.txt";
constexpr std::size_t kMaxFileSize = 5242880;
constexpr std::size_t kMaxRotatedFiles = 3;
}  // namespace

void SetupFileLogger() {
    try {
        if (spdlog::get(kLoggerName)) {
            return;
        }
        spdlog::set_default_logger(spdlog::rotating_logger_mt(kLoggerName, kLogFile, kMaxFileSize, kMaxRotatedFiles));
    } catch (const std::exception&) {
        // The file cannot be opened, or a concurrent call registered the logger first: the
        // default logger in force stays.
    }
}

void DropAllLoggers() { spdlog::drop_all(); }

void KeepLoggingAlive() { (void)spdlog::default_logger(); }
