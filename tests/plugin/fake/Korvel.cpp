// The outside IPD library as the plug-in expects it: one entry giving the IPD in millimetres.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t VSK_GetUserIPD() { return 64; }
