// Draws test-scene eyes into Direct3D 11 textures, solid rectangles only, as a Unity camera would
// render into the display provider's eye textures.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include "EyeScene.h"

namespace vesk::scene {

class SceneRenderer {
public:
    // Makes the programs, the input layout and the constant buffer on device.
    explicit SceneRenderer(ID3D11Device* device);

    bool Ready() const { return ready_; }

    // Draws scene over the whole of mip 0, slice 0 of texture (an RGBA8 render target), bottom-up
    // as Unity's eye textures are: the picture's top row is the texture's last. Sets every state
    // it uses on context and unbinds the texture again.
    HRESULT DrawEye(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const EyeScene& scene);

private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11InputLayout> layout_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> matrix_;
    bool ready_ = false;
};

}  // namespace vesk::scene
