// The runtime's test hooks (VskNvEncTest.h) as the runtime itself consults and updates them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "VskNvEncTest.h"

namespace vsk::nvenc {

// The status injected for the next call named `call`, if any (counts that call).
std::optional<NVENCSTATUS> InjectedStatus(const char* call);
uint32_t ReportedVersion();
int CapabilityAnswer(NV_ENC_CAPS capsToQuery);

struct Counters {
    std::atomic<uint32_t> sessions{0};
    std::atomic<uint32_t> registrations{0};
    std::atomic<uint32_t> mappings{0};
    std::atomic<uint32_t> bitstreamBuffers{0};
    std::atomic<uint32_t> events{0};
    std::atomic<uint32_t> unknownUnmaps{0};
};
Counters& Counts();

void RecordInitializeParams(const NV_ENC_INITIALIZE_PARAMS& params, const NV_ENC_CONFIG& config);
void RecordTimings(double deviceWorkMs, double convertMs, double encodeMs);

}  // namespace vsk::nvenc
