// Registration of the display subsystem and the callbacks Unity calls on it.
#include "Display.h"
#include "ProviderContext.h"

namespace {

// The subsystem id that Load_Display registers together with kUnityPluginName.
constexpr const char* kDisplaySubsystemId = "VeskVR display";

// Null while no display provider exists: before Initialize, after Shutdown.
DisplayProvider* ProviderOf(void* userData) {
    // GetProviderContext asserts non-null user data. The provider pointer is whatever Initialize
    // stored or Shutdown cleared.
    ProviderContext* context = GetProviderContext(userData);
    return context != nullptr ? context->displayProvider : nullptr;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API GfxThread_Start(UnitySubsystemHandle, void* userData,
                                                            UnityXRRenderingCapabilities* renderingCaps) {
    DisplayProvider* provider = ProviderOf(userData);
    // Each graphics-thread callback returns failure when no provider exists or a pointer Unity
    // passed is null. Otherwise it forwards to the provider's method of the same role.
    if (provider == nullptr || renderingCaps == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->GfxThreadStart(*renderingCaps);
}

UnitySubsystemErrorCode UNITY_INTERFACE_API GfxThread_SubmitCurrentFrame(UnitySubsystemHandle, void* userData) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->SubmitCurrentFrame();
}

UnitySubsystemErrorCode UNITY_INTERFACE_API GfxThread_PopulateNextFrameDesc(UnitySubsystemHandle, void* userData,
                                                                            const UnityXRFrameSetupHints* frameHints,
                                                                            UnityXRNextFrameDesc* nextFrame) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr || frameHints == nullptr || nextFrame == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->PopulateNextFrameDesc(*frameHints, *nextFrame);
}

UnitySubsystemErrorCode UNITY_INTERFACE_API GfxThread_Stop(UnitySubsystemHandle, void* userData) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->GfxThreadStop();
}

UnitySubsystemErrorCode UNITY_INTERFACE_API GfxThread_BlitToMirrorViewRenderTarget(
    UnitySubsystemHandle, void* userData, const UnityXRMirrorViewBlitInfo mirrorBlitInfo) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr) return kUnitySubsystemErrorCodeFailure;
    // The context is non-null here, since a provider was found through it.
    return provider->BlitToMirrorViewRenderTarget(mirrorBlitInfo, *GetProviderContext(userData));
}

UnitySubsystemErrorCode UNITY_INTERFACE_API Display_QueryMirrorViewBlitDesc(UnitySubsystemHandle, void* userData,
                                                                            const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                                            UnityXRMirrorViewBlitDesc* blitDescriptor) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr || blitDescriptor == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->QueryMirrorViewBlitDesc(mirrorBlitInfo, *blitDescriptor, *GetProviderContext(userData));
}

UnitySubsystemErrorCode UNITY_INTERFACE_API DisplayLifecycle_Initialize(UnitySubsystemHandle handle, void* userData) {
    ProviderContext* context = GetProviderContext(userData);
    if (context == nullptr || context->display == nullptr) return kUnitySubsystemErrorCodeFailure;

    // The provider is stored before any table is registered, so every callback registered below
    // can find it through the context.
    context->displayProvider = new DisplayProvider(*context, handle);

    // Unity copies both tables while registering them.
    UnityXRDisplayGraphicsThreadProvider gfxThreadProvider{};
    // The context, not the provider, is the user data. Callbacks look the provider up each time,
    // so after Shutdown they see null instead of a deleted object.
    gfxThreadProvider.userData = context;
    gfxThreadProvider.Start = &GfxThread_Start;
    gfxThreadProvider.SubmitCurrentFrame = &GfxThread_SubmitCurrentFrame;
    gfxThreadProvider.PopulateNextFrameDesc = &GfxThread_PopulateNextFrameDesc;
    gfxThreadProvider.Stop = &GfxThread_Stop;
    gfxThreadProvider.BlitToMirrorViewRenderTarget = &GfxThread_BlitToMirrorViewRenderTarget;
    context->display->RegisterProviderForGraphicsThread(handle, &gfxThreadProvider);

    UnityXRDisplayProvider provider{};
    provider.userData = context;
    // No display-state callback is supplied; only the mirror query runs from this table.
    provider.UpdateDisplayState = nullptr;
    provider.QueryMirrorViewBlitDesc = &Display_QueryMirrorViewBlitDesc;
    context->display->RegisterProvider(handle, &provider);

    // The result is the provider's own Initialize, which reports success.
    return context->displayProvider->Initialize();
}

UnitySubsystemErrorCode UNITY_INTERFACE_API DisplayLifecycle_Start(UnitySubsystemHandle, void* userData) {
    DisplayProvider* provider = ProviderOf(userData);
    if (provider == nullptr) return kUnitySubsystemErrorCodeFailure;
    return provider->Start();
}

void UNITY_INTERFACE_API DisplayLifecycle_Stop(UnitySubsystemHandle, void* userData) {
    // Stop returns nothing, so a missing provider is ignored silently.
    if (DisplayProvider* provider = ProviderOf(userData)) provider->Stop();
}

void UNITY_INTERFACE_API DisplayLifecycle_Shutdown(UnitySubsystemHandle, void* userData) {
    ProviderContext* context = GetProviderContext(userData);
    // Shutdown without a live provider does nothing, so a second call returns at once.
    if (context == nullptr || context->displayProvider == nullptr) return;
    context->displayProvider->Shutdown();
    // Deleting the provider destroys its Unity textures and releases the native ones. Clearing the
    // pointer makes later callbacks fail instead of reaching freed memory.
    delete context->displayProvider;
    context->displayProvider = nullptr;
}

}  // namespace

// Expects a context whose interfaces are set, since both are dereferenced without a check. It
// fails only when Unity offers no display interface; otherwise it returns whatever registering the
// lifecycle handlers returns.
UnitySubsystemErrorCode Load_Display(ProviderContext* context) {
    context->display = context->interfaces->Get<IUnityXRDisplayInterface>();
    if (context->display == nullptr) return kUnitySubsystemErrorCodeFailure;

    UnityLifecycleProvider displayLifecycleHandler{};
    displayLifecycleHandler.userData = context;
    // The four lifecycle callbacks create the provider on Initialize and delete it on Shutdown.
    // Start and Stop reach it only while it exists.
    displayLifecycleHandler.Initialize = &DisplayLifecycle_Initialize;
    displayLifecycleHandler.Start = &DisplayLifecycle_Start;
    displayLifecycleHandler.Stop = &DisplayLifecycle_Stop;
    displayLifecycleHandler.Shutdown = &DisplayLifecycle_Shutdown;
    return context->display->RegisterLifecycleProvider(kUnityPluginName, kDisplaySubsystemId, &displayLifecycleHandler);
}
