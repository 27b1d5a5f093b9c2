/*
 * Keeps the list of device-event callbacks behind one mutex and calls them on request. Every
 * access to the list takes the lock, but Send works on the copy that Callbacks returns, so no
 * callback runs while the lock is held.
 */
#include "DeviceEvents.h"

#include <algorithm>

namespace unity_host {

void DeviceEvents::Register(IUnityGraphicsDeviceEventCallback callback) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Null and already-registered callbacks are ignored, so each callback is in the list at most
    // once.
    if (callback != nullptr && std::find(m_Callbacks.begin(), m_Callbacks.end(), callback) == m_Callbacks.end()) {
        m_Callbacks.push_back(callback);
    }
}

void DeviceEvents::Unregister(IUnityGraphicsDeviceEventCallback callback) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Callbacks.erase(std::remove(m_Callbacks.begin(), m_Callbacks.end(), callback), m_Callbacks.end());
}

std::vector<IUnityGraphicsDeviceEventCallback> DeviceEvents::Callbacks() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Callbacks;
}

// Because Send walks a snapshot, a callback unregistered during Send is still called in that
// round, and one registered during Send is first called by the next.
void DeviceEvents::Send(UnityGfxDeviceEventType type) {
    // Called outside the lock: a callback may register or unregister.
    for (IUnityGraphicsDeviceEventCallback callback : Callbacks()) callback(type);
}

}  // namespace unity_host
