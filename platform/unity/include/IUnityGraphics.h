// Unity's graphics interface: which renderer runs and the device-event notifications.
#pragma once

#include "IUnityInterface.h"

// The numbering has gaps and these values travel across the binary boundary with Unity, so an
// entry must keep its number. GetRenderer's result is compared against them.
enum UnityGfxRenderer : int32_t {
    kUnityGfxRendererD3D11 = 2,
    kUnityGfxRendererNull = 4,
    kUnityGfxRendererD3D12 = 18,
};

enum UnityGfxDeviceEventType : int32_t {
    kUnityGfxDeviceEventInitialize = 0,
    kUnityGfxDeviceEventShutdown = 1,
    kUnityGfxDeviceEventBeforeReset = 2,
    kUnityGfxDeviceEventAfterReset = 3,
};

// UNITY_INTERFACE_API makes the callback __stdcall on Windows, so a function registered through
// RegisterDeviceEventCallback must be declared with the same macro or its type will not match.
typedef void(UNITY_INTERFACE_API* IUnityGraphicsDeviceEventCallback)(UnityGfxDeviceEventType eventType);

// Opaque handles of Unity's render buffers and textures.
typedef struct RenderSurfaceBase* UnityRenderBuffer;
typedef unsigned int UnityTextureID;

// Unity fills this table and the plugin reads it by field position, so the four entries must stay
// in this order with nothing inserted between them.
UNITY_DECLARE_INTERFACE(IUnityGraphics) {
    UnityGfxRenderer(UNITY_INTERFACE_API* GetRenderer)();
    void(UNITY_INTERFACE_API* RegisterDeviceEventCallback)(IUnityGraphicsDeviceEventCallback callback);
    void(UNITY_INTERFACE_API* UnregisterDeviceEventCallback)(IUnityGraphicsDeviceEventCallback callback);
    int(UNITY_INTERFACE_API* ReserveEventIDRange)(int count);
};
UNITY_REGISTER_INTERFACE_GUID(0x7CBA0A9CA4DDB544, 0x8C5AD4926EB17B11, IUnityGraphics)
