/*
 * Sends coloured text to the host's registered callback, either at once through the Log overloads
 * or later from a locked queue that FlushPendingLogs empties. Numbers, chars and bools become text
 * through a string stream first; every path ends in Deliver, which drops the message while no
 * callback is set.
 */
#include "runtime/DebugBridge.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

std::atomic<DebugCallback> debugCallback{nullptr};

namespace {

std::vector<std::string> pendingMessages;
std::vector<Color> pendingColors;
std::mutex pendingMutex;  // keeps the two lists parallel

void Deliver(const char* message, Color color) {
    // Loaded once per message, so one delivery uses one callback even if another thread replaces
    // it; the length stops at the first NUL.
    if (DebugCallback callback = debugCallback.load()) {
        callback(message, color, static_cast<int32_t>(std::strlen(message)));
    }
}

template <typename T>
void LogFormatted(const T& value, Color color) {
    std::stringstream stream;
    stream << value;
    SendLog(stream, color);
}

}  // namespace

void Log(const char* message, Color color) { Deliver(message, color); }
void Log(std::string message, Color color) { Deliver(message.c_str(), color); }
void Log(int32_t value, Color color) { LogFormatted(value, color); }
// A char streams as itself, so Log('A') sends "A" while Log(65) sends "65".
void Log(char value, Color color) { LogFormatted(value, color); }
void Log(float value, Color color) { LogFormatted(value, color); }
void Log(double value, Color color) { LogFormatted(value, color); }
void Log(bool value, Color color) { LogFormatted(value ? "true" : "false", color); }

void SendLog(std::stringstream& stream, Color color) {
    const std::string text = stream.str();
    Deliver(text.c_str(), color);
}

void QueueLog(std::string message, Color color) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingMessages.push_back(std::move(message));
    pendingColors.push_back(color);
}

void FlushPendingLogs() {
    std::vector<std::string> messages;
    std::vector<Color> colors;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        messages.swap(pendingMessages);
        colors.swap(pendingColors);
    }
    // The callback runs unlocked: messages queued meanwhile wait for the next flush.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        Log(messages[i], colors[i]);
    }
}
