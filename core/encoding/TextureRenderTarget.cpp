/*
 * Composes each frame into the shared target. Initialize makes the target with its views, a depth
 * buffer and a deferred context. RenderQuad picks or remakes views of the source textures, then
 * draws between Begin, which saves the bound state and makes shaders and quad buffers on the first
 * frame, and End, which puts that state back. Everything is recorded on the deferred context and
 * run on the immediate one by ExecuteRecorded. RenderQuad calls CreateEyeViews before the first
 * Begin, so the double-wide split is known when the geometry is made, and it is made only once.
 */
#include "encoding/TextureRenderTarget.h"

#include <cfloat>
#include <iterator>

#include "encoding/CompositorGeometry.h"
#include "encoding/CompositorShaders.h"
#include "runtime/Logging.h"

namespace {

// Opaque dark red: every pixel of the target that no quad covers keeps this colour.
constexpr float kClearColor[4] = {0.4f, 0.0f, 0.0f, 1.0f};
constexpr UINT kQuadStride = sizeof(QuadVertex);
constexpr UINT kArrayStride = sizeof(ArrayVertex);
constexpr UINT kAllSamples = 0xffffffffu;

// Offsets follow the packed floats: POSITION is three floats, 12 bytes, so TEXCOORD starts at 12.
constexpr D3D11_INPUT_ELEMENT_DESC kQuadLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The second TEXCOORD starts after the first one's two floats: 12 + 8 = 20 bytes.
constexpr D3D11_INPUT_ELEMENT_DESC kArrayLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The shaders of one mode and the vertex layout that feeds them.
struct CompositorProgram {
    const BYTE* vertexShader;
    SIZE_T vertexShaderSize;
    const BYTE* pixelShader;
    SIZE_T pixelShaderSize;
    const D3D11_INPUT_ELEMENT_DESC* layout;
    UINT layoutSize;
};

// layoutSize comes from std::size, two elements for the quad layout and three for the array one,
// and must match the vertex shader's input signature or CreateInputLayout fails.
constexpr CompositorProgram kQuadProgram = {g_QuadVertexShader, sizeof(g_QuadVertexShader), g_QuadPixelShader,
                                            sizeof(g_QuadPixelShader), kQuadLayout, std::size(kQuadLayout)};
constexpr CompositorProgram kArrayProgram = {g_ArrayVertexShader, sizeof(g_ArrayVertexShader), g_ArrayPixelShader,
                                             sizeof(g_ArrayPixelShader), kArrayLayout, std::size(kArrayLayout)};

// One sample, default usage, no processor access.
D3D11_TEXTURE2D_DESC TextureDesc(int32_t width, int32_t height, UINT mipLevels, DXGI_FORMAT format, UINT bindFlags,
                                 UINT miscFlags) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    // A mipLevels of 0 asks Direct3D for the full chain, as the depth texture in Initialize does;
    // 1 gives the target its single level.
    desc.MipLevels = mipLevels;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    desc.MiscFlags = miscFlags;
    return desc;
}

// Trilinear filtering with wrap addressing; MinLOD 0 and MaxLOD FLT_MAX leave every mip level of a
// source texture usable.
D3D11_SAMPLER_DESC SamplerDesc() {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 0;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = FLT_MAX;
    return desc;
}

}  // namespace

TextureRenderTarget::~TextureRenderTarget() {
    // Drops the source-texture views, which are the only references this object holds on the
    // host's eye textures.
    ReleaseViews();
    // The rest goes with the smart pointers; the deferred context last, as it was made first.
    mQuadIndexBuffer.Reset();
    mRightVertexBuffer.Reset();
    mLeftVertexBuffer.Reset();
    mQuadInputLayout.Reset();
    mQuadPixelShader.Reset();
    mQuadVertexShader.Reset();
    mSampler.Reset();
    mSavedDepthView.Reset();
    mSavedTargetView.Reset();
    mSavedRasterizerState.Reset();
    mSavedBlendState.Reset();
    mTargetTexture.Reset();
    mDepthView.Reset();
    mTargetView.Reset();
    mTargetShaderView.Reset();
    mDeferredContext.Reset();
}

HRESULT TextureRenderTarget::Initialize(ID3D11Device* device, ID3D11DeviceContext* immediateContext, int32_t width,
                                        int32_t height, bool textureArray, bool generateMips) {
    // Every view of a previous target is dropped first, so a second call rebuilds them all; taking
    // &mTargetTexture on a ComPtr releases the old texture as well.
    mTargetWidth = width;
    mTargetHeight = height;
    mTargetShaderView.Reset();
    mTargetView.Reset();
    mDepthView.Reset();
    mSavedTargetView.Reset();
    mSavedDepthView.Reset();
    mGenerateMips = generateMips;
    mTargetDevice = device;
    mImmediateContext = immediateContext;
    mTextureArray = textureArray;

    // Shared without a keyed mutex, so an encoder thread's device can open it.
    const D3D11_TEXTURE2D_DESC targetDesc =
        TextureDesc(width, height, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_RESOURCE_MISC_SHARED);
    HRESULT hr = device->CreateTexture2D(&targetDesc, nullptr, &mTargetTexture);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IDXGIResource> resource;
    // Only a texture that exposes IDXGIResource gives a handle; when the query fails the handle
    // stays as it was, null on a first call.
    if (SUCCEEDED(mTargetTexture.As(&resource))) {
        resource->GetSharedHandle(&mSharedTextureHandle);
    }

    D3D11_RENDER_TARGET_VIEW_DESC targetViewDesc{};
    targetViewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    targetViewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    targetViewDesc.Texture2D.MipSlice = 0;
    hr = device->CreateRenderTargetView(mTargetTexture.Get(), &targetViewDesc, &mTargetView);
    if (FAILED(hr)) {
        return hr;
    }

    D3D11_SHADER_RESOURCE_VIEW_DESC shaderViewDesc{};
    shaderViewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    shaderViewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    shaderViewDesc.Texture2D.MostDetailedMip = 0;
    // -1 (all bits set) means every level from MostDetailedMip down, here the target's single one.
    shaderViewDesc.Texture2D.MipLevels = static_cast<UINT>(-1);
    hr = device->CreateShaderResourceView(mTargetTexture.Get(), &shaderViewDesc, &mTargetShaderView);
    if (FAILED(hr)) {
        return hr;
    }

    // The full mip chain; only the view of its top level is kept.
    const D3D11_TEXTURE2D_DESC depthDesc =
        TextureDesc(width, height, 0, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL, 0);
    ComPtr<ID3D11Texture2D> depthTexture;
    hr = device->CreateTexture2D(&depthDesc, nullptr, &depthTexture);
    if (FAILED(hr)) {
        return hr;
    }
    // Views the top mip of the depth texture; the view keeps the texture alive after depthTexture
    // leaves scope.
    D3D11_DEPTH_STENCIL_VIEW_DESC depthViewDesc{};
    depthViewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthViewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    depthViewDesc.Flags = 0;
    depthViewDesc.Texture2D.MipSlice = 0;
    hr = device->CreateDepthStencilView(depthTexture.Get(), &depthViewDesc, &mDepthView);
    if (FAILED(hr)) {
        return hr;
    }

    mViewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};

    // Made last, and RenderQuad does nothing while it is null, so any earlier failure leaves
    // RenderQuad a no-op.
    hr = device->CreateDeferredContext(0, &mDeferredContext);
    if (FAILED(hr)) {
        LogInfo("CreateDeferredContext: HRESULT is failed!");
        return hr;
    }
    return S_OK;
}

void TextureRenderTarget::RenderQuad(ID3D11Texture2D* texture1, ID3D11Texture2D* texture2) {
    if (!mDeferredContext) {
        return;
    }
    // Texture-array mode keeps the first view it ever made, even if later frames pass another
    // texture.
    if (mTextureArray) {
        CreateArrayView(texture1);
    } else if (mSourceTexture == nullptr) {
        CreateEyeViews(texture1, texture2);
        mSourceTexture = texture1;
        mRightSourceTexture = texture2;
    } else if (texture1 != mSourceTexture) {
        mDoubleWide = false;
        mLeftView.Reset();
        mRightView.Reset();
        CreateEyeViews(texture1, texture2);
        mSourceTexture = texture1;
        mRightSourceTexture = texture2;
        LogInfo("TextureRenderTarget::RenderQuad  mSourceTexture != texture1");
    } else if (!mDoubleWide && texture2 != mRightSourceTexture) {
        // Only the right eye changed: its old view would keep showing the old texture.
        mRightView.Reset();
        CreateEyeViews(texture1, texture2);
        mRightSourceTexture = texture2;
        LogInfo("TextureRenderTarget::RenderQuad  mRightSourceTexture != texture2");
    }

    // The deferred context's state is reset after every FinishCommandList, so input assembly is
    // bound again on each frame; on the first frame these members are still null, and
    // CreateShaders, reached through Begin, binds the real ones.
    ID3D11DeviceContext* context = mDeferredContext.Get();
    context->IASetInputLayout(mQuadInputLayout.Get());
    context->IASetIndexBuffer(mQuadIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    Begin(context, kClearColor);

    if (mTextureArray) {
        // Both quads in one draw; the vertices pick the slice.
        DrawFirstQuad(context, kArrayStride, mArrayView.Get(), static_cast<UINT>(kArrayQuadIndices.size()));
    } else {
        // Two-texture mode draws two indexed quads: the left one with the left view, then the
        // right one from mRightVertexBuffer.
        DrawFirstQuad(context, kQuadStride, mLeftView.Get(), static_cast<UINT>(kQuadIndices.size()));
        context->Flush();

        const UINT offset = 0;
        context->IASetVertexBuffers(0, 1, mRightVertexBuffer.GetAddressOf(), &kQuadStride, &offset);
        // With both eyes in one texture the left view stays bound.
        if (!mDoubleWide) {
            context->PSSetShaderResources(0, 1, mRightView.GetAddressOf());
            context->PSSetSamplers(0, 1, mSampler.GetAddressOf());
        }
        context->DrawIndexed(static_cast<UINT>(kQuadIndices.size()), 0, 0);
        context->Flush();

        // Runs both quads now; End then records the state restore, and the mips if asked for, in a
        // second list that starts from the deferred context's default state.
        ExecuteRecorded();
    }

    End(context);
}

// Binds everything itself because the deferred context is reset between lists; it draws the only
// quad in array mode and the left one otherwise.
void TextureRenderTarget::DrawFirstQuad(ID3D11DeviceContext* context, UINT stride, ID3D11ShaderResourceView* view,
                                        UINT indexCount) {
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, mLeftVertexBuffer.GetAddressOf(), &stride, &offset);
    context->VSSetShader(mQuadVertexShader.Get(), nullptr, 0);
    context->PSSetShader(mQuadPixelShader.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, mSampler.GetAddressOf());
    context->DrawIndexed(indexCount, 0, 0);
}

void TextureRenderTarget::Begin(ID3D11DeviceContext* context, const float clearColor[4]) {
    // The getters add references into the saved pointers, which End releases after putting the
    // state back.
    context->OMGetRenderTargets(1, &mSavedTargetView, &mSavedDepthView);
    UINT viewportCount = 1;
    mSavedViewport = {};
    context->RSGetViewports(&viewportCount, &mSavedViewport);

    // Shaders, geometry and sampler count as made after the first Begin whatever CreateShaders
    // returns, so a failure there is not tried again.
    if (!mShadersCreated) {
        CreateShaders();
        mShadersCreated = true;
    }

    mViewport = {0.0f, 0.0f, static_cast<float>(mTargetWidth), static_cast<float>(mTargetHeight), 0.0f, 1.0f};
    context->ClearRenderTargetView(mTargetView.Get(), clearColor);
    context->ClearDepthStencilView(mDepthView.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    context->OMSetRenderTargets(1, mTargetView.GetAddressOf(), mDepthView.Get());

    context->RSGetState(&mSavedRasterizerState);
    // No culling, so a quad draws whichever way its triangles wind; Direct3D returns the existing
    // state object for an identical description.
    CD3D11_RASTERIZER_DESC rasterizerDesc{CD3D11_DEFAULT{}};
    rasterizerDesc.CullMode = D3D11_CULL_NONE;
    rasterizerDesc.ScissorEnable = FALSE;
    ComPtr<ID3D11RasterizerState> rasterizerState;
    mTargetDevice->CreateRasterizerState(&rasterizerDesc, &rasterizerState);
    context->RSSetState(rasterizerState.Get());

    context->OMGetBlendState(&mSavedBlendState, mSavedBlendFactor, &mSavedSampleMask);
    // Default blend description: blending off, colour written as the pixel shader outputs it; a
    // null blend factor means 1 for each channel.
    const CD3D11_BLEND_DESC blendDesc{CD3D11_DEFAULT{}};
    ComPtr<ID3D11BlendState> blendState;
    mTargetDevice->CreateBlendState(&blendDesc, &blendState);
    context->OMSetBlendState(blendState.Get(), nullptr, kAllSamples);

    context->RSSetViewports(1, &mViewport);
    context->Flush();
}

void TextureRenderTarget::End(ID3D11DeviceContext* context) {
    context->RSSetViewports(1, &mSavedViewport);
    context->OMSetRenderTargets(1, mSavedTargetView.GetAddressOf(), mSavedDepthView.Get());
    context->RSSetState(mSavedRasterizerState.Get());
    context->OMSetBlendState(mSavedBlendState.Get(), mSavedBlendFactor, mSavedSampleMask);
    context->Flush();
    if (mGenerateMips) {
        context->GenerateMips(mTargetShaderView.Get());
    }
    ExecuteRecorded();
    // Dropping the saved references keeps the host's views and states from being held between
    // frames.
    mSavedDepthView.Reset();
    mSavedTargetView.Reset();
    mSavedRasterizerState.Reset();
    mSavedBlendState.Reset();
}

void TextureRenderTarget::ExecuteRecorded() {
    ComPtr<ID3D11CommandList> commandList;
    // FALSE leaves the deferred context in its default state afterwards; TRUE on
    // ExecuteCommandList puts the immediate context's state back as it was before the list ran. A
    // failed finish yields no list, and nothing runs.
    mDeferredContext->FinishCommandList(FALSE, &commandList);
    if (commandList) {
        mImmediateContext->ExecuteCommandList(commandList.Get(), TRUE);
        mImmediateContext->Flush();
    }
}

HRESULT TextureRenderTarget::CreateShaders() {
    ID3D11DeviceContext* context = mDeferredContext.Get();
    // The mode picks the shaders, and the layout has to be built against the same vertex shader
    // bytes.
    const CompositorProgram& program = mTextureArray ? kArrayProgram : kQuadProgram;
    // A shader or layout that cannot be made does not stop the rest: the frame is drawn with what there is.
    mTargetDevice->CreateVertexShader(program.vertexShader, program.vertexShaderSize, nullptr, &mQuadVertexShader);
    mTargetDevice->CreateInputLayout(program.layout, program.layoutSize, program.vertexShader,
                                     program.vertexShaderSize, &mQuadInputLayout);
    // Bound here as well, because on the first frame RenderQuad bound the still-null layout and
    // buffers before Begin made them.
    context->IASetInputLayout(mQuadInputLayout.Get());
    mTargetDevice->CreatePixelShader(program.pixelShader, program.pixelShaderSize, nullptr, &mQuadPixelShader);

    const HRESULT hr = CreateGeometry();
    if (FAILED(hr)) {
        return hr;
    }
    context->IASetIndexBuffer(mQuadIndexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D11_SAMPLER_DESC samplerDesc = SamplerDesc();
    mTargetDevice->CreateSamplerState(&samplerDesc, &mSampler);
    return hr;
}

HRESULT TextureRenderTarget::CreateGeometry() {
    HRESULT hr = S_OK;
    // Array mode puts both quads into mLeftVertexBuffer and leaves mRightVertexBuffer empty.
    if (mTextureArray) {
        const auto vertices = ArrayQuadVertices();
        hr = CreateBuffer(D3D11_BIND_VERTEX_BUFFER, vertices.data(), sizeof(vertices), mLeftVertexBuffer);
        if (SUCCEEDED(hr)) {
            hr = CreateBuffer(D3D11_BIND_INDEX_BUFFER, kArrayQuadIndices.data(), sizeof(kArrayQuadIndices),
                              mQuadIndexBuffer);
        }
        return hr;
    }
    // A texture holding both eyes gives each quad one half of it.
    const auto left = LeftQuadVertices(mDoubleWide ? 0.5f : 1.0f);
    const auto right = RightQuadVertices(mDoubleWide ? 0.5f : 0.0f);
    hr = CreateBuffer(D3D11_BIND_VERTEX_BUFFER, left.data(), sizeof(left), mLeftVertexBuffer);
    if (SUCCEEDED(hr)) {
        hr = CreateBuffer(D3D11_BIND_VERTEX_BUFFER, right.data(), sizeof(right), mRightVertexBuffer);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateBuffer(D3D11_BIND_INDEX_BUFFER, kQuadIndices.data(), sizeof(kQuadIndices), mQuadIndexBuffer);
    }
    return hr;
}

HRESULT TextureRenderTarget::CreateBuffer(UINT bindFlags, const void* data, UINT size, ComPtr<ID3D11Buffer>& buffer) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = size;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    const D3D11_SUBRESOURCE_DATA initialData{data, 0, 0};
    return mTargetDevice->CreateBuffer(&desc, &initialData, &buffer);
}

bool TextureRenderTarget::CreateTextureView(ID3D11Texture2D* texture, D3D11_SRV_DIMENSION dimension,
                                            ComPtr<ID3D11ShaderResourceView>& view) {
    // The view takes the texture's own format and all its mips, and in array mode all its slices.
    D3D11_TEXTURE2D_DESC textureDesc{};
    texture->GetDesc(&textureDesc);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = textureDesc.Format;
    viewDesc.ViewDimension = dimension;
    if (dimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) {
        viewDesc.Texture2DArray.MostDetailedMip = 0;
        viewDesc.Texture2DArray.MipLevels = static_cast<UINT>(-1);
        viewDesc.Texture2DArray.FirstArraySlice = 0;
        viewDesc.Texture2DArray.ArraySize = textureDesc.ArraySize;
    } else {
        viewDesc.Texture2D.MostDetailedMip = 0;
        viewDesc.Texture2D.MipLevels = static_cast<UINT>(-1);
    }
    if (FAILED(mTargetDevice->CreateShaderResourceView(texture, &viewDesc, &view))) {
        LogError("create shader resource view is failed!");
        return false;
    }
    return true;
}

void TextureRenderTarget::CreateArrayView(ID3D11Texture2D* texture) {
    if (!mArrayView) {
        CreateTextureView(texture, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, mArrayView);
    }
}

void TextureRenderTarget::CreateEyeViews(ID3D11Texture2D* texture1, ID3D11Texture2D* texture2) {
    // The left view is made only when missing, so a change of the right texture alone goes
    // straight to the right view.
    if (!mLeftView) {
        if (!CreateTextureView(texture1, D3D11_SRV_DIMENSION_TEXTURE2D, mLeftView)) {
            return;
        }
        D3D11_TEXTURE2D_DESC desc{};
        texture1->GetDesc(&desc);
        // Exactly twice as wide as high means both eyes side by side: 2880x1440 gives 1440 * 2 ==
        // 2880 and no right view is made; 1440x1440 does not.
        if (desc.Height * 2 == desc.Width) {
            mDoubleWide = true;
            return;
        }
    }
    if (!mRightView && texture2 != nullptr) {
        CreateTextureView(texture2, D3D11_SRV_DIMENSION_TEXTURE2D, mRightView);
    }
}

void TextureRenderTarget::ReleaseViews() {
    mArrayView.Reset();
    mLeftView.Reset();
    mRightView.Reset();
}
