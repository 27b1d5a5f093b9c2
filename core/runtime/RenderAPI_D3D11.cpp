/*
 * The initialize event takes Unity's device and builds buffers, shaders and fixed states once; the
 * shutdown event releases them. DrawTriangles then reuses those objects on each call, binding them
 * to the device's immediate context, uploading the matrix and vertices, and drawing. Initialize
 * has to come before any draw, since the draw relies on mDevice and the resources.
 */
#include "runtime/RenderAPI_D3D11.h"

#include <algorithm>

#include <windows.h>

#include "IUnityGraphicsD3D11.h"
#include "runtime/RenderAPIShaders.h"
#include "runtime/ReleaseAndClear.h"

namespace {

// 64 vertices of 16 bytes: a 1024-byte vertex buffer.
constexpr UINT kVertexBufferSize = RenderAPI_D3D11::kMaxVertices * RenderAPI_D3D11::kVertexSize;
constexpr UINT kMatrixSize = 16 * sizeof(float);
constexpr UINT kAllSamples = 0xffffffffu;

// Matches the 16-byte vertex: three floats at byte 0, then four bytes at byte 12 read as colour
// values between 0 and 1.
const D3D11_INPUT_ELEMENT_DESC s_DX11InputElementDesc[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

}  // namespace

void RenderAPI_D3D11::HandleDeviceEvent(UnityGfxDeviceEventType type, IUnityInterfaces* interfaces) {
    switch (type) {
        case kUnityGfxDeviceEventInitialize:
            mDevice = interfaces->Get<IUnityGraphicsD3D11>()->GetDevice();
            MakeResources();
            break;
        case kUnityGfxDeviceEventShutdown:
            FreeResources();
            break;
        default:
            break;
    }
}

void RenderAPI_D3D11::MakeResources() {
    D3D11_BUFFER_DESC desc{};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.ByteWidth = kVertexBufferSize;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    // The same description serves both buffers; default usage means each draw fills them with
    // UpdateSubresource.
    mDevice->CreateBuffer(&desc, nullptr, &mVertexBuffer);
    desc.ByteWidth = kMatrixSize;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    mDevice->CreateBuffer(&desc, nullptr, &mConstantBuffer);

    if (FAILED(mDevice->CreateVertexShader(g_ColorVertexShader, sizeof(g_ColorVertexShader), nullptr,
                                           &mVertexShader))) {
        OutputDebugStringA("Failed to create vertex shader.\n");
    }
    if (FAILED(mDevice->CreatePixelShader(g_ColorPixelShader, sizeof(g_ColorPixelShader), nullptr, &mPixelShader))) {
        OutputDebugStringA("Failed to create pixel shader.\n");
    }
    // The layout is checked against the vertex shader's bytecode, so without that shader it is not
    // built and stays null.
    if (mVertexShader != nullptr) {
        mDevice->CreateInputLayout(s_DX11InputElementDesc, 2, g_ColorVertexShader, sizeof(g_ColorVertexShader),
                                   &mInputLayout);
    }

    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    mDevice->CreateRasterizerState(&raster, &mRasterState);

    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = TRUE;
    // Triangles are depth-tested against the scene but write no depth, so they hide nothing drawn
    // later.
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    // With reverse Z the nearer surface has the larger depth, so the comparison flips.
    depth.DepthFunc = UsesReverseZ() ? D3D11_COMPARISON_GREATER_EQUAL : D3D11_COMPARISON_LESS_EQUAL;
    mDevice->CreateDepthStencilState(&depth, &mDepthState);

    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].BlendEnable = FALSE;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    mDevice->CreateBlendState(&blend, &mBlendState);
}

void RenderAPI_D3D11::FreeResources() {
    ReleaseAndClear(mVertexBuffer);
    ReleaseAndClear(mConstantBuffer);
    ReleaseAndClear(mVertexShader);
    ReleaseAndClear(mPixelShader);
    ReleaseAndClear(mInputLayout);
    ReleaseAndClear(mRasterState);
    ReleaseAndClear(mBlendState);
    ReleaseAndClear(mDepthState);
}

// Feature level 10_0 or above counts as reverse Z: 11_0 gives true, 9_3 false.
bool RenderAPI_D3D11::UsesReverseZ() { return mDevice->GetFeatureLevel() >= D3D_FEATURE_LEVEL_10_0; }

void RenderAPI_D3D11::DrawTriangles(const float* worldMatrix, int triangleCount, const void* verticesFloat3Byte4) {
    // The vertex buffer holds 21 triangles: more are cut off there, so the caller's vertices are
    // never read past what fits.
    if (worldMatrix == nullptr || verticesFloat3Byte4 == nullptr || triangleCount <= 0) return;
    // kMaxTriangles is 64 / 3 = 21, so a count of 30 draws 21 triangles, 63 vertices.
    const UINT vertexCount = static_cast<UINT>(std::min(triangleCount, kMaxTriangles)) * 3;

    ID3D11DeviceContext* context = nullptr;
    // This adds a reference to the context, released at the end of the draw.
    mDevice->GetImmediateContext(&context);

    context->OMSetDepthStencilState(mDepthState, 0);
    context->RSSetState(mRasterState);
    context->OMSetBlendState(mBlendState, nullptr, kAllSamples);

    context->UpdateSubresource(mConstantBuffer, 0, nullptr, worldMatrix, kMatrixSize, 0);
    context->VSSetConstantBuffers(0, 1, &mConstantBuffer);
    context->VSSetShader(mVertexShader, nullptr, 0);
    context->PSSetShader(mPixelShader, nullptr, 0);

    const UINT vertexBytes = vertexCount * kVertexSize;
    // Only the bytes of this draw are written: 2 triangles give 6 * 16 = 96 bytes.
    const D3D11_BOX region = {0, 0, 0, vertexBytes, 1, 1};
    context->UpdateSubresource(mVertexBuffer, 0, &region, verticesFloat3Byte4, vertexBytes, 0);

    context->IASetInputLayout(mInputLayout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const UINT stride = kVertexSize;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &mVertexBuffer, &stride, &offset);

    context->Draw(vertexCount, 0);
    context->Release();
}
