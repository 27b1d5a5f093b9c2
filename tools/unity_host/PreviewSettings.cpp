/*
 * Checks preview settings in a fixed order: port, frame rate, eye resolution, then address. It
 * returns the message for the first setting that fails, or an empty string. The address check
 * performs a real name lookup, so it can block and depends on the resolver.
 */
#include "PreviewSettings.h"

#include <netdb.h>
#include <sys/socket.h>

namespace unity_host {

namespace {

bool Resolves(const std::string& address) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty address is refused before getaddrinfo runs. The result list is freed only on
    // success, because a failed getaddrinfo allocates nothing.
    if (address.empty() || getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

// Example: Range("--port", 1, 65535, 0) gives "--port must be a whole number from 1 to 65535 (got
// 0)".
std::string Range(const char* option, int low, int high, int got) {
    return std::string(option) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           " (got " + std::to_string(got) + ")";
}

}  // namespace

std::string CheckPreviewSettings(const PreviewSettings& settings) {
    if (settings.port < 1 || settings.port > 65535) return Range("--port", 1, 65535, settings.port);
    if (settings.fps < kMinPreviewFps || settings.fps > kMaxPreviewFps)
        return Range("--fps", kMinPreviewFps, kMaxPreviewFps, settings.fps);
    // Example: 1441 is rejected as odd, while 16 and 4096 are accepted.
    if (settings.resolution < kMinEyeResolution || settings.resolution > kMaxEyeResolution ||
        settings.resolution % 2 != 0) {
        return "--resolution must be an even number of pixels from " + std::to_string(kMinEyeResolution) + " to " +
               std::to_string(kMaxEyeResolution) + " (got " + std::to_string(settings.resolution) + ")";
    }
    if (!Resolves(settings.address))
        return "--address must be a host name or IP address that resolves (got '" + settings.address + "')";
    return {};
}

}  // namespace unity_host
