// The desktop window's mirror view as this host keeps it: a render target and Unity's blit of a
// rectangle of an eye texture into it.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "IUnityXRDisplay.h"

namespace unity_host {

class MirrorTarget {
public:
    MirrorTarget(ID3D11Device* device, int width, int height);

    bool Ready() const { return ready_; }
    // What Unity passes the display provider: this target's size and its render buffer, which on
    // this host is the target's render-target view.
    const UnityXRMirrorViewRenderTargetDesc& Describe() const { return desc_; }
    ID3D11Texture2D* Texture() const { return texture_.Get(); }

    // Draws srcRect of source (texture coordinates, the texture bottom-up as Unity's eye
    // textures are) into destRect of the target (0..1 from its top left).
    HRESULT Blit(ID3D11DeviceContext* context, ID3D11Texture2D* source, const UnityXRRectf& srcRect,
                 const UnityXRRectf& destRect);
    // The target's texels, top row first.
    std::vector<uint32_t> ReadBack(ID3D11DeviceContext* context);

private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> view_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11InputLayout> layout_;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> sampler_;
    UnityXRMirrorViewRenderTargetDesc desc_{};
    bool ready_ = false;
};

}  // namespace unity_host
