// The process's resident memory, as the kernel reports it.
#pragma once

#include <cstdint>

namespace preview {

// VmRSS in bytes; 0 when it cannot be read.
uint64_t ResidentBytes();

}  // namespace preview
