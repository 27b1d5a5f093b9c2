// The draw path: vertex fetch, the vertex program, triangle set-up and rasterisation with
// Direct3D's rules (pixel centres at +0.5, top-left fill rule, 8 bits of sub-pixel precision),
// depth test and the pixel program's output into render target 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PipelineState.h"

namespace vsk::d3d11 {
namespace {

constexpr double kGuardBand = 1 << 20;  // pixels; triangles reaching further are dropped
constexpr double kSubPixel = 256.0;

class BoundResources final : public PixelResources {
public:
    explicit BoundResources(const PipelineState& state) : state_(state) {}
    Float4 Sample2D(UINT texture, UINT sampler, float u, float v) const override {
        return SampleView(View(texture), Sampler(sampler), u, v, 0.0f, false);
    }
    Float4 Sample2DArray(UINT texture, UINT sampler, float u, float v, float slice) const override {
        return SampleView(View(texture), Sampler(sampler), u, v, slice, true);
    }

private:
    const ShaderResourceView* View(UINT slot) const {
        return slot < state_.psResources.size() ? state_.psResources[slot].Get() : nullptr;
    }
    D3D11_SAMPLER_DESC Sampler(UINT slot) const {
        const SamplerState* sampler = slot < state_.psSamplers.size() ? state_.psSamplers[slot].Get() : nullptr;
        return sampler != nullptr ? sampler->desc : CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    }
    const PipelineState& state_;
};

struct AttributeSource {
    const BufferStorage* buffer;
    UINT stride;
    UINT offset;
    DXGI_FORMAT format;
};

struct ScreenVertex {
    int64_t x, y;  // fixed point, kSubPixel units
    float z;       // depth after the perspective divide
    float invW;
    const VertexOutput* out;
};

int64_t EdgeFunction(const ScreenVertex& a, const ScreenVertex& b, int64_t px, int64_t py) {
    return (py - a.y) * (b.x - a.x) - (px - a.x) * (b.y - a.y);
}

// For a triangle clockwise on the target (y down): a horizontal edge going right is a top edge,
// an edge going up is a left edge.
bool IsTopLeft(const ScreenVertex& a, const ScreenVertex& b) {
    const int64_t dy = b.y - a.y;
    return (dy == 0 && b.x > a.x) || dy < 0;
}

bool DepthPasses(D3D11_COMPARISON_FUNC func, uint32_t incoming, uint32_t stored) {
    switch (func) {
        case D3D11_COMPARISON_NEVER: return false;
        case D3D11_COMPARISON_LESS: return incoming < stored;
        case D3D11_COMPARISON_EQUAL: return incoming == stored;
        case D3D11_COMPARISON_LESS_EQUAL: return incoming <= stored;
        case D3D11_COMPARISON_GREATER: return incoming > stored;
        case D3D11_COMPARISON_NOT_EQUAL: return incoming != stored;
        case D3D11_COMPARISON_GREATER_EQUAL: return incoming >= stored;
        default: return true;
    }
}

class TriangleDrawer {
public:
    TriangleDrawer(const PipelineState& state, const ShaderProgram& pixelProgram, int varyings)
        : pixelProgram_(pixelProgram), varyings_(varyings), resources_(state) {
        rasterizer_ = state.rasterizerState ? state.rasterizerState->desc : CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT());
        depth_ = state.depthStencilState ? state.depthStencilState->desc : CD3D11_DEPTH_STENCIL_DESC(CD3D11_DEFAULT());
        const D3D11_BLEND_DESC blend = state.blendState ? state.blendState->desc : CD3D11_BLEND_DESC(CD3D11_DEFAULT());
        writeMask_ = blend.RenderTarget[0].RenderTargetWriteMask;
        viewport_ = state.viewports[0];
        if (state.renderTargets[0]) {
            color_ = &state.renderTargets[0]->Target();
            colorFormat_ = state.renderTargets[0]->desc.Format;
        }
        if (state.depthStencilView) depthTarget_ = &state.depthStencilView->Target();
        const Subresource* any = color_ != nullptr ? color_ : depthTarget_;
        width_ = any->width;
        height_ = any->height;
        if (depthTarget_ != nullptr) {
            width_ = std::min(width_, depthTarget_->width);
            height_ = std::min(height_, depthTarget_->height);
        }
    }

    bool CanDraw() const { return !rasterizer_.ScissorEnable; }  // no scissor rectangles are ever set

    void Draw(const VertexOutput* v[3]) {
        ScreenVertex s[3];
        for (int k = 0; k < 3; ++k) {
            const Float4& p = v[k]->position;
            if (!(p.w > 0.0f)) return;
            const double invW = 1.0 / p.w;
            const double x = viewport_.TopLeftX + (p.x * invW + 1.0) * viewport_.Width * 0.5;
            const double y = viewport_.TopLeftY + (1.0 - p.y * invW) * viewport_.Height * 0.5;
            if (!(std::fabs(x) < kGuardBand && std::fabs(y) < kGuardBand)) return;
            s[k] = {std::llround(x * kSubPixel), std::llround(y * kSubPixel), static_cast<float>(p.z * invW),
                    static_cast<float>(invW), v[k]};
        }
        int64_t area = EdgeFunction(s[0], s[1], s[2].x, s[2].y);
        if (area == 0) return;
        const bool clockwise = area > 0;
        const bool front = rasterizer_.FrontCounterClockwise ? !clockwise : clockwise;
        if ((rasterizer_.CullMode == D3D11_CULL_BACK && !front) || (rasterizer_.CullMode == D3D11_CULL_FRONT && front)) {
            return;
        }
        if (!clockwise) {
            std::swap(s[1], s[2]);
            area = -area;
        }
        Fill(s, area);
    }

private:
    void Fill(const ScreenVertex s[3], int64_t area) {
        const double left = std::max<double>(0.0, std::floor(viewport_.TopLeftX));
        const double top = std::max<double>(0.0, std::floor(viewport_.TopLeftY));
        const double right = std::min<double>(width_, std::ceil(viewport_.TopLeftX + viewport_.Width));
        const double bottom = std::min<double>(height_, std::ceil(viewport_.TopLeftY + viewport_.Height));
        auto lowest = [](int64_t a, int64_t b, int64_t c) { return std::min(a, std::min(b, c)); };
        auto highest = [](int64_t a, int64_t b, int64_t c) { return std::max(a, std::max(b, c)); };
        const auto x0 = static_cast<int64_t>(std::max(left, std::floor(lowest(s[0].x, s[1].x, s[2].x) / kSubPixel)));
        const auto y0 = static_cast<int64_t>(std::max(top, std::floor(lowest(s[0].y, s[1].y, s[2].y) / kSubPixel)));
        const auto x1 = static_cast<int64_t>(std::min(right, std::ceil(highest(s[0].x, s[1].x, s[2].x) / kSubPixel) + 1));
        const auto y1 = static_cast<int64_t>(std::min(bottom, std::ceil(highest(s[0].y, s[1].y, s[2].y) / kSubPixel) + 1));
        const bool topLeft[3] = {IsTopLeft(s[1], s[2]), IsTopLeft(s[2], s[0]), IsTopLeft(s[0], s[1])};
        const double invArea = 1.0 / static_cast<double>(area);
        for (int64_t py = y0; py < y1; ++py) {
            const int64_t cy = py * 256 + 128;
            for (int64_t px = x0; px < x1; ++px) {
                const int64_t cx = px * 256 + 128;
                const int64_t w[3] = {EdgeFunction(s[1], s[2], cx, cy), EdgeFunction(s[2], s[0], cx, cy),
                                      EdgeFunction(s[0], s[1], cx, cy)};
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) inside = w[e] > 0 || (w[e] == 0 && topLeft[e]);
                if (inside) Shade(s, static_cast<UINT>(px), static_cast<UINT>(py), w, invArea);
            }
        }
    }

    void Shade(const ScreenVertex s[3], UINT px, UINT py, const int64_t w[3], double invArea) {
        const double l[3] = {w[0] * invArea, w[1] * invArea, w[2] * invArea};
        const double z = l[0] * s[0].z + l[1] * s[1].z + l[2] * s[2].z;
        if (rasterizer_.DepthClipEnable && (z < 0.0 || z > 1.0)) return;
        if (depthTarget_ != nullptr && depth_.DepthEnable) {
            const float lo = std::min(viewport_.MinDepth, viewport_.MaxDepth);
            const float hi = std::max(viewport_.MinDepth, viewport_.MaxDepth);
            const float depth = std::clamp(static_cast<float>(viewport_.MinDepth + z * (viewport_.MaxDepth - viewport_.MinDepth)), lo, hi);
            uint8_t* texel = depthTarget_->Texel(px, py, 4);
            uint32_t stored;
            std::memcpy(&stored, texel, 4);
            const uint32_t incoming = QuantizeDepth(depth);
            if (!DepthPasses(depth_.DepthFunc, incoming, stored & 0xFFFFFF)) return;
            if (depth_.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) {
                const uint32_t updated = (stored & 0xFF000000u) | incoming;
                std::memcpy(texel, &updated, 4);
            }
        }
        if (color_ == nullptr) return;
        // Perspective-correct varyings.
        const double q[3] = {l[0] * s[0].invW, l[1] * s[1].invW, l[2] * s[2].invW};
        const double norm = 1.0 / (q[0] + q[1] + q[2]);
        Float4 varyings[kMaxVaryings];
        for (int i = 0; i < varyings_; ++i) {
            const Float4& a = s[0].out->varyings[i];
            const Float4& b = s[1].out->varyings[i];
            const Float4& c = s[2].out->varyings[i];
            varyings[i] = {static_cast<float>((q[0] * a.x + q[1] * b.x + q[2] * c.x) * norm),
                           static_cast<float>((q[0] * a.y + q[1] * b.y + q[2] * c.y) * norm),
                           static_cast<float>((q[0] * a.z + q[1] * b.z + q[2] * c.z) * norm),
                           static_cast<float>((q[0] * a.w + q[1] * b.w + q[2] * c.w) * norm)};
        }
        const Float4 color = pixelProgram_.pixel(varyings, resources_);
        WriteColor(colorFormat_, color_->Texel(px, py, 4), color, writeMask_);
    }

    const ShaderProgram& pixelProgram_;
    const int varyings_;
    BoundResources resources_;
    D3D11_RASTERIZER_DESC rasterizer_;
    D3D11_DEPTH_STENCIL_DESC depth_;
    UINT writeMask_ = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_VIEWPORT viewport_;
    Subresource* color_ = nullptr;
    DXGI_FORMAT colorFormat_ = DXGI_FORMAT_UNKNOWN;
    Subresource* depthTarget_ = nullptr;
    UINT width_ = 0;
    UINT height_ = 0;
};

}  // namespace

void ExecuteDraw(const PipelineState& state, const DrawCall& call) {
    if (state.topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST || state.viewportCount == 0) return;
    if (!state.vertexShader || !state.pixelShader || !state.inputLayout) return;
    if (!state.renderTargets[0] && !state.depthStencilView) return;
    const ShaderProgram& vertexProgram = *state.vertexShader->program;
    const ShaderProgram& pixelProgram = *state.pixelShader->program;
    if (call.indexed && (!state.indexBuffer ||
                         (state.indexFormat != DXGI_FORMAT_R16_UINT && state.indexFormat != DXGI_FORMAT_R32_UINT))) {
        return;
    }

    std::vector<Storage*> storages;
    std::vector<AttributeSource> sources;
    for (const auto& input : vertexProgram.inputs) {
        const InputElement* element = state.inputLayout->Find(input);
        if (element == nullptr) return;
        const VertexBufferBinding& binding = state.vertexBuffers[element->slot];
        const BufferStorage* buffer = binding.buffer ? &binding.buffer->storage : nullptr;
        sources.push_back({buffer, binding.stride, binding.offset + element->offset, element->format});
        if (binding.buffer) storages.push_back(&binding.buffer->storage);
    }
    ConstantBufferData constants[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    for (size_t i = 0; i < state.vsConstantBuffers.size(); ++i) {
        if (const Buffer* buffer = state.vsConstantBuffers[i].Get()) {
            constants[i] = {buffer->storage.bytes.data(), buffer->storage.bytes.size()};
            storages.push_back(&state.vsConstantBuffers[i]->storage);
        }
    }
    if (call.indexed) storages.push_back(&state.indexBuffer->storage);
    // A draw that touches a keyed-mutex texture without its key is dropped whole.
    for (const auto& view : state.psResources) {
        if (!view) continue;
        if (!view->Texture()->Accessible()) return;
        storages.push_back(&view->Texture()->Storage());
    }
    if (state.renderTargets[0]) {
        if (!state.renderTargets[0]->Texture()->Accessible()) return;
        storages.push_back(&state.renderTargets[0]->Texture()->Storage());
    }
    if (state.depthStencilView) {
        if (!state.depthStencilView->Texture()->Accessible()) return;
        storages.push_back(&state.depthStencilView->Texture()->Storage());
    }

    TriangleDrawer drawer(state, pixelProgram, std::min(vertexProgram.varyings, pixelProgram.varyings));
    if (!drawer.CanDraw()) return;
    StorageLock lock(std::move(storages));

    // Out-of-range indices and vertex reads give zeros, as on Direct3D 11.
    auto vertexIndex = [&](UINT n) -> int64_t {
        if (!call.indexed) return int64_t{call.start} + n;
        const UINT size = state.indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
        const auto& bytes = state.indexBuffer->storage.bytes;
        const size_t at = state.indexOffset + (size_t{call.start} + n) * size;
        uint32_t index = 0;
        if (at + size <= bytes.size()) std::memcpy(&index, bytes.data() + at, size);
        return int64_t{index} + call.baseVertex;
    };
    std::vector<Float4> attributes(sources.size());
    auto shade = [&](int64_t vertex, VertexOutput& out) {
        for (size_t i = 0; i < sources.size(); ++i) {
            const AttributeSource& source = sources[i];
            attributes[i] = {};
            if (source.buffer == nullptr || vertex < 0) continue;
            const uint64_t at = source.offset + uint64_t{source.stride} * static_cast<uint64_t>(vertex);
            if (at + VertexFormatSize(source.format) <= source.buffer->bytes.size()) {
                attributes[i] = ReadVertexElement(source.format, source.buffer->bytes.data() + at);
            }
        }
        out = {};
        vertexProgram.vertex(VertexInput{attributes.data(), constants}, out);
    };

    VertexOutput outputs[3];
    const VertexOutput* triangle[3] = {&outputs[0], &outputs[1], &outputs[2]};
    for (UINT t = 0; t + 3 <= call.count; t += 3) {
        for (UINT k = 0; k < 3; ++k) shade(vertexIndex(t + k), outputs[k]);
        drawer.Draw(triangle);
    }
}

}  // namespace vsk::d3d11
