// Unity's graphics-device events as the host sends them: the callbacks plug-ins registered
// with IUnityGraphics, and the renderer the host says it runs.
#pragma once

#include <mutex>
#include <vector>

#include "IUnityGraphics.h"

namespace unity_host {

class DeviceEvents {
public:
    explicit DeviceEvents(UnityGfxRenderer renderer) : m_Renderer(renderer) {}

    UnityGfxRenderer Renderer() const { return m_Renderer; }

    // A callback registered twice is called once; unregistering an unknown one does nothing.
    void Register(IUnityGraphicsDeviceEventCallback callback);
    void Unregister(IUnityGraphicsDeviceEventCallback callback);
    std::vector<IUnityGraphicsDeviceEventCallback> Callbacks() const;

    // Calls every registered callback with the event, on the calling thread, in registration order.
    void Send(UnityGfxDeviceEventType type);

private:
    const UnityGfxRenderer m_Renderer;
    mutable std::mutex m_Mutex;
    std::vector<IUnityGraphicsDeviceEventCallback> m_Callbacks;
};

}  // namespace unity_host
