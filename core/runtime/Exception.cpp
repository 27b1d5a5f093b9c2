/*
 * Builds the core's exceptions around a stored message, formatting printf-style arguments into a
 * fixed stack buffer first.
 */
#include "runtime/Exception.h"

#include <cstdio>
#include <utility>

Exception::Exception(std::string message) : mMessage(std::move(message)) {}

const char* Exception::what() const noexcept { return mMessage.c_str(); }

Exception Exception::Format(const char* format, va_list args) {
    char buffer[1024];
    buffer[0] = '\0';
    // A negative result means an encoding error; truncation still returns non-negative and leaves
    // a terminated prefix.
    if (std::vsnprintf(buffer, sizeof(buffer), format, args) < 0) {
        buffer[0] = '\0';  // an encoding error leaves the buffer's contents unspecified
    }
    return Exception(buffer);
}

Exception Exception::Create(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Exception result = Format(format, args);
    va_end(args);
    return result;
}
