// Device creation, DXGI adapters, interface ids and failure injection.
#include <gtest/gtest.h>

#include "D3D11Support.h"
#include "VskD3D11Test.h"

namespace {

using vsktest::ComPtr;

// Enumerates from a new DXGI factory on each call. Failures are reported with EXPECT, so a missing
// index yields a null adapter rather than ending the test.
ComPtr<IDXGIAdapter> AdapterAt(UINT index) {
    ComPtr<IDXGIFactory1> factory;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IDXGIAdapter> adapter;
    EXPECT_EQ(factory->EnumAdapters(index, &adapter), S_OK);
    return adapter;
}

// One D3D11CreateDevice call and its expected HRESULT; expectedLevel is checked only when expected
// is a success.
struct CreateCase {
    const char* name;
    bool withAdapter;
    D3D_DRIVER_TYPE driverType;
    UINT flags;
    std::vector<D3D_FEATURE_LEVEL> levels;  // empty: the runtime's default list
    // The cases pass 7 where creation can succeed and 6 to be refused with E_INVALIDARG.
    UINT sdkVersion;
    HRESULT expected;
    D3D_FEATURE_LEVEL expectedLevel;
};

// Rules the table pins down: an adapter requires D3D_DRIVER_TYPE_UNKNOWN, and UNKNOWN requires an
// adapter. The debug flag and the reference driver are refused. The first supported level in the
// list wins, so 11_1 is skipped and 10_0 chosen, while a list with no supported level fails. WARP
// accepts level 9_1.
TEST(D3D11Device, CreationRules) {
    const CreateCase cases[] = {
        {"hardware", false, D3D_DRIVER_TYPE_HARDWARE, 0, {}, 7, S_OK, D3D_FEATURE_LEVEL_11_0},
        {"adapter", true, D3D_DRIVER_TYPE_UNKNOWN, 0, {}, 7, S_OK, D3D_FEATURE_LEVEL_11_0},
        {"no debug layer", true, D3D_DRIVER_TYPE_UNKNOWN, D3D11_CREATE_DEVICE_DEBUG, {}, 7,
         DXGI_ERROR_SDK_COMPONENT_MISSING, {}},
        {"adapter needs UNKNOWN", true, D3D_DRIVER_TYPE_HARDWARE, 0, {}, 7, E_INVALIDARG, {}},
        {"UNKNOWN needs adapter", false, D3D_DRIVER_TYPE_UNKNOWN, 0, {}, 7, E_INVALIDARG, {}},
        {"SDK version", false, D3D_DRIVER_TYPE_HARDWARE, 0, {}, 6, E_INVALIDARG, {}},
        {"reference", false, D3D_DRIVER_TYPE_REFERENCE, 0, {}, 7, DXGI_ERROR_UNSUPPORTED, {}},
        {"first supported level", false, D3D_DRIVER_TYPE_HARDWARE, 0,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_10_0}, 7, S_OK, D3D_FEATURE_LEVEL_10_0},
        {"level 9", false, D3D_DRIVER_TYPE_WARP, 0, {D3D_FEATURE_LEVEL_9_1}, 7, S_OK, D3D_FEATURE_LEVEL_9_1},
        {"no supported level", false, D3D_DRIVER_TYPE_HARDWARE, 0, {D3D_FEATURE_LEVEL_11_1}, 7, E_INVALIDARG, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IDXGIAdapter> adapter = c.withAdapter ? AdapterAt(0) : nullptr;
        ComPtr<ID3D11Device> device;
        ComPtr<ID3D11DeviceContext> context;
        D3D_FEATURE_LEVEL level{};
        // An empty vector becomes a null pointer and a count of 0.
        const HRESULT hr = D3D11CreateDevice(adapter.Get(), c.driverType, nullptr, c.flags,
                                             c.levels.empty() ? nullptr : c.levels.data(),
                                             static_cast<UINT>(c.levels.size()), c.sdkVersion, &device, &level, &context);
        EXPECT_EQ(hr, c.expected);
        // Every failing case must leave both outputs null, not just return an error code.
        if (SUCCEEDED(c.expected)) {
            ASSERT_TRUE(device && context);
            EXPECT_EQ(level, c.expectedLevel);
            EXPECT_EQ(device->GetFeatureLevel(), c.expectedLevel);
            EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
        } else {
            EXPECT_FALSE(device);
            EXPECT_FALSE(context);
        }
    }
}

// The test expects exactly two adapters, with non-empty descriptions and different LUID low parts.
TEST(D3D11Device, AdapterEnumerationAndTheDevicesAdapter) {
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    std::vector<LUID> luids;
    // Enumeration runs until DXGI_ERROR_NOT_FOUND, which must also leave the adapter pointer null.
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter> adapter;
        const HRESULT hr = factory->EnumAdapters(i, &adapter);
        if (hr == DXGI_ERROR_NOT_FOUND) {
            EXPECT_FALSE(adapter);
            break;
        }
        ASSERT_EQ(hr, S_OK);
        DXGI_ADAPTER_DESC desc{};
        ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
        EXPECT_NE(desc.Description[0], L'\0');
        luids.push_back(desc.AdapterLuid);
    }
    ASSERT_EQ(luids.size(), 2u);
    EXPECT_NE(luids[0].LowPart, luids[1].LowPart);

    // A device made on adapter 1 reports that adapter, and its parent factory lists it.
    ComPtr<ID3D11Device> device;
    // The feature level and context outputs are null here; only the device is needed.
    ASSERT_EQ(D3D11CreateDevice(AdapterAt(1).Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    ComPtr<IDXGIDevice> dxgiDevice;
    // The device's IDXGIDevice parent is its adapter, matched to adapter 1 by both halves of the
    // LUID. That adapter's parent factory must enumerate index 1 as well, and the adapter has no
    // outputs.
    ASSERT_EQ(device.As(&dxgiDevice), S_OK);
    ComPtr<IDXGIAdapter> deviceAdapter;
    ASSERT_EQ(dxgiDevice->GetParent(IID_PPV_ARGS(&deviceAdapter)), S_OK);
    DXGI_ADAPTER_DESC desc{};
    deviceAdapter->GetDesc(&desc);
    EXPECT_EQ(desc.AdapterLuid.LowPart, luids[1].LowPart);
    EXPECT_EQ(desc.AdapterLuid.HighPart, luids[1].HighPart);
    ComPtr<IDXGIFactory> parent;
    ASSERT_EQ(deviceAdapter->GetParent(IID_PPV_ARGS(&parent)), S_OK);
    ComPtr<IDXGIAdapter> second;
    EXPECT_EQ(parent->EnumAdapters(1, &second), S_OK);
    ComPtr<IDXGIOutput> output;
    EXPECT_EQ(deviceAdapter->EnumOutputs(0, &output), DXGI_ERROR_NOT_FOUND);
}

// SetMultithreadProtected returns the previous setting, so FALSE here means protection was off
// until this call, and Enter and Leave must pair. The deferred context does not expose
// ID3D11Multithread at all.
TEST(D3D11Device, ThreadSettingsOfTheEncoderDevice) {
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Multithread> multithread;
    ASSERT_EQ(gpu.context.As(&multithread), S_OK);
    EXPECT_FALSE(multithread->SetMultithreadProtected(TRUE));
    EXPECT_TRUE(multithread->GetMultithreadProtected());
    multithread->Enter();
    multithread->Leave();

    ComPtr<ID3D11DeviceContext> deferred;
    ASSERT_EQ(gpu.device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_EQ(deferred.As(&multithread), E_NOINTERFACE);
    EXPECT_FALSE(multithread);

    ComPtr<IDXGIDevice1> dxgi;
    ASSERT_EQ(gpu.device.As(&dxgi), S_OK);
    // Priority 7 is accepted and 8 is refused with E_INVALIDARG; the refused call leaves the
    // stored value at 7.
    EXPECT_EQ(dxgi->SetGPUThreadPriority(7), S_OK);
    EXPECT_EQ(dxgi->SetGPUThreadPriority(8), E_INVALIDARG);
    INT priority = 0;
    dxgi->GetGPUThreadPriority(&priority);
    EXPECT_EQ(priority, 7);
    EXPECT_EQ(dxgi->SetMaximumFrameLatency(1), S_OK);
    UINT latency = 0;
    dxgi->GetMaximumFrameLatency(&latency);
    EXPECT_EQ(latency, 1u);
}

TEST(D3D11Device, InterfaceIdsAndQueries) {
    // __uuidof and the IID_ constants must name the same GUID, and distinct interfaces have
    // distinct ids.
    EXPECT_EQ(__uuidof(ID3D11Texture2D), IID_ID3D11Texture2D);
    EXPECT_NE(IID_ID3D11Texture2D, IID_ID3D11Buffer);
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
    ComPtr<IUnknown> unknownA, unknownB;
    ComPtr<IDXGIResource> resource;
    ASSERT_EQ(texture.As(&resource), S_OK);
    texture.As(&unknownA);
    resource.As(&unknownB);
    EXPECT_EQ(unknownA, unknownB);  // one identity whatever the interface asked through
    ComPtr<ID3D11Buffer> notABuffer;
    EXPECT_EQ(texture.As(&notABuffer), E_NOINTERFACE);
    // A null output pointer gets E_POINTER even for an interface the texture has.
    EXPECT_EQ(texture->QueryInterface(IID_ID3D11Resource, nullptr), E_POINTER);
    ComPtr<ID3D11Device> owner;
    // GetDevice must hand back the device that created the texture.
    texture->GetDevice(&owner);
    EXPECT_EQ(owner, gpu.device);
}

TEST(D3D11Device, InjectedFailures) {
    auto gpu = vsktest::MakeGpu();
    const D3D11_TEXTURE2D_DESC desc = vsktest::Describe({4, 4});
    // As the calls below show, the first number counts calls that pass before failures start, and
    // the second counts how many calls then fail. Here the first CreateTexture2D succeeds, the
    // second fails and the third succeeds again.
    VskD3D11_InjectFailure("CreateTexture2D", E_OUTOFMEMORY, 1, 1);
    ComPtr<ID3D11Texture2D> first, second, third;
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &first), S_OK);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &second), E_OUTOFMEMORY);
    // A failed creation leaves the output null.
    EXPECT_FALSE(second);
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &third), S_OK);

    VskD3D11_InjectFailure("D3D11CreateDevice", E_FAIL, 0, 5);
    // Clearing drops the pending device-creation failures, so MakeGpu succeeds.
    VskD3D11_ClearInjectedFailures();
    EXPECT_TRUE(vsktest::MakeGpu().device);
    // With nothing skipped, the very next deferred-context creation fails and the one after it
    // succeeds.
    VskD3D11_InjectFailure("CreateDeferredContext", E_OUTOFMEMORY, 0, 1);
    ComPtr<ID3D11DeviceContext> deferred;
    EXPECT_EQ(gpu.device->CreateDeferredContext(0, &deferred), E_OUTOFMEMORY);
    EXPECT_EQ(gpu.device->CreateDeferredContext(0, &deferred), S_OK);
}

}  // namespace
