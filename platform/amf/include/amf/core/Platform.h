// AMF basics as the system uses them: scalar types, result codes, sizes, rates and time units.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling conventions mean nothing on x86-64 Linux.
#define AMF_STD_CALL
#define AMF_CDECL_CALL

typedef int64_t amf_int64;
typedef int32_t amf_int32;
typedef int16_t amf_int16;
typedef uint64_t amf_uint64;
typedef uint32_t amf_uint32;
typedef uint16_t amf_uint16;
typedef uint8_t amf_uint8;
typedef bool amf_bool;
typedef int32_t amf_long;
typedef uint32_t amf_ulong;
typedef size_t amf_size;
typedef double amf_double;
// Time stamps and durations, in units of 100 ns.
typedef amf_int64 amf_pts;

// One second in amf_pts units.
#define AMF_SECOND 10000000LL

enum AMF_RESULT {
    AMF_OK = 0,
    AMF_FAIL = 1,
    AMF_UNEXPECTED = 2,
    AMF_ACCESS_DENIED = 3,
    AMF_INVALID_ARG = 4,
    AMF_OUT_OF_RANGE = 5,
    AMF_OUT_OF_MEMORY = 6,
    AMF_INVALID_POINTER = 7,
    AMF_NO_INTERFACE = 8,
    AMF_NOT_IMPLEMENTED = 9,
    AMF_NOT_SUPPORTED = 10,
    AMF_NOT_FOUND = 11,
    AMF_ALREADY_INITIALIZED = 12,
    AMF_NOT_INITIALIZED = 13,
    AMF_INVALID_FORMAT = 14,
    AMF_WRONG_STATE = 15,
    AMF_NO_DEVICE = 17,
    AMF_DIRECTX_FAILED = 18,
    AMF_EOF = 23,          // a drained component has no more output
    AMF_REPEAT = 24,       // no output ready yet: ask again
    AMF_INPUT_FULL = 25,   // the component cannot take this now: submit again later
};

struct AMFSize {
    amf_int32 width;
    amf_int32 height;
};

struct AMFRate {
    amf_uint32 num;
    amf_uint32 den;
};

inline AMFSize AMFConstructSize(amf_int32 width, amf_int32 height) { return AMFSize{width, height}; }
inline AMFRate AMFConstructRate(amf_uint32 num, amf_uint32 den) { return AMFRate{num, den}; }

inline bool operator==(const AMFSize& a, const AMFSize& b) { return a.width == b.width && a.height == b.height; }
inline bool operator!=(const AMFSize& a, const AMFSize& b) { return !(a == b); }
inline bool operator==(const AMFRate& a, const AMFRate& b) { return a.num == b.num && a.den == b.den; }
inline bool operator!=(const AMFRate& a, const AMFRate& b) { return !(a == b); }

namespace amf {

enum AMF_MEMORY_TYPE {
    AMF_MEMORY_UNKNOWN = 0,
    AMF_MEMORY_HOST = 1,
    AMF_MEMORY_DX9 = 2,
    AMF_MEMORY_DX11 = 3,
};

enum AMF_SURFACE_FORMAT {
    AMF_SURFACE_UNKNOWN = 0,
    AMF_SURFACE_NV12 = 1,
    AMF_SURFACE_YV12 = 2,
    AMF_SURFACE_BGRA = 3,
    AMF_SURFACE_ARGB = 4,
    AMF_SURFACE_RGBA = 5,
};

enum AMF_DX_VERSION {
    AMF_DX9 = 90,
    AMF_DX9_EX = 91,
    AMF_DX11_0 = 110,
    AMF_DX11_1 = 111,
};

}  // namespace amf
