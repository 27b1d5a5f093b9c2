#include "runtime/UnityGraphicsHook.h"

#include <string>

#include <windows.h>

#include "runtime/RenderAPI.h"

IUnityInterfaces* s_Interfaces = nullptr;
IUnityGraphics* s_GraphicsInterface = nullptr;
RenderAPI* s_CurrentAPI = nullptr;
UnityGfxRenderer s_RendererType = kUnityGfxRendererNull;

namespace {

// Reported as a debug build's assertion would report it, under the library's name.
void ReportFailedAssertion(const char* expression, const char* source, int line) {
    const std::string text =
        std::string("Assertion failed: ") + expression + ", file " + source + ", line " + std::to_string(line) + "\n";
    OutputDebugStringA(text.c_str());
}

void DeleteCurrentAPI() {
    delete s_CurrentAPI;
    s_CurrentAPI = nullptr;
}

}  // namespace

void UNITY_INTERFACE_API UnityPluginLoad(IUnityInterfaces* unityInterfaces) {
    s_Interfaces = unityInterfaces;
    s_GraphicsInterface = s_Interfaces->Get<IUnityGraphics>();
    s_GraphicsInterface->RegisterDeviceEventCallback(HandleGraphicsDeviceEvent);
    // A device that runs already gets no initialize event of its own.
    HandleGraphicsDeviceEvent(kUnityGfxDeviceEventInitialize);
}

void UNITY_INTERFACE_API UnityPluginUnload() {
    s_GraphicsInterface->UnregisterDeviceEventCallback(HandleGraphicsDeviceEvent);
}

void UNITY_INTERFACE_API HandleGraphicsDeviceEvent(UnityGfxDeviceEventType eventType) {
    if (eventType == kUnityGfxDeviceEventInitialize) {
        if (s_CurrentAPI != nullptr) {
            // An initialize without a shutdown since the last one (UnityPluginLoad twice): the old
            // back end goes as at a shutdown, so its resources neither leak nor exist twice.
            ReportFailedAssertion("s_CurrentAPI == NULL", "veskxrcore", 84);
            s_CurrentAPI->HandleDeviceEvent(kUnityGfxDeviceEventShutdown, s_Interfaces);
            DeleteCurrentAPI();
        }
        s_RendererType = s_GraphicsInterface->GetRenderer();
        s_CurrentAPI = NewRenderAPI(s_RendererType);
    }

    if (s_CurrentAPI != nullptr) s_CurrentAPI->HandleDeviceEvent(eventType, s_Interfaces);

    if (eventType == kUnityGfxDeviceEventShutdown) {
        DeleteCurrentAPI();
        s_RendererType = kUnityGfxRendererNull;
    }
}
