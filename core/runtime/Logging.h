// The core's one path for log lines: spdlog's default logger, held for the call, or nowhere.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace logging_detail {

enum class Level { Info, Error };

// Hands one finished line to spdlog's default logger, held for the call, or to nowhere. Only
// Logging.cpp sees spdlog.
void Write(Level level, std::string_view message);

}  // namespace logging_detail

// Format strings use numbered placeholders: LogInfo("SetConfig ip:{0} port:{1}", ip, port).
template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
    logging_detail::Write(logging_detail::Level::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
    logging_detail::Write(logging_detail::Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Makes "vesk_logger" (rotating "logs/vesk_preview.txt" under the working directory) the
// default logger. Keeps a "vesk_logger" that is still registered; when the file cannot be
// opened the previous default logger stays. Never throws.
void SetupFileLogger();

// Drops every logger, the default one included; later log calls write nothing.
void DropAllLoggers();

// Builds the logger registry now, so that it outlives objects built after this call; the
// logger this library sets up leaves the registry when this library is unloaded.
void KeepLoggingAlive();
