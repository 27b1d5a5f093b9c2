// The Unity interfaces the host serves by GUID, each routed to the host's recorder.
#pragma once

#include <map>
#include <utility>

#include "DeviceEvents.h"
#include "HostRecorder.h"
#include "IUnityGraphics.h"
#include "IUnityGraphicsD3D11.h"
#include "IUnityInterface.h"
#include "IUnityXRDisplay.h"
#include "IUnityXRInput.h"
#include "IUnityXRTrace.h"

namespace unity_host {

// Which interfaces this Unity offers; a missing one is looked up as null.
struct InterfaceOffer {
    bool display = true;
    bool input = true;
    bool trace = true;
    ID3D11Device* device = nullptr;  // what IUnityGraphicsD3D11::GetDevice hands out
    UnityGfxRenderer renderer = kUnityGfxRendererD3D11;  // what IUnityGraphics::GetRenderer reports
};

// Unity's C entry points carry no context, so one set of tables is live per process.
class HostInterfaces {
public:
    HostInterfaces(HostRecorder& recorder, InterfaceOffer offer);
    ~HostInterfaces();

    HostInterfaces(const HostInterfaces&) = delete;
    HostInterfaces& operator=(const HostInterfaces&) = delete;

    IUnityInterfaces* Registry() { return &m_Registry; }
    HostRecorder& Recorder() { return m_Recorder; }
    IUnityInterface* Find(const UnityInterfaceGUID& guid);
    void Register(const UnityInterfaceGUID& guid, IUnityInterface* ptr);
    ID3D11Device* Device() const { return m_Offer.device; }
    DeviceEvents& GraphicsDeviceEvents() { return m_DeviceEvents; }

    static HostInterfaces& Active();

private:
    HostRecorder& m_Recorder;
    const InterfaceOffer m_Offer;
    DeviceEvents m_DeviceEvents;
    IUnityInterfaces m_Registry{};
    IUnityGraphics m_Graphics{};
    IUnityGraphicsD3D11 m_D3D11{};
    IUnityXRDisplayInterface m_Display{};
    IUnityXRInputInterface m_Input{};
    IUnityXRTrace m_Trace{};
    std::map<std::pair<unsigned long long, unsigned long long>, IUnityInterface*> m_Registered;
};

}  // namespace unity_host
