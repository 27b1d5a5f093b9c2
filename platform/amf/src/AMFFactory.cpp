// g_AMFFactory: the runtime library is loaded through the Win32 layer, one load per reference.
#include "amf/common/AMFFactory.h"

::AMFFactoryHelper g_AMFFactory;

AMF_RESULT AMFFactoryHelper::Init() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Every reference is a load of its own, so the system's count of loads of the runtime is
    // the number of references held.
    HMODULE module = LoadLibraryW(AMF_DLL_NAME);
    if (module == nullptr) {
        return AMF_FAIL;
    }
    if (m_iRefCount == 0) {
        auto init = reinterpret_cast<AMFInit_Fn>(GetProcAddress(module, AMF_INIT_FUNCTION_NAME));
        auto queryVersion =
            reinterpret_cast<AMFQueryVersion_Fn>(GetProcAddress(module, AMF_QUERY_VERSION_FUNCTION_NAME));
        amf::AMFFactory* factory = nullptr;
        amf_uint64 version = 0;
        if (init == nullptr || queryVersion == nullptr || queryVersion(&version) != AMF_OK ||
            init(AMF_FULL_VERSION, &factory) != AMF_OK || factory == nullptr) {
            FreeLibrary(module);
            return AMF_FAIL;
        }
        m_hDLLHandle = module;
        m_pFactory = factory;
        m_AMFRuntimeVersion = version;
    }
    ++m_iRefCount;
    return AMF_OK;
}

AMF_RESULT AMFFactoryHelper::Terminate() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_iRefCount == 0) {
        return AMF_OK;
    }
    HMODULE module = m_hDLLHandle;
    if (--m_iRefCount == 0) {
        m_hDLLHandle = nullptr;
        m_pFactory = nullptr;
        m_AMFRuntimeVersion = 0;
    }
    FreeLibrary(module);
    return AMF_OK;
}

amf::AMFFactory* AMFFactoryHelper::GetFactory() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pFactory;
}

amf_uint64 AMFFactoryHelper::AMFQueryVersion() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AMFRuntimeVersion;
}
