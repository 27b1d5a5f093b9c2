// Draws the two eye images of a frame side by side into one shared RGBA8 texture for the encoders.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

// All drawing is recorded on a deferred context of its own and run on the host's immediate
// context as command lists that restore the host's pipeline state afterwards.
//
// Two-texture mode: texture1 is the left eye and texture2 the right, unless texture1 is exactly
// twice as wide as high and so holds both. Texture-array mode: slice 0 and 1 of texture1.
// The mode and the split at the first frame decide the quads for the life of the object.
class TextureRenderTarget {
public:
    TextureRenderTarget() = default;
    ~TextureRenderTarget();

    TextureRenderTarget(const TextureRenderTarget&) = delete;
    TextureRenderTarget& operator=(const TextureRenderTarget&) = delete;

    // Borrows device and immediateContext; makes the width x height target and what drawing
    // into it needs. Returns the first failing HRESULT.
    HRESULT Initialize(ID3D11Device* device, ID3D11DeviceContext* immediateContext, int32_t width, int32_t height,
                       bool textureArray, bool generateMips);

    // Composes one frame; texture2 is not read in texture-array mode nor when texture1 holds both eyes.
    void RenderQuad(ID3D11Texture2D* texture1, ID3D11Texture2D* texture2);

    // Opens the target on another device of the process.
    HANDLE GetSharedHandle() const { return mSharedTextureHandle; }
    // The target texture; no reference is added.
    ID3D11Texture2D* GetTexture() const { return mTargetTexture.Get(); }
    ID3D11ShaderResourceView* GetShaderView() const { return mTargetShaderView.Get(); }

    void ReleaseViews();

private:
    template <typename T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    // Binds the programs and draws from mLeftVertexBuffer with view.
    void DrawFirstQuad(ID3D11DeviceContext* context, UINT stride, ID3D11ShaderResourceView* view, UINT indexCount);
    void Begin(ID3D11DeviceContext* context, const float clearColor[4]);
    void End(ID3D11DeviceContext* context);
    HRESULT CreateShaders();
    // The quads' vertex and index buffers for the mode and split in force.
    HRESULT CreateGeometry();
    HRESULT CreateBuffer(UINT bindFlags, const void* data, UINT size, ComPtr<ID3D11Buffer>& buffer);
    void CreateArrayView(ID3D11Texture2D* texture);
    void CreateEyeViews(ID3D11Texture2D* texture1, ID3D11Texture2D* texture2);
    // A view of all of texture with its own format; false (logged) when it cannot be made.
    bool CreateTextureView(ID3D11Texture2D* texture, D3D11_SRV_DIMENSION dimension,
                           ComPtr<ID3D11ShaderResourceView>& view);
    // Runs what the deferred context recorded on the host's context, restoring the host's state.
    void ExecuteRecorded();

    ID3D11Device* mTargetDevice = nullptr;          // the host's, borrowed
    ID3D11DeviceContext* mImmediateContext = nullptr;  // the host's, borrowed
    ComPtr<ID3D11DeviceContext> mDeferredContext;
    ComPtr<ID3D11ShaderResourceView> mTargetShaderView;
    ComPtr<ID3D11RenderTargetView> mTargetView;
    ComPtr<ID3D11DepthStencilView> mDepthView;
    D3D11_VIEWPORT mViewport{};
    ComPtr<ID3D11Texture2D> mTargetTexture;

    // What Begin found bound on the context, put back by End.
    ComPtr<ID3D11RenderTargetView> mSavedTargetView;
    ComPtr<ID3D11DepthStencilView> mSavedDepthView;
    D3D11_VIEWPORT mSavedViewport{};
    ComPtr<ID3D11RasterizerState> mSavedRasterizerState;
    ComPtr<ID3D11BlendState> mSavedBlendState;
    float mSavedBlendFactor[4] = {};
    uint32_t mSavedSampleMask = 0;

    bool mGenerateMips = false;
    ComPtr<ID3D11SamplerState> mSampler;
    ComPtr<ID3D11ShaderResourceView> mArrayView;
    ComPtr<ID3D11ShaderResourceView> mLeftView;
    ComPtr<ID3D11ShaderResourceView> mRightView;
    ComPtr<ID3D11VertexShader> mQuadVertexShader;
    ComPtr<ID3D11PixelShader> mQuadPixelShader;
    ComPtr<ID3D11InputLayout> mQuadInputLayout;
    ComPtr<ID3D11Buffer> mLeftVertexBuffer;   // texture-array mode: both quads
    ComPtr<ID3D11Buffer> mRightVertexBuffer;  // two-texture mode
    ComPtr<ID3D11Buffer> mQuadIndexBuffer;
    HANDLE mSharedTextureHandle = nullptr;
    bool mTextureArray = false;
    // The eye textures whose views are in use (no reference taken: the views hold them).
    ID3D11Texture2D* mSourceTexture = nullptr;
    ID3D11Texture2D* mRightSourceTexture = nullptr;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    bool mShadersCreated = false;
    bool mDoubleWide = false;  // texture1 holds both eyes (width = 2 x height)
};
