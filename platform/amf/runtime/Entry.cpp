// The stand-in AMF runtime's entry points: the version and the factory of contexts and components.
#include <cstring>
#include <cwchar>

#include "ComponentBase.h"
#include "Context.h"
#include "ConverterComponent.h"
#include "EncoderComponent.h"
#include "TestHooks.h"
#include "amf/components/VideoConverter.h"
#include "amf/components/VideoEncoderVCE.h"
#include "amf/core/Factory.h"

// Exports the entry points with default visibility and unmangled C names so that they can be
// looked up by name.
#define VSK_AMF_EXPORT extern "C" __attribute__((visibility("default")))

namespace vsk::amfrt {

namespace {

class Factory final : public amf::AMFFactory {
public:
    AMF_RESULT AMF_STD_CALL CreateContext(amf::AMFContext** ppContext) override {
        AMF_RESULT injected = AMF_OK;
        // When InjectedResult supplies a result, that result is returned before any argument is
        // checked.
        if (InjectedResult("CreateContext", &injected)) return injected;
        if (ppContext == nullptr) return AMF_INVALID_POINTER;
        // HandOut gives the new context its first reference, which the caller owns.
        HandOut(new Context(), ppContext);
        return AMF_OK;
    }

    AMF_RESULT AMF_STD_CALL CreateComponent(amf::AMFContext* pContext, const wchar_t* id,
                                            amf::AMFComponent** ppComponent) override {
        AMF_RESULT injected = AMF_OK;
        if (InjectedResult("CreateComponent", &injected)) return injected;
        if (ppComponent == nullptr) return AMF_INVALID_POINTER;
        *ppComponent = nullptr;
        // Only contexts made by this runtime are accepted; any other AMFContext fails the cast and
        // gets AMF_INVALID_ARG.
        auto* context = dynamic_cast<Context*>(pContext);
        if (context == nullptr || id == nullptr) return AMF_INVALID_ARG;
        // Ids are compared exactly, and only the AVC encoder and the video converter are known.
        if (std::wcscmp(id, AMFVideoEncoderVCE_AVC) == 0) {
            HandOut(new EncoderComponent(context), ppComponent);
        } else if (std::wcscmp(id, AMFVideoConverter) == 0) {
            HandOut(new ConverterComponent(context), ppComponent);
        } else {
            return AMF_NOT_SUPPORTED;
        }
        return AMF_OK;
    }
};

// Lives with the library.
Factory gFactory;

}  // namespace

}  // namespace vsk::amfrt

VSK_AMF_EXPORT AMF_RESULT AMFQueryVersion(amf_uint64* pVersion) {
    if (pVersion == nullptr) return AMF_INVALID_POINTER;
    *pVersion = AMF_FULL_VERSION;
    return AMF_OK;
}

// Hands out the one factory object, which is never counted or deleted. Any version whose major
// part is not above this runtime's is accepted.
VSK_AMF_EXPORT AMF_RESULT AMFInit(amf_uint64 version, amf::AMFFactory** ppFactory) {
    if (ppFactory == nullptr) return AMF_INVALID_POINTER;
    // A program built for a later major version needs what this runtime does not have.
    if (AMF_GET_MAJOR_VERSION(version) > AMF_VERSION_MAJOR) return AMF_NOT_SUPPORTED;
    *ppFactory = &vsk::amfrt::gFactory;
    return AMF_OK;
}
