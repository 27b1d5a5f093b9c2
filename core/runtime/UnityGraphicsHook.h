// The core's own Unity native plug-in entries: they follow Unity's graphics-device events and
// keep a render back end for the current device. The preview path does not use them.
#pragma once

#include "IUnityGraphics.h"

class RenderAPI;

extern "C" {
UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginLoad(IUnityInterfaces* unityInterfaces);
UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginUnload();
}

// The callback registered with IUnityGraphics; UnityPluginLoad also calls it with initialize.
void UNITY_INTERFACE_API HandleGraphicsDeviceEvent(UnityGfxDeviceEventType eventType);

// Set by UnityPluginLoad; the host calls the entries and the callback one at a time, so no lock.
extern IUnityInterfaces* s_Interfaces;
extern IUnityGraphics* s_GraphicsInterface;
// The back end of the current device, null without one.
extern RenderAPI* s_CurrentAPI;
// Unity's renderer id while a device runs, kUnityGfxRendererNull otherwise.
extern UnityGfxRenderer s_RendererType;
