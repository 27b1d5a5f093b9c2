// Hands text messages with a colour code to the host's DebugCallback, at once or from a queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "VeskTypes.h"

// The host's callback; null when none is registered.
extern std::atomic<DebugCallback> debugCallback;

// Each Log sends its text to the callback, if one is registered, on the calling thread.
void Log(const char* message, Color color);
void Log(std::string message, Color color);
void Log(int32_t value, Color color);
void Log(char value, Color color);
void Log(float value, Color color);
void Log(double value, Color color);
void Log(bool value, Color color);

void SendLog(std::stringstream& stream, Color color);

// Queues a message for the next FlushPendingLogs; safe from any thread.
void QueueLog(std::string message, Color color);

// Sends the queued messages in queue order and empties the queue.
void FlushPendingLogs();
