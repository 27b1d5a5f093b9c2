// The draw path: vertex fetch, the vertex program, triangle set-up and rasterisation with
// Direct3D's rules (pixel centres at +0.5, top-left fill rule, 8 bits of sub-pixel precision),
// depth test and the pixel program's output into render target 0.
//
// Each row of a triangle is walked as the span of pixels its edge functions cover, found in
// integers, and large draws are spread over threads by rows. Spans that need no pixel program
// per pixel (SpanShortcuts.h) are written directly; the other pixels are shaded one by one. The
// reference mode (VskD3D11_UseReferenceDraw) is the plainest form of the same rules: every pixel
// of a triangle's box tested and shaded on its own, on one thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "HeldTexels.h"
#include "Raster.h"
#include "RowBands.h"
#include "SpanShortcuts.h"
#include "VskD3D11Test.h"

namespace vsk::d3d11 {
namespace {

constexpr double kGuardBand = 1 << 20;  // pixels; triangles reaching further are dropped
constexpr size_t kTrianglesPerBatch = 1024;

std::atomic<bool> g_referenceDraw{false};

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
    const D3D11_SAMPLER_DESC& Sampler(UINT slot) const {
        static const D3D11_SAMPLER_DESC kDefault = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
        const SamplerState* sampler = slot < state_.psSamplers.size() ? state_.psSamplers[slot].Get() : nullptr;
        return sampler != nullptr ? sampler->desc : kDefault;
    }
    const PipelineState& state_;
};

struct AttributeSource {
    const BufferStorage* buffer;
    UINT stride;
    UINT offset;
    DXGI_FORMAT format;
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

int64_t PixelCentre(int64_t pixel) { return pixel * kSubPixel + kSubPixel / 2; }

int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

class TriangleDrawer {
public:
    TriangleDrawer(const PipelineState& state, const ShaderProgram& pixelProgram, int varyings, bool reference)
        : state_(state), pixelProgram_(pixelProgram), varyings_(varyings), resources_(state), reference_(reference) {
        target_.rasterizer = state.rasterizerState ? state.rasterizerState->desc : CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT());
        target_.depthState =
            state.depthStencilState ? state.depthStencilState->desc : CD3D11_DEPTH_STENCIL_DESC(CD3D11_DEFAULT());
        const D3D11_BLEND_DESC blend = state.blendState ? state.blendState->desc : CD3D11_BLEND_DESC(CD3D11_DEFAULT());
        target_.writeMask = blend.RenderTarget[0].RenderTargetWriteMask;
        target_.viewport = state.viewports[0];
        if (state.renderTargets[0]) {
            target_.color = &state.renderTargets[0]->Target();
            target_.colorFormat = state.renderTargets[0]->desc.Format;
        }
        if (state.depthStencilView) target_.depth = &state.depthStencilView->Target();
        const Subresource* any = target_.color != nullptr ? target_.color : target_.depth;
        target_.width = any->width;
        target_.height = any->height;
        if (target_.depth != nullptr) {
            target_.width = std::min(target_.width, target_.depth->width);
            target_.height = std::min(target_.height, target_.depth->height);
        }
        // Sampling the texture it renders into, a draw sees its own writes in pixel order: one
        // thread, no shortcuts.
        if (state.renderTargets[0]) {
            const TextureStorage* written = &state.renderTargets[0]->Texture()->Storage();
            for (const auto& view : state.psResources) {
                if (view && &view->Texture()->Storage() == written) readsTarget_ = true;
            }
        }
        // The compositor's programs are run inline: no indirect calls, and only the varyings
        // they read interpolated.
        const TextureRead read = TextureReadOf(pixelProgram);
        read_ = varyings_ >= (read == TextureRead::Texture2DArray ? 2 : 1) ? read : TextureRead::None;
        view_ = state.psResources[0].Get();
        sampler_ = state.psSamplers[0] ? state.psSamplers[0]->desc : CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
        if (!reference_) shortcuts_.emplace(state, target_, pixelProgram_, varyings_, resources_, readsTarget_);
        triangles_.reserve(kTrianglesPerBatch);
    }

    bool CanDraw() const { return !target_.rasterizer.ScissorEnable; }  // no scissor rectangles are ever set

    // Sets up one triangle; it is drawn at the next Flush, in the order added.
    void Add(const VertexOutput (&v)[3]) {
        RasterTriangle t;
        for (int k = 0; k < 3; ++k) {
            const Float4& p = v[k].position;
            if (!(p.w > 0.0f)) return;
            const double invW = 1.0 / p.w;
            const double x = target_.viewport.TopLeftX + (p.x * invW + 1.0) * target_.viewport.Width * 0.5;
            const double y = target_.viewport.TopLeftY + (1.0 - p.y * invW) * target_.viewport.Height * 0.5;
            if (!(std::fabs(x) < kGuardBand && std::fabs(y) < kGuardBand)) return;
            t.s[k] = {std::llround(x * kSubPixel), std::llround(y * kSubPixel), static_cast<float>(p.z * invW),
                      static_cast<float>(invW)};
            t.out[k] = v[k];
        }
        t.area = EdgeFunction(t.s[0], t.s[1], t.s[2].x, t.s[2].y);
        if (t.area == 0) return;
        const bool clockwise = t.area > 0;
        const bool front = target_.rasterizer.FrontCounterClockwise ? !clockwise : clockwise;
        if ((target_.rasterizer.CullMode == D3D11_CULL_BACK && !front) ||
            (target_.rasterizer.CullMode == D3D11_CULL_FRONT && front)) {
            return;
        }
        if (!clockwise) {
            std::swap(t.s[1], t.s[2]);
            std::swap(t.out[1], t.out[2]);
            t.area = -t.area;
        }
        const D3D11_VIEWPORT& viewport = target_.viewport;
        const double left = std::max<double>(0.0, std::floor(viewport.TopLeftX));
        const double top = std::max<double>(0.0, std::floor(viewport.TopLeftY));
        const double right = std::min<double>(target_.width, std::ceil(viewport.TopLeftX + viewport.Width));
        const double bottom = std::min<double>(target_.height, std::ceil(viewport.TopLeftY + viewport.Height));
        auto lowest = [](int64_t a, int64_t b, int64_t c) { return static_cast<double>(std::min({a, b, c})); };
        auto highest = [](int64_t a, int64_t b, int64_t c) { return static_cast<double>(std::max({a, b, c})); };
        const ScreenVertex* s = t.s;
        t.left = static_cast<int64_t>(std::max(left, std::floor(lowest(s[0].x, s[1].x, s[2].x) / kSubPixel)));
        t.top = static_cast<int64_t>(std::max(top, std::floor(lowest(s[0].y, s[1].y, s[2].y) / kSubPixel)));
        t.right = static_cast<int64_t>(std::min(right, std::ceil(highest(s[0].x, s[1].x, s[2].x) / kSubPixel) + 1));
        t.bottom = static_cast<int64_t>(std::min(bottom, std::ceil(highest(s[0].y, s[1].y, s[2].y) / kSubPixel) + 1));
        if (t.left >= t.right || t.top >= t.bottom) return;
        t.topLeft[0] = IsTopLeft(s[1], s[2]);
        t.topLeft[1] = IsTopLeft(s[2], s[0]);
        t.topLeft[2] = IsTopLeft(s[0], s[1]);
        triangles_.push_back(t);
        if (triangles_.size() == kTrianglesPerBatch) Flush();
    }

    // Draws the triangles added since the last Flush.
    void Flush() {
        if (triangles_.empty()) return;
        // Rows are written from several threads, each through Writable: the targets' memory
        // becomes their own here, once, so that none of them copies it.
        if (target_.color != nullptr) target_.color->Writable();
        if (target_.DepthTested()) target_.depth->Writable();
        if (reference_) {
            ReleaseSources();
            if (target_.color != nullptr) ReleaseTexels(*target_.color);
            if (target_.DepthTested()) ReleaseTexels(*target_.depth);
            for (const RasterTriangle& t : triangles_) FillReference(t);
            triangles_.clear();
            return;
        }
        chosen_.clear();
        int64_t top = target_.height, bottom = 0;
        size_t pixels = 0;
        for (const RasterTriangle& t : triangles_) {
            chosen_.push_back(shortcuts_->Choose(t));
            top = std::min(top, t.top);
            bottom = std::max(bottom, t.bottom);
            pixels += static_cast<size_t>((t.right - t.left) * (t.bottom - t.top));
        }
        if (!SourcesReadAsHeld()) ReleaseSources();
        if (readsTarget_) {
            DrawRows(top, bottom);
        } else {
            ForEachRowBand(static_cast<UINT>(bottom - top), pixels,
                           [this, top](UINT first, UINT end) { DrawRows(top + first, top + end); });
        }
        triangles_.clear();
    }

private:
    // Whether every pixel of the batch comes from a shortcut that reads texels held as runs
    // (solid fills, and copies in the source's own order that stay inside it), so the sampled
    // textures need not write their runs out first: eyes drawn from solid rectangles go into the
    // compositor's picture without being written twice.
    bool SourcesReadAsHeld() const {
        for (size_t i = 0; i < triangles_.size(); ++i) {
            const SpanShortcut& shortcut = chosen_[i];
            if (shortcut.kind == SpanShortcut::Kind::Nothing || shortcut.kind == SpanShortcut::Kind::Fill) continue;
            if (shortcut.kind != SpanShortcut::Kind::Copy || shortcut.stepX <= 0 || shortcut.swapRedBlue) return false;
            const RasterTriangle& t = triangles_[i];
            for (int64_t y = t.top; y < t.bottom; ++y) {
                int64_t left = t.left, right = t.right;
                CoveredSpan(t, y, left, right);
                if (left < right && !shortcuts_->CopiesInside(shortcut, y, left, right)) return false;
            }
        }
        return true;
    }

    // What the draw samples it reads from bytes.
    void ReleaseSources() {
        if (sourcesReleased_) return;
        sourcesReleased_ = true;
        for (const auto& view : state_.psResources) {
            if (!view) continue;
            for (Subresource& sub : view->Texture()->Storage().subresources) ReleaseTexels(sub);
        }
    }

    // Rows [first, end) of every triangle of the batch, triangle after triangle.
    void DrawRows(int64_t first, int64_t end) const {
        for (size_t i = 0; i < triangles_.size(); ++i) {
            const RasterTriangle& t = triangles_[i];
            const SpanShortcut& shortcut = chosen_[i];
            for (int64_t y = std::max(first, t.top); y < std::min(end, t.bottom); ++y) {
                int64_t left = t.left, right = t.right;
                CoveredSpan(t, y, left, right);
                if (left >= right) continue;
                if (shortcut.kind != SpanShortcut::Kind::None && shortcuts_->WriteSpan(shortcut, y, left, right)) {
                    continue;
                }
                if (target_.color != nullptr) ReleaseRow(*target_.color, static_cast<UINT>(y));
                if (target_.DepthTested()) ReleaseRow(*target_.depth, static_cast<UINT>(y));
                ShadeSpan(t, y, left, right);
            }
        }
    }

    // Narrows [left, right) to the pixels of row y whose centres the triangle covers: for each
    // edge, the pixels where its edge function is positive, or zero on a top or left edge.
    static void CoveredSpan(const RasterTriangle& t, int64_t y, int64_t& left, int64_t& right) {
        const int64_t cy = PixelCentre(y);
        const int64_t start = left;
        for (int e = 0; e < 3 && left < right; ++e) {
            const ScreenVertex& a = t.s[(e + 1) % 3];
            const ScreenVertex& b = t.s[(e + 2) % 3];
            const int64_t atStart = EdgeFunction(a, b, PixelCentre(start), cy);
            const int64_t step = -(b.y - a.y) * kSubPixel;  // per pixel to the right
            const int64_t least = t.topLeft[e] ? 0 : 1;     // the smallest value inside
            // Inside where atStart + i * step >= least, i = pixel - start.
            if (step == 0) {
                if (atStart < least) right = left;
            } else if (step > 0) {
                left = std::max(left, start - FloorDiv(atStart - least, step));
            } else {
                right = std::min(right, start + FloorDiv(atStart - least, -step) + 1);
            }
        }
    }

    void ShadeSpan(const RasterTriangle& t, int64_t y, int64_t left, int64_t right) const {
        const int64_t cy = PixelCentre(y);
        const int64_t cx = PixelCentre(left);
        int64_t w[3] = {EdgeFunction(t.s[1], t.s[2], cx, cy), EdgeFunction(t.s[2], t.s[0], cx, cy),
                        EdgeFunction(t.s[0], t.s[1], cx, cy)};
        const int64_t step[3] = {-(t.s[2].y - t.s[1].y) * kSubPixel, -(t.s[0].y - t.s[2].y) * kSubPixel,
                                 -(t.s[1].y - t.s[0].y) * kSubPixel};
        const double invArea = 1.0 / static_cast<double>(t.area);
        for (int64_t x = left; x < right; ++x) {
            Shade(t, static_cast<UINT>(x), static_cast<UINT>(y), w, invArea);
            for (int e = 0; e < 3; ++e) w[e] += step[e];
        }
    }

    void FillReference(const RasterTriangle& t) const {
        const double invArea = 1.0 / static_cast<double>(t.area);
        for (int64_t py = t.top; py < t.bottom; ++py) {
            const int64_t cy = PixelCentre(py);
            for (int64_t px = t.left; px < t.right; ++px) {
                const int64_t cx = PixelCentre(px);
                const int64_t w[3] = {EdgeFunction(t.s[1], t.s[2], cx, cy), EdgeFunction(t.s[2], t.s[0], cx, cy),
                                      EdgeFunction(t.s[0], t.s[1], cx, cy)};
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) inside = w[e] > 0 || (w[e] == 0 && t.topLeft[e]);
                if (inside) Shade(t, static_cast<UINT>(px), static_cast<UINT>(py), w, invArea);
            }
        }
    }

    void Shade(const RasterTriangle& t, UINT px, UINT py, const int64_t w[3], double invArea) const {
        const ScreenVertex* s = t.s;
        const double l[3] = {w[0] * invArea, w[1] * invArea, w[2] * invArea};
        const double z = l[0] * s[0].z + l[1] * s[1].z + l[2] * s[2].z;
        if (target_.rasterizer.DepthClipEnable && (z < 0.0 || z > 1.0)) return;
        if (target_.DepthTested()) {
            uint8_t* texel = target_.depth->Texel(px, py, 4);
            uint32_t stored;
            std::memcpy(&stored, texel, 4);
            const uint32_t incoming = QuantizeDepth(ViewportDepth(target_.viewport, z));
            if (!DepthPasses(target_.depthState.DepthFunc, incoming, stored & 0xFFFFFF)) return;
            if (target_.depthState.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) {
                const uint32_t updated = (stored & 0xFF000000u) | incoming;
                std::memcpy(texel, &updated, 4);
            }
        }
        if (target_.color == nullptr) return;
        // Perspective-correct varyings.
        const double q[3] = {l[0] * s[0].invW, l[1] * s[1].invW, l[2] * s[2].invW};
        const double norm = 1.0 / (q[0] + q[1] + q[2]);
        auto interpolate = [&](float Float4::*component, int i) {
            return static_cast<float>((q[0] * (t.out[0].varyings[i].*component) + q[1] * (t.out[1].varyings[i].*component) +
                                       q[2] * (t.out[2].varyings[i].*component)) *
                                      norm);
        };
        if (read_ != TextureRead::None && !reference_) {
            const bool array = read_ == TextureRead::Texture2DArray;
            const float slice = array ? interpolate(&Float4::x, 1) : 0.0f;
            const Float4 color =
                SampleView(view_, sampler_, interpolate(&Float4::x, 0), interpolate(&Float4::y, 0), slice, array);
            WriteColor(target_.colorFormat, target_.color->Texel(px, py, 4), color, target_.writeMask);
            return;
        }
        Float4 varyings[kMaxVaryings];
        for (int i = 0; i < varyings_; ++i) {
            const Float4& a = t.out[0].varyings[i];
            const Float4& b = t.out[1].varyings[i];
            const Float4& c = t.out[2].varyings[i];
            varyings[i] = {static_cast<float>((q[0] * a.x + q[1] * b.x + q[2] * c.x) * norm),
                           static_cast<float>((q[0] * a.y + q[1] * b.y + q[2] * c.y) * norm),
                           static_cast<float>((q[0] * a.z + q[1] * b.z + q[2] * c.z) * norm),
                           static_cast<float>((q[0] * a.w + q[1] * b.w + q[2] * c.w) * norm)};
        }
        const Float4 color = pixelProgram_.pixel(varyings, resources_);
        WriteColor(target_.colorFormat, target_.color->Texel(px, py, 4), color, target_.writeMask);
    }

    const PipelineState& state_;
    bool sourcesReleased_ = false;
    const ShaderProgram& pixelProgram_;
    const int varyings_;
    BoundResources resources_;
    RasterTarget target_;
    const bool reference_;
    bool readsTarget_ = false;
    TextureRead read_ = TextureRead::None;
    const ShaderResourceView* view_ = nullptr;  // t0 and s0, for read_
    D3D11_SAMPLER_DESC sampler_;
    std::optional<SpanShortcuts> shortcuts_;  // outside the reference mode
    std::vector<RasterTriangle> triangles_;
    std::vector<SpanShortcut> chosen_;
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

    TriangleDrawer drawer(state, pixelProgram, std::min(vertexProgram.varyings, pixelProgram.varyings), call.reference);
    if (!drawer.CanDraw()) return;
    // What the draw samples is written out of its runs by the drawer, unless it reads them as they are.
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

    VertexOutput triangle[3];
    for (UINT t = 0; t + 3 <= call.count; t += 3) {
        for (UINT k = 0; k < 3; ++k) shade(vertexIndex(t + k), triangle[k]);
        drawer.Add(triangle);
    }
    drawer.Flush();
}

bool ReferenceDrawOn() { return g_referenceDraw.load(std::memory_order_relaxed); }

}  // namespace vsk::d3d11

void VskD3D11_UseReferenceDraw(BOOL on) { vsk::d3d11::g_referenceDraw.store(on != FALSE); }
