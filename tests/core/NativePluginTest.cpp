// VeskXRCore loaded by the Unity host as a native plug-in of its own, as Unity would load it.
#include <gtest/gtest.h>

#include <VskD3D11Test.h>

#include <dlfcn.h>

#include <map>
#include <string>

#include "D3D11Support.h"
#include "UnityHost.h"

namespace {

// Snapshots the live Direct3D 11 object count of each listed kind into a map, so two snapshots
// compare with one equality check and a failing check prints the kind that differs.
std::map<std::string, UINT> LiveResources() {
    std::map<std::string, UINT> counts;
    for (const char* kind : {"Buffer", "VertexShader", "PixelShader", "InputLayout", "RasterizerState", "BlendState",
                             "DepthStencilState"}) {
        counts[kind] = VskD3D11_GetLiveObjectCount(kind);
    }
    return counts;
}

TEST(NativePlugin, TheCoreFollowsTheGraphicsDevicesEvents) {
    vsktest::Gpu gpu = vsktest::MakeGpu();
    const std::map<std::string, UINT> baseline = LiveResources();
    std::map<std::string, UINT> running = baseline;
    // While the core holds its device resources, the test expects two buffers and one object of
    // every other kind above the baseline; a baseline of 3 buffers, for example, expects 5.
    for (auto& [kind, count] : running) count += kind == "Buffer" ? 2 : 1;

    {
        unity_host::UnityHost::Options options;
        options.offer.device = gpu.device.Get();
        options.offer.renderer = kUnityGfxRendererD3D11;
        unity_host::UnityHost host(options);
        ASSERT_TRUE(host.LoadNative(VESK_CORE_LIBRARY)) << host.LastError();

        // Loading the library registers exactly one device-event callback with the host.
        EXPECT_EQ(host.DeviceEventCallbacks().size(), 1u);
        EXPECT_EQ(LiveResources(), running);  // the device ran already at load
        host.SendDeviceEvent(kUnityGfxDeviceEventAfterReset);
        EXPECT_EQ(LiveResources(), running);
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        // Shutdown must release everything the core created, back to the baseline; the Initialize
        // that follows must create the same set again.
        EXPECT_EQ(LiveResources(), baseline);
        host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
        EXPECT_EQ(LiveResources(), running);
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        EXPECT_EQ(LiveResources(), baseline);

        host.Unload();
        EXPECT_TRUE(host.DeviceEventCallbacks().empty());
    }
    // With RTLD_NOLOAD, dlopen returns null when the library is not resident, so a non-null handle
    // means a reference outlived Unload.
    EXPECT_EQ(dlopen(VESK_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "library stayed loaded";
}

}  // namespace
