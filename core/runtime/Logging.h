// The core's one path for log lines: spdlog's default logger, held for the call, or nowhere.
#pragma once

#include <memory>
#include <utility>

#include <spdlog/spdlog.h>

namespace logging_detail {

template <typename... Args>
void Write(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args&&... args) {
    // The registry hands out a counted reference under its lock, so dropping or replacing the
    // default logger meanwhile cannot destroy it under this call. spdlog's free functions
    // would dereference a null default logger after drop_all.
    if (std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) {
        logger->log(level, format, std::forward<Args>(args)...);
    }
}

}  // namespace logging_detail

// Format strings use numbered placeholders: LogInfo("SetConfig ip:{0} port:{1}", ip, port).
template <typename... Args>
void LogInfo(spdlog::format_string_t<Args...> format, Args&&... args) {
    logging_detail::Write(spdlog::level::info, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogError(spdlog::format_string_t<Args...> format, Args&&... args) {
    logging_detail::Write(spdlog::level::err, format, std::forward<Args>(args)...);
}

// Makes "vesk_logger" (rotating "logs/vesk_preview.txt" under the working directory) the
// default logger. Keeps a "vesk_logger" that is still registered; when the file cannot be
// opened the previous default logger stays. Never throws.
void SetupFileLogger();

// Drops every logger, the default one included; later log calls write nothing.
void DropAllLoggers();

// Builds the logger registry now, so that it outlives objects built after this call.
void KeepLoggingAlive();
