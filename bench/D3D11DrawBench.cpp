// Cost of the software Direct3D 11 path at the preview's sizes: compositing two eyes side by
// side through a deferred context, and reading the result back as the encoders do.
//
// BM_CompositeEyes draws eyes as large as their halves of the target (texels copied 1:1 over the
// clear, as the compositor's frames are); BM_CompositeScaledEyes draws smaller eyes stretched
// over the same halves (each pixel shaded and sampled); BM_CompositeEyesReference is the first
// through the layer's reference draw, every pixel tested and shaded on its own. The read-backs
// include writing out the clear colour wherever a frame left it.
#include <benchmark/benchmark.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <vector>

#include "EyeTextureDesc.h"
#include "VskD3D11Driver.h"
#include "VskD3D11Test.h"

namespace {

using Microsoft::WRL::ComPtr;

// Passed to CreateVertexShader and CreateInputLayout as the shader's bytecode with sizeof, so the
// length counts the terminating null; the same vertex tag also checks the input layout.
constexpr char kQuadVs[] = "VSK-SHADER:compositor.quad.vs";
constexpr char kQuadPs[] = "VSK-SHADER:compositor.quad.ps";

// Everything one benchmark draws with; width and height are the whole target's, twice the eye
// wide, and quads and eyes are indexed by eye, 0 for left and 1 for right.
struct Scene {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11DeviceContext> deferred;
    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11RenderTargetView> targetView;
    ComPtr<ID3D11ShaderResourceView> eyes[2];
    ComPtr<ID3D11Buffer> quads[2];
    ComPtr<ID3D11Buffer> indices;
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11SamplerState> sampler;
    UINT width = 0, height = 0;
};

// Keeps the eye format and single mip but replaces its bindings, so a caller can pass 0 for both,
// as the staging read-back must.
D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, UINT bind, UINT misc) {
    D3D11_TEXTURE2D_DESC desc = EyeTextureDesc(width, height);
    desc.BindFlags = bind;
    desc.MiscFlags = misc;
    return desc;
}

// Default usage with no CPU access: the contents come only from the initial data, so data must
// point at size readable bytes.
ComPtr<ID3D11Buffer> Buffer(ID3D11Device* device, UINT bind, const void* data, UINT size) {
    D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ComPtr<ID3D11Buffer> buffer;
    device->CreateBuffer(&desc, &initial, &buffer);
    return buffer;
}

// A target of two eyes side by side, eye x eye each, showing textures of texels x texels.
Scene MakeScene(UINT eye, UINT texels) {
    // Shared and bindable as both render target and shader resource, so the composited frame can
    // be drawn to and also read elsewhere.
    Scene s;
    s.width = 2 * eye;
    s.height = eye;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &s.device, nullptr,
                      &s.context);
    s.device->CreateDeferredContext(0, &s.deferred);
    auto targetDesc = TextureDesc(s.width, s.height, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                  D3D11_RESOURCE_MISC_SHARED);
    s.device->CreateTexture2D(&targetDesc, nullptr, &s.target);
    s.device->CreateRenderTargetView(s.target.Get(), nullptr, &s.targetView);
    std::vector<uint32_t> pattern(size_t{texels} * texels);
    // The multiplication wraps modulo 2^32, so neighbouring texels differ and sampling never reads
    // a flat colour.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = 0x80402010u + static_cast<uint32_t>(i * 2654435761u);
    D3D11_SUBRESOURCE_DATA data{pattern.data(), texels * 4, 0};
    // Both eyes get the same pattern; one description and one initial data serve the two textures.
    auto eyeDesc = TextureDesc(texels, texels, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0);
    for (auto& view : s.eyes) {
        ComPtr<ID3D11Texture2D> texture;
        s.device->CreateTexture2D(&eyeDesc, &data, &texture);
        s.device->CreateShaderResourceView(texture.Get(), nullptr, &view);
    }
    // Five floats per vertex, position then texture coordinate: the left quad spans x from -1 to
    // 0, the right from 0 to 1, and v = 0 sits at the bottom, so each eye is drawn upside down in
    // clip space.
    const float left[] = {-1, -1, 0.5f, 0, 0, 0, 1, 0.5f, 1, 1, 0, -1, 0.5f, 1, 0, -1, 1, 0.5f, 0, 1};
    const float right[] = {0, -1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 1, 1, -1, 0.5f, 1, 0, 0, 1, 0.5f, 0, 1};
    // Two triangles per quad over four vertices: bottom-left, top-right, bottom-right, then
    // bottom-left, top-left, top-right.
    const uint16_t indices[] = {0, 1, 2, 0, 3, 1};
    s.quads[0] = Buffer(s.device.Get(), D3D11_BIND_VERTEX_BUFFER, left, sizeof(left));
    s.quads[1] = Buffer(s.device.Get(), D3D11_BIND_VERTEX_BUFFER, right, sizeof(right));
    s.indices = Buffer(s.device.Get(), D3D11_BIND_INDEX_BUFFER, indices, sizeof(indices));
    s.device->CreateVertexShader(kQuadVs, sizeof(kQuadVs), nullptr, &s.vs);
    s.device->CreatePixelShader(kQuadPs, sizeof(kQuadPs), nullptr, &s.ps);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    s.device->CreateInputLayout(elements, 2, kQuadVs, sizeof(kQuadVs), &s.layout);
    // The default sampler filters linearly; wrap addressing replaces its clamp.
    D3D11_SAMPLER_DESC sampler = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    s.device->CreateSamplerState(&sampler, &s.sampler);
    return s;
}

// One frame as the eye compositor draws it: recorded, then executed on the immediate context.
void Composite(Scene& s) {
    // FinishCommandList with FALSE leaves the deferred context with default state, so every frame
    // must set all of this again before drawing.
    ID3D11DeviceContext* d = s.deferred.Get();
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(s.width), static_cast<float>(s.height), 0, 1};
    // Each quad covers its half of the viewport exactly, so the clear is drawn over wherever the
    // eyes land.
    const FLOAT clear[4] = {0.4f, 0, 0, 1};
    d->ClearRenderTargetView(s.targetView.Get(), clear);
    d->OMSetRenderTargets(1, s.targetView.GetAddressOf(), nullptr);
    d->RSSetViewports(1, &viewport);
    d->IASetInputLayout(s.layout.Get());
    d->IASetIndexBuffer(s.indices.Get(), DXGI_FORMAT_R16_UINT, 0);
    d->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    d->VSSetShader(s.vs.Get(), nullptr, 0);
    d->PSSetShader(s.ps.Get(), nullptr, 0);
    d->PSSetSamplers(0, 1, s.sampler.GetAddressOf());
    // 20 bytes is the five floats of a vertex, matching the layout's offsets 0 and 12.
    const UINT stride = 20, offset = 0;
    for (int eye = 0; eye < 2; ++eye) {
        d->IASetVertexBuffers(0, 1, s.quads[eye].GetAddressOf(), &stride, &offset);
        d->PSSetShaderResources(0, 1, s.eyes[eye].GetAddressOf());
        d->DrawIndexed(6, 0, 0);
    }
    ComPtr<ID3D11CommandList> list;
    d->FinishCommandList(FALSE, &list);
    // TRUE restores the immediate context's own state after the list runs, as a host that shares
    // that context would need.
    s.context->ExecuteCommandList(list.Get(), TRUE);
}

void BM_CompositeEyes(benchmark::State& state) {
    // Eye and texture size are equal, so each eye is drawn 1:1; at 1440 a frame is 2880 x 1440 =
    // 4,147,200 pixels.
    Scene scene = MakeScene(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(0)));
    for (auto _ : state) Composite(scene);
    state.SetItemsProcessed(state.iterations() * scene.width * scene.height);
    state.SetLabel("pixels");
}
BENCHMARK(BM_CompositeEyes)->Arg(512)->Arg(1440)->Unit(benchmark::kMillisecond);

void BM_CompositeScaledEyes(benchmark::State& state) {
    const auto eye = static_cast<UINT>(state.range(0));
    // Integer scaling: 1440 gives 1280-texel eyes and 512 gives 455, each stretched over its half
    // of the target.
    Scene scene = MakeScene(eye, eye * 8 / 9);
    for (auto _ : state) Composite(scene);
    state.SetItemsProcessed(state.iterations() * scene.width * scene.height);
    state.SetLabel("pixels");
}
BENCHMARK(BM_CompositeScaledEyes)->Arg(512)->Arg(1440)->Unit(benchmark::kMillisecond);

void BM_CompositeEyesReference(benchmark::State& state) {
    Scene scene = MakeScene(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(0)));
    // Switched off again after the loop so the benchmarks that run later draw through the usual
    // path.
    VskD3D11_UseReferenceDraw(TRUE);
    for (auto _ : state) Composite(scene);
    VskD3D11_UseReferenceDraw(FALSE);
    state.SetItemsProcessed(state.iterations() * scene.width * scene.height);
    state.SetLabel("pixels");
}
BENCHMARK(BM_CompositeEyesReference)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_DriverReadBack(benchmark::State& state) {
    Scene scene = MakeScene(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(0)));
    // At 1440 the target is 2880 x 1440 x 4 = 16,588,800 bytes, read with rows packed at width x
    // 4.
    std::vector<uint8_t> frame(size_t{scene.width} * scene.height * 4);
    for (auto _ : state) {
        VskD3D11_ReadSubresource(scene.target.Get(), 0, frame.data(), scene.width * 4, frame.size());
        // Keeps the copied buffer live so the read cannot be dropped as unused.
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_DriverReadBack)->Arg(1440)->Unit(benchmark::kMillisecond);

void BM_StagingReadBack(benchmark::State& state) {
    Scene scene = MakeScene(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(0)));
    // Staging textures take no bindings and no misc flags, hence the zeros, plus CPU read access.
    auto desc = TextureDesc(scene.width, scene.height, 0, 0);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    scene.device->CreateTexture2D(&desc, nullptr, &staging);
    for (auto _ : state) {
        scene.context->CopyResource(staging.Get(), scene.target.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Map waits for the copy before it returns; the pointer is only kept alive, not read, so
        // the figure is the copy and the wait.
        scene.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        benchmark::DoNotOptimize(mapped.pData);
        scene.context->Unmap(staging.Get(), 0);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{scene.width} * scene.height * 4);
}
BENCHMARK(BM_StagingReadBack)->Arg(1440)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
