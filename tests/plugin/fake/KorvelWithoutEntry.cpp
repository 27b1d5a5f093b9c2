// An IPD library of the right name that lacks the entry.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t VSK_GetUserIpdMillimetres() { return 64; }
