// Helpers of the Direct3D 11 stand-in tests: devices, textures, read-back and simple draws.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

namespace vsktest {

using Microsoft::WRL::ComPtr;

// A texel of an RGBA8 texture as the four bytes r, g, b, a in memory.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// Distinct texels: red = x, green = y, blue = tag.
std::vector<uint32_t> Pattern(UINT width, UINT height, uint8_t tag);

struct Gpu {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};
Gpu MakeGpu();

struct TextureSpec {
    UINT width;
    UINT height;
    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    UINT bindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    UINT miscFlags = 0;
    UINT arraySize = 1;
};
D3D11_TEXTURE2D_DESC Describe(const TextureSpec& spec);
// One slice of texels per array slice, or none for a zeroed texture.
ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, const TextureSpec& spec,
                                    const std::vector<std::vector<uint32_t>>& slices = {});
// Subresource texels through a staging copy and Map, as a caller reads a texture back.
std::vector<uint32_t> ReadBack(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                               UINT subresource = 0);

ComPtr<ID3D11Buffer> MakeBuffer(ID3D11Device* device, UINT bindFlags, const void* data, UINT size);
D3D11_VIEWPORT Viewport(float width, float height);

// Shader blobs as the system embeds them.
inline constexpr char kQuadVs[] = "VSK-SHADER:compositor.quad.vs";
inline constexpr char kQuadPs[] = "VSK-SHADER:compositor.quad.ps";
inline constexpr char kArrayVs[] = "VSK-SHADER:compositor.array.vs";
inline constexpr char kArrayPs[] = "VSK-SHADER:compositor.array.ps";
inline constexpr char kColorVs[] = "VSK-SHADER:hook.color.vs";
inline constexpr char kColorPs[] = "VSK-SHADER:hook.color.ps";

// Draws solid rectangles given in pixels with the hook's colour programs (identity matrix).
class ColorDraw {
public:
    ColorDraw(ID3D11Device* device, ID3D11DeviceContext* context, UINT targetWidth, UINT targetHeight);
    // Binds the programs and the layout; the caller binds targets and states.
    void Bind();
    // Two clockwise triangles covering [left, right) x [top, bottom) at depth z.
    void Rect(float left, float top, float right, float bottom, float z, uint32_t color);
    // One triangle in pixel coordinates, in the order given.
    void Triangle(const float (&points)[3][2], float z, uint32_t color);

private:
    void Vertices(const std::vector<float>& positions, uint32_t color);
    ID3D11Device* device_;
    ID3D11DeviceContext* context_;
    float width_;
    float height_;
    ComPtr<ID3D11VertexShader> vs_;
    ComPtr<ID3D11PixelShader> ps_;
    ComPtr<ID3D11InputLayout> layout_;
    ComPtr<ID3D11Buffer> matrix_;
};

// The eye compositor's pipeline: programs, layout and sampler bound on a context.
struct QuadPipeline {
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11SamplerState> sampler;
    void Bind(ID3D11DeviceContext* context);
};
QuadPipeline MakeQuadPipeline(ID3D11Device* device, const D3D11_SAMPLER_DESC& sampler);
// Draws the compositor's quad over the whole viewport showing u from u0 to u1 of the bound texture.
void DrawQuad(ID3D11Device* device, ID3D11DeviceContext* context, float u0, float u1);

}  // namespace vsktest
