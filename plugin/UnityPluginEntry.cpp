// Unity's two entries into the plug-in: load registers both subsystems, unload drops the context.
#include "InputProvider.h"
#include "ProviderContext.h"
#include "UnityVeskVR.h"

ProviderContext* s_ProviderContext = nullptr;
IUnityXRTrace* s_Trace = nullptr;

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginLoad(IUnityInterfaces* unityInterfaces) {
    auto* context = new ProviderContext;
    s_ProviderContext = context;
    s_Trace = unityInterfaces->Get<IUnityXRTrace>();
    context->interfaces = unityInterfaces;

    // A Unity without the display interface still gets the input subsystem.
    Load_Display(context);
    Load_Input(unityInterfaces);
}

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginUnload() {
    delete s_ProviderContext;
    s_ProviderContext = nullptr;
}
