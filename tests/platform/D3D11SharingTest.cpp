// Shared textures across devices and threads, work that other devices see only once it has run,
// and keyed mutexes.
#include <gtest/gtest.h>

#include <thread>

#include <VskD3D11Driver.h>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

// Failures are recorded with EXPECT, not ASSERT, so the caller still gets a handle: null if
// QueryInterface or GetSharedHandle failed.
HANDLE SharedHandleOf(ID3D11Texture2D* texture) {
    ComPtr<IDXGIResource> resource;
    EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(&resource)), S_OK);
    HANDLE handle = nullptr;
    EXPECT_EQ(resource->GetSharedHandle(&handle), S_OK);
    return handle;
}

TEST(D3D11Sharing, SecondDeviceSeesTheSamePixels) {
    auto host = vsktest::MakeGpu();
    auto encoder = vsktest::MakeGpu();
    const auto pixels = vsktest::Pattern(6, 4, 3);
    ComPtr<ID3D11Texture2D> original =
        vsktest::MakeTexture(host.device.Get(), {6, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                                 D3D11_RESOURCE_MISC_SHARED},
                             {pixels});
    HANDLE handle = SharedHandleOf(original.Get());
    ASSERT_NE(handle, nullptr);

    ComPtr<ID3D11Texture2D> opened;
    ASSERT_EQ(encoder.device->OpenSharedResource(handle, IID_PPV_ARGS(&opened)), S_OK);
    // Opening gives the second device an object of its own, not the host's pointer.
    EXPECT_NE(opened, original);
    ComPtr<ID3D11Device> owner;
    opened->GetDevice(&owner);
    // The opened texture reports the encoder's device as its owner.
    EXPECT_EQ(owner, encoder.device);
    D3D11_TEXTURE2D_DESC desc{};
    opened->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 6u);
    // The opened texture hands back the same handle it was opened from.
    EXPECT_EQ(SharedHandleOf(opened.Get()), handle);
    EXPECT_EQ(vsktest::ReadBack(encoder.device.Get(), encoder.context.Get(), opened.Get()), pixels);

    // Drawing on the host shows on the encoder's device.
    ComPtr<ID3D11RenderTargetView> target;
    ASSERT_EQ(host.device->CreateRenderTargetView(original.Get(), nullptr, &target), S_OK);
    const FLOAT blue[4] = {0, 0, 1, 1};
    host.context->ClearRenderTargetView(target.Get(), blue);
    // The clear is queued on the host; Flush runs it so the encoder's read-back sees blue.
    host.context->Flush();
    EXPECT_EQ(vsktest::ReadBack(encoder.device.Get(), encoder.context.Get(), opened.Get()),
              std::vector<uint32_t>(24, Rgba(0, 0, 255, 255)));
}

TEST(D3D11Sharing, ReadOnAnotherThreadWhileTheHostDraws) {
    auto host = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> shared = vsktest::MakeTexture(
        host.device.Get(), {64, 32, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_RESOURCE_MISC_SHARED});
    ComPtr<ID3D11RenderTargetView> target;
    ASSERT_EQ(host.device->CreateRenderTargetView(shared.Get(), nullptr, &target), S_OK);
    HANDLE handle = SharedHandleOf(shared.Get());
    // The encoder thread makes its own device and opens the texture by handle. It reads 20 times
    // while the main thread clears 20 times.
    std::thread encoder([handle] {
        auto gpu = vsktest::MakeGpu();
        ComPtr<ID3D11Texture2D> opened;
        ASSERT_EQ(gpu.device->OpenSharedResource(handle, IID_PPV_ARGS(&opened)), S_OK);
        for (int i = 0; i < 20; ++i) {
            // Each read sees whole clears: one colour or the other.
            const auto texels = vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), opened.Get());
            // A read that caught a clear halfway would show texels that differ.
            for (uint32_t texel : texels) ASSERT_EQ(texel, texels[0]);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // The red channel alternates between 0 and 1 from one clear to the next.
        const FLOAT color[4] = {static_cast<FLOAT>(i % 2), 0, 0, 1};
        host.context->ClearRenderTargetView(target.Get(), color);
        host.context->Flush();
    }
    encoder.join();
}

// A host and an encoder device that opened the host's shared texture, as in thread mode.
struct SharedPair {
    // The default member initializers below create host and encoder before this body runs, even
    // though they are declared after it.
    explicit SharedPair(UINT miscFlags) {
        texture = vsktest::MakeTexture(host.device.Get(), {4, 2, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                                            miscFlags});
        EXPECT_EQ(host.device->CreateRenderTargetView(texture.Get(), nullptr, &target), S_OK);
        EXPECT_EQ(encoder.device->OpenSharedResource(SharedHandleOf(texture.Get()), IID_PPV_ARGS(&opened)), S_OK);
    }
    void HostClears(uint8_t red) {
        // A red byte of 200 becomes 200 / 255, which reads back as 200.
        const FLOAT color[4] = {red / 255.0f, 0, 0, 1};
        host.context->ClearRenderTargetView(target.Get(), color);
    }
    // What the encoder device reads, as a driver on it does (no copy on the host).
    uint32_t EncoderSees() {
        // Eight texels at pitch 16 cover the 4 x 2 texture; only the first is returned, since
        // every clear here fills the whole texture.
        std::vector<uint32_t> texels(8);
        EXPECT_EQ(VskD3D11_ReadSubresource(opened.Get(), 0, texels.data(), 16, texels.size() * 4), S_OK);
        return texels[0];
    }
    vsktest::Gpu host = vsktest::MakeGpu();
    vsktest::Gpu encoder = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;
    ComPtr<ID3D11Texture2D> opened;
};

TEST(D3D11Sharing, AnotherDeviceSeesTheWorkOfAContextOnlyOnceItHasRun) {
    struct Case {
        const char* name;
        void (*run)(SharedPair&);
    };
    // Each case is one way of getting the host's queued clear to run. Every case gets a new pair.
    const Case cases[] = {
        {"Flush", [](SharedPair& p) { p.host.context->Flush(); }},
        {"Map on the writing context",
         [](SharedPair& p) { vsktest::ReadBack(p.host.device.Get(), p.host.context.Get(), p.texture.Get()); }},
        {"a driver's read of one of the writer's textures",
         [](SharedPair& p) {
             std::vector<uint32_t> texels(8);
             EXPECT_EQ(VskD3D11_ReadSubresource(p.texture.Get(), 0, texels.data(), 16, texels.size() * 4), S_OK);
         }},
        {"the writer's device let go",
         [](SharedPair& p) {
             p.target.Reset();
             p.texture.Reset();
             // Releasing the view, the texture and then the whole host Gpu leaves no reference to
             // the writing device. That alone must run its queued work.
             p.host = {};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPair pair(D3D11_RESOURCE_MISC_SHARED);
        pair.HostClears(200);
        // An indexed draw of zero indices changes no pixel but adds work queued after the clear.
        pair.host.context->DrawIndexed(0, 0, 0);  // queued behind the clear, draws nothing
        // Still queued on the host, the clear is not yet visible to the encoder's read.
        EXPECT_EQ(pair.EncoderSees(), Rgba(0, 0, 0, 0)) << "before the host's work ran";
        c.run(pair);
        EXPECT_EQ(pair.EncoderSees(), Rgba(200, 0, 0, 255));
    }
}

TEST(D3D11Sharing, QueuedWorkRunsInOrderWithTheStateItWasIssuedWith) {
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> first = vsktest::MakeTexture(gpu.device.Get(), {2, 2});
    ComPtr<ID3D11Texture2D> second = vsktest::MakeTexture(gpu.device.Get(), {2, 2});
    ComPtr<ID3D11RenderTargetView> view;
    ASSERT_EQ(gpu.device->CreateRenderTargetView(first.Get(), nullptr, &view), S_OK);
    const FLOAT green[4] = {0, 1, 0, 1};
    gpu.context->ClearRenderTargetView(view.Get(), green);
    // The copy is queued between two clears of first. It must take the green present when it was
    // issued, not the blue that follows.
    gpu.context->CopyResource(second.Get(), first.Get());
    const FLOAT blue[4] = {0, 0, 1, 1};
    gpu.context->ClearRenderTargetView(view.Get(), blue);
    // ReadBack runs the queue, so both textures show their final contents.
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), second.Get()),
              std::vector<uint32_t>(4, Rgba(0, 255, 0, 255)));
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), first.Get()),
              std::vector<uint32_t>(4, Rgba(0, 0, 255, 255)));
}

TEST(D3D11KeyedMutex, OnlyTheDeviceHoldingTheKeyReadsOrWritesTheTexture) {
    SharedPair pair(D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
    ComPtr<IDXGIKeyedMutex> hostKey, encoderKey;
    ASSERT_EQ(pair.texture.As(&hostKey), S_OK);
    ASSERT_EQ(pair.opened.As(&encoderKey), S_OK);
    ComPtr<ID3D11Texture2D> copy = vsktest::MakeTexture(pair.encoder.device.Get(), {4, 2});
    const std::vector<uint32_t> marked(8, Rgba(1, 2, 3, 4));
    // Marking the encoder's own texture shows whether a later copy into it happened at all.
    pair.encoder.context->UpdateSubresource(copy.Get(), 0, nullptr, marked.data(), 16, 0);

    // Nobody holds the key: neither device's work touches the texture.
    pair.HostClears(90);
    pair.host.context->Flush();
    pair.encoder.context->CopyResource(copy.Get(), pair.opened.Get());
    EXPECT_EQ(vsktest::ReadBack(pair.encoder.device.Get(), pair.encoder.context.Get(), copy.Get()), marked)
        << "a copy from the texture without its key leaves the destination untouched";
    std::vector<uint32_t> texels(8);
    // A driver read of a keyed texture whose key is not held fails with DXGI_ERROR_INVALID_CALL.
    EXPECT_EQ(VskD3D11_ReadSubresource(pair.opened.Get(), 0, texels.data(), 16, texels.size() * 4),
              DXGI_ERROR_INVALID_CALL);

    // The host takes the key, draws, and hands the key over with its work done.
    ASSERT_EQ(hostKey->AcquireSync(0, 100), S_OK);
    EXPECT_EQ(vsktest::ReadBack(pair.host.device.Get(), pair.host.context.Get(), pair.texture.Get()),
              std::vector<uint32_t>(8, 0u))
        << "the clear without the key did nothing";
    pair.HostClears(120);
    // This copy into the shared texture comes from a device without the key, so it is dropped. The
    // encoder later sees 120, not the marked colour.
    pair.encoder.context->CopyResource(pair.opened.Get(), copy.Get());  // the encoder has no key
    pair.encoder.context->Flush();
    // Releasing with key 1 hands the texture on, with the host's clear done, to whoever acquires
    // with key 1.
    ASSERT_EQ(hostKey->ReleaseSync(1), S_OK);
    ASSERT_EQ(encoderKey->AcquireSync(1, 100), S_OK);
    EXPECT_EQ(pair.EncoderSees(), Rgba(120, 0, 0, 255));
    pair.encoder.context->CopyResource(copy.Get(), pair.opened.Get());
    EXPECT_EQ(vsktest::ReadBack(pair.encoder.device.Get(), pair.encoder.context.Get(), copy.Get()),
              std::vector<uint32_t>(8, Rgba(120, 0, 0, 255)));
    // Releasing with key 0 returns the texture to the key it started with.
    EXPECT_EQ(encoderKey->ReleaseSync(0), S_OK);
}

TEST(D3D11Sharing, HandlesOnlyForSharedTexturesAndOnlyWhileTheyLive) {
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> plain = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
    ComPtr<IDXGIResource> resource;
    ASSERT_EQ(plain.As(&resource), S_OK);
    // Starting from a non-null value shows that the failed call sets the handle to null.
    HANDLE handle = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(resource->GetSharedHandle(&handle), E_INVALIDARG);
    EXPECT_EQ(handle, nullptr);

    ComPtr<ID3D11Texture2D> shared = vsktest::MakeTexture(
        gpu.device.Get(), {4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_SHARED});
    handle = SharedHandleOf(shared.Get());
    // Once the shared texture is gone its handle no longer opens, and a null handle never does.
    shared.Reset();
    ComPtr<ID3D11Texture2D> opened;
    EXPECT_EQ(gpu.device->OpenSharedResource(handle, IID_PPV_ARGS(&opened)), E_INVALIDARG);
    EXPECT_EQ(gpu.device->OpenSharedResource(nullptr, IID_PPV_ARGS(&opened)), E_INVALIDARG);
}

TEST(D3D11KeyedMutex, KeysPassOwnershipBetweenDevices) {
    auto host = vsktest::MakeGpu();
    auto encoder = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> plain = vsktest::MakeTexture(host.device.Get(), {4, 4});
    ComPtr<IDXGIKeyedMutex> none;
    // Textures without the keyed-mutex flag do not expose IDXGIKeyedMutex.
    EXPECT_EQ(plain.As(&none), E_NOINTERFACE);  // only keyed-mutex textures offer it

    ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(
        host.device.Get(),
        {4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX});
    ComPtr<ID3D11Texture2D> opened;
    ASSERT_EQ(encoder.device->OpenSharedResource(SharedHandleOf(texture.Get()), IID_PPV_ARGS(&opened)), S_OK);
    ComPtr<IDXGIKeyedMutex> hostMutex, encoderMutex;
    ASSERT_EQ(texture.As(&hostMutex), S_OK);
    ASSERT_EQ(opened.As(&encoderMutex), S_OK);

    EXPECT_EQ(hostMutex->AcquireSync(0, INFINITE), S_OK);
    // A second acquire by the current owner fails at once rather than waiting.
    EXPECT_EQ(hostMutex->AcquireSync(0, 0), DXGI_ERROR_INVALID_CALL);  // not re-entrant
    // The encoder waits 10 ms for key 0 while the host holds it and times out; the timeout comes
    // back as WAIT_TIMEOUT cast to HRESULT.
    EXPECT_EQ(encoderMutex->AcquireSync(0, 10), static_cast<HRESULT>(WAIT_TIMEOUT));
    EXPECT_EQ(encoderMutex->ReleaseSync(0), DXGI_ERROR_INVALID_CALL);  // not the owner
    EXPECT_EQ(hostMutex->ReleaseSync(1), S_OK);
    // After a release with key 1, an acquire with key 0 keeps waiting until it times out.
    EXPECT_EQ(encoderMutex->AcquireSync(0, 10), static_cast<HRESULT>(WAIT_TIMEOUT));  // released with key 1
    EXPECT_EQ(encoderMutex->AcquireSync(1, 10), S_OK);

    // A waiter on another thread gets it as soon as the owner releases with its key.
    HRESULT waited = E_FAIL;
    // The waiter asks for key 2 with no time limit. The encoder's release with key 2 below is what
    // lets it return, and join makes its result safe to read.
    std::thread waiter([&] { waited = hostMutex->AcquireSync(2, INFINITE); });
    EXPECT_EQ(encoderMutex->ReleaseSync(2), S_OK);
    waiter.join();
    EXPECT_EQ(waited, S_OK);
    EXPECT_EQ(hostMutex->ReleaseSync(0), S_OK);
}

}  // namespace
