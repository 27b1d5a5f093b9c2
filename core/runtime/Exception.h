// The core's own exception: a message, optionally built printf-style.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message);
    Exception(const Exception& other) = default;
    ~Exception() override = default;

    const char* what() const noexcept override;

    // Formats into a buffer of 1024 characters: longer output is cut at 1023.
    static Exception Format(const char* format, va_list args);

    // Variadic front end of Format.
    static Exception Create(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    std::string mMessage;
};

// Builds an Exception from a printf-style format and its arguments.
template <typename... Args>
Exception MakeException(const char* format, Args... args) {
    return Exception::Create(format, args...);
}
