// Lets tests reach the Direct3D 11 back end's resources, which the core never hands out.
#pragma once

#include "runtime/RenderAPI_D3D11.h"

struct RenderAPI_D3D11TestAccess {
    static ID3D11Buffer* VertexBuffer(RenderAPI_D3D11& api) { return api.mVertexBuffer; }
    static ID3D11DepthStencilState* DepthState(RenderAPI_D3D11& api) { return api.mDepthState; }
    static ID3D11RasterizerState* RasterState(RenderAPI_D3D11& api) { return api.mRasterState; }
    static ID3D11BlendState* BlendState(RenderAPI_D3D11& api) { return api.mBlendState; }
};
