// The Direct3D 11 render back end: a few drawing resources on Unity's device and a draw of
// coloured triangles with them.
#pragma once

#include <d3d11.h>

#include "runtime/RenderAPI.h"

class RenderAPI_D3D11 final : public RenderAPI {
public:
    // 1024 bytes of vertices: the most one draw can hold.
    static constexpr int kVertexSize = 16;
    static constexpr int kMaxVertices = 64;
    static constexpr int kMaxTriangles = kMaxVertices / 3;

    RenderAPI_D3D11() = default;
    // Releases nothing: the shutdown event's FreeResources does, and the device is Unity's.
    ~RenderAPI_D3D11() override = default;

    RenderAPI_D3D11(const RenderAPI_D3D11&) = delete;
    RenderAPI_D3D11& operator=(const RenderAPI_D3D11&) = delete;

    void HandleDeviceEvent(UnityGfxDeviceEventType type, IUnityInterfaces* interfaces) override;
    bool UsesReverseZ() override;
    // Draws at most the first 21 triangles, and nothing for a count below 1 or a null pointer.
    void DrawTriangles(const float* worldMatrix, int triangleCount, const void* verticesFloat3Byte4) override;

    void MakeResources();
    void FreeResources();

private:
    friend struct RenderAPI_D3D11TestAccess;

    ID3D11Device* mDevice = nullptr;  // borrowed from Unity: never referenced or released here
    ID3D11Buffer* mVertexBuffer = nullptr;
    ID3D11Buffer* mConstantBuffer = nullptr;
    ID3D11VertexShader* mVertexShader = nullptr;
    ID3D11PixelShader* mPixelShader = nullptr;
    ID3D11InputLayout* mInputLayout = nullptr;
    ID3D11RasterizerState* mRasterState = nullptr;
    ID3D11BlendState* mBlendState = nullptr;
    ID3D11DepthStencilState* mDepthState = nullptr;
};
