// g_AMFFactory: loads the AMF runtime library and hands out its factory, counted per Init.
#pragma once

#include <windows.h>

#include <mutex>

#include "amf/core/Factory.h"

// Each successful Init takes one reference on the runtime library, each Terminate drops one;
// the library is unloaded with the last. Safe from any thread.
class AMFFactoryHelper {
public:
    AMFFactoryHelper() = default;
    AMFFactoryHelper(const AMFFactoryHelper&) = delete;
    AMFFactoryHelper& operator=(const AMFFactoryHelper&) = delete;

    // AMF_OK once the runtime (AMF_DLL_NAME) is loaded and initialised; AMF_FAIL when it is
    // missing or refuses, and then no reference is held.
    AMF_RESULT Init();
    // Drops one reference; does nothing while the runtime is not loaded.
    AMF_RESULT Terminate();
    // The runtime's factory, or null while it is not loaded.
    amf::AMFFactory* GetFactory();
    // The runtime's version, or 0 while it is not loaded.
    amf_uint64 AMFQueryVersion();

private:
    std::mutex m_Mutex;
    HMODULE m_hDLLHandle = nullptr;
    amf::AMFFactory* m_pFactory = nullptr;
    amf_long m_iRefCount = 0;
    amf_uint64 m_AMFRuntimeVersion = 0;
};

extern ::AMFFactoryHelper g_AMFFactory;
