// The AMF runtime's factory, and the entry points by which a program loads the runtime library.
#pragma once

#include "amf/components/Component.h"
#include "amf/core/Context.h"

#define AMF_VERSION_MAJOR 1
#define AMF_VERSION_MINOR 4
#define AMF_VERSION_RELEASE 0
#define AMF_VERSION_BUILD_NUM 0
#define AMF_MAKE_FULL_VERSION(major, minor, release, build)                                  \
    ((static_cast<amf_uint64>(major) << 48) | (static_cast<amf_uint64>(minor) << 32) |      \
     (static_cast<amf_uint64>(release) << 16) | static_cast<amf_uint64>(build))
#define AMF_GET_MAJOR_VERSION(x) ((x) >> 48)
#define AMF_FULL_VERSION \
    AMF_MAKE_FULL_VERSION(AMF_VERSION_MAJOR, AMF_VERSION_MINOR, AMF_VERSION_RELEASE, AMF_VERSION_BUILD_NUM)

#define AMF_DLL_NAME L"amfrt64.dll"
#define AMF_INIT_FUNCTION_NAME "AMFInit"
#define AMF_QUERY_VERSION_FUNCTION_NAME "AMFQueryVersion"

namespace amf {

// Lives as long as the runtime library is loaded; it is not counted.
class AMFFactory {
public:
    virtual AMF_RESULT AMF_STD_CALL CreateContext(AMFContext** ppContext) = 0;
    // id names the component, e.g. AMFVideoEncoderVCE_AVC; AMF_NOT_SUPPORTED for an unknown one.
    virtual AMF_RESULT AMF_STD_CALL CreateComponent(AMFContext* pContext, const wchar_t* id,
                                                    AMFComponent** ppComponent) = 0;

protected:
    ~AMFFactory() = default;
};

}  // namespace amf

// The runtime library's exports, by AMF_INIT_FUNCTION_NAME and AMF_QUERY_VERSION_FUNCTION_NAME.
typedef AMF_RESULT(AMF_CDECL_CALL* AMFInit_Fn)(amf_uint64 version, amf::AMFFactory** ppFactory);
typedef AMF_RESULT(AMF_CDECL_CALL* AMFQueryVersion_Fn)(amf_uint64* pVersion);
