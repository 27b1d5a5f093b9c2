/*
 * Formats NVENC exception messages and writes the two log lines that the NVENC macros emit in
 * place of throwing.
 */
#include "encoding/NVENCException.h"

#include "runtime/Logging.h"

NVENCException NVENCException::Build(const std::string& message, NVENCSTATUS errorCode, const std::string& function,
                                     const std::string& file, int line) {
    return NVENCException(function + " : " + message + " at " + file + ":" + std::to_string(line) + "\n", errorCode);
}

void LogNvencThrowError(const char* errorStr, int errorCode, const char* operation, const char* file, int line) {
    LogInfo("NVENC_THROW_ERROR errorStr is {0} errorCode is {1} ; {2} ; {3};{4}", errorStr, errorCode, operation,
            file, line);
}

void LogNvencApiCall(int errorCode, const char* operation, const char* file, int line) {
    LogInfo("NVENC_API_CALL errorCode is {0}; {1}; {2}; {3};", errorCode, operation, file, line);
}
