/*
 * Builds the path of a file beside the running test program.
 */
#include "LibraryPath.h"

#include <limits.h>
#include <unistd.h>

namespace plugin_test {

std::string LibraryPath(const std::string& fileName) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return fileName;
    const std::string exe(path, static_cast<size_t>(length));
    // If the path has no slash, npos + 1 wraps to 0 and fileName comes back bare.
    return exe.substr(0, exe.find_last_of('/') + 1) + fileName;
}

}  // namespace plugin_test
