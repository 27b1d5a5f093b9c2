/*
 * Reads the VmRSS line of the process's status file under /proc and turns its kibibytes into
 * bytes, giving 0 when the file or line cannot be read.
 */
#include "ResidentSize.h"

#include <cstdio>
#include <cstring>

namespace preview {

uint64_t ResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) break;
    }
    std::fclose(status);
    return static_cast<uint64_t>(kib) * 1024;
}

}  // namespace preview
