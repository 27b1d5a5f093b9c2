// Hooks of the NVENC stand-in runtime ("nvEncodeAPI64.dll") for tests and benchmarks: the version
// it reports, statuses to return from named calls, capability answers, counts of what clients
// made and did not release, the parameters of the last initialised session and timings.
//
// A test links the runtime library; LoadLibraryW("nvEncodeAPI64.dll") then finds the same copy,
// so the hooks act on the runtime the core uses.
#pragma once

#include <cstdint>

#include "nvEncodeAPI.h"

#define VSK_NVENC_API extern "C" __attribute__((visibility("default")))

// The version NvEncodeAPIGetMaxSupportedVersion reports, (major << 4) | minor; 177 (11.1) by default.
VSK_NVENC_API void VskNvEnc_SetMaxSupportedVersion(uint32_t version);

// Makes calls named `call` return `status` without doing their work: the next `skip` calls run
// as usual, the `count` after them return status. `call` is an entry point
// ("NvEncodeAPIGetMaxSupportedVersion", "NvEncodeAPICreateInstance") or a name of the function
// table ("nvEncOpenEncodeSessionEx", "nvEncEncodePicture", "nvEncLockBitstream", ...). A picture
// given NV_ENC_ERR_NEED_MORE_INPUT is still encoded, and its bitstream is ready, as when a
// driver reports that status for a picture it took. A later call for the same name replaces the
// earlier one; count 0 removes it.
VSK_NVENC_API void VskNvEnc_InjectStatus(const char* call, NVENCSTATUS status, uint32_t skip, uint32_t count);

// What nvEncGetEncodeCaps answers for capsToQuery: NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT 1 and every
// other capability 0 by default.
VSK_NVENC_API void VskNvEnc_SetCapability(NV_ENC_CAPS capsToQuery, int value);

// Back to the default version, statuses and capabilities. Counts and timings stay.
VSK_NVENC_API void VskNvEnc_Reset(void);

// What clients made and have not released. A session destroyed while it still holds some of them
// frees them but leaves them counted, so that a client's leak shows.
struct VskNvEncCounts {
    uint32_t sessions;          // opened, not destroyed
    uint32_t registrations;     // registered resources
    uint32_t mappings;          // mapped inputs
    uint32_t bitstreamBuffers;  // created bitstream buffers
    uint32_t events;            // registered completion events
};
VSK_NVENC_API VskNvEncCounts VskNvEnc_GetCounts(void);

// Unmaps of a handle that the session had not mapped (or had unmapped already), which it
// refuses with NV_ENC_ERR_RESOURCE_NOT_MAPPED as a driver does; counted over the process.
VSK_NVENC_API uint32_t VskNvEnc_GetUnknownUnmaps(void);

// The record (and its config) that the last successful nvEncInitializeEncoder of any session
// was given; FALSE when none has been. config may be null.
VSK_NVENC_API BOOL VskNvEnc_GetLastInitializeParams(NV_ENC_INITIALIZE_PARAMS* params, NV_ENC_CONFIG* config);

// Processor time of the pictures encoded since the last take, summed over them.
struct VskNvEncTimings {
    uint64_t pictures;
    double deviceWorkMs;  // the input texture's queued device work (the caller's copy into it)
    double convertMs;     // RGBA or BGRA to the encoder's planar input
    double encodeMs;      // libx264
};
// Returns the sums and starts new ones.
VSK_NVENC_API VskNvEncTimings VskNvEnc_TakeTimings(void);
