// Ties the Unity interfaces of one loaded plug-in to its display provider.
#pragma once

#include <cassert>
#include <cstddef>

#include "IUnityInterface.h"
#include "IUnityXRDisplay.h"
#include "IUnityXRTrace.h"
#include "UnitySubsystemTypes.h"

class DisplayProvider;

// The name under which both subsystems are registered with Unity.
constexpr const char* kUnityPluginName = "UnityVeskVR";

struct ProviderContext {
    IUnityInterfaces* interfaces = nullptr;
    IUnityXRDisplayInterface* display = nullptr;
    DisplayProvider* displayProvider = nullptr;  // owned; lives from display Initialize to Shutdown
};

// Base of the subsystem providers that Unity's lifecycle callbacks create and drive.
class ProviderBase {
public:
    ProviderBase(ProviderContext& context, UnitySubsystemHandle handle) : m_Context(context), m_Handle(handle) {}
    virtual ~ProviderBase() = default;

    virtual UnitySubsystemErrorCode Initialize() = 0;
    virtual UnitySubsystemErrorCode Start() = 0;
    virtual void Stop() = 0;
    virtual void Shutdown() = 0;

protected:
    ProviderContext& m_Context;
    const UnitySubsystemHandle m_Handle;
};

// The context every display callback receives as its user data.
inline ProviderContext* GetProviderContext(void* data) {
    assert(data != NULL);
    return static_cast<ProviderContext*>(data);
}

extern ProviderContext* s_ProviderContext;
extern IUnityXRTrace* s_Trace;

UnitySubsystemErrorCode Load_Display(ProviderContext* context);
