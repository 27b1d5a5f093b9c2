// The NVENC classes' exception type, and the two log lines they write in place of throwing it.
#pragma once

#include <nvEncodeAPI.h>

#include <exception>
#include <string>
#include <utility>

class NVENCException : public std::exception {
public:
    NVENCException(std::string message, NVENCSTATUS errorCode)
        : mMessage(std::move(message)), mErrorCode(errorCode) {}
    const char* what() const noexcept override { return mMessage.c_str(); }
    NVENCSTATUS getErrorCode() const { return mErrorCode; }
    // "<function> : <message> at <file>:<line>\n".
    static NVENCException Build(const std::string& message, NVENCSTATUS errorCode, const std::string& function,
                                const std::string& file, int line);

private:
    std::string mMessage;
    NVENCSTATUS mErrorCode;
};

// The NVENC classes never throw: a failure is one of these lines, and the caller goes on.
void LogNvencThrowError(const char* errorStr, int errorCode, const char* operation, const char* file, int line);
void LogNvencApiCall(int errorCode, const char* operation, const char* file, int line);

// operation is the qualified name of the failing operation, e.g. "NvEncoder::CreateEncoder".
#define NVENC_THROW_ERROR(operation, errorStr, errorCode) \
    LogNvencThrowError((errorStr), static_cast<int>(errorCode), (operation), __FILE__, __LINE__)

// Writes the line when the driver call did not return NV_ENC_SUCCESS; gives the status.
#define NVENC_API_CALL(operation, nvencAPI)                                                   \
    [&]() {                                                                                   \
        const NVENCSTATUS nvencStatus_ = (nvencAPI);                                          \
        if (nvencStatus_ != NV_ENC_SUCCESS) {                                                 \
            LogNvencApiCall(static_cast<int>(nvencStatus_), (operation), __FILE__, __LINE__); \
        }                                                                                     \
        return nvencStatus_;                                                                  \
    }()
