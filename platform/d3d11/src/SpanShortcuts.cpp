#include "SpanShortcuts.h"

#include <cmath>
#include <cstring>

#include "HeldTexels.h"
#include "TexelFill.h"

namespace vsk::d3d11 {
namespace {

// Bound on the relative error of the rasteriser's double-precision interpolation (barycentric
// weights, their sum, the perspective normalisation) for triangles within kReach, with a wide
// margin: a value alike at the three vertices interpolates to within this of itself.
constexpr double kInterpolationError = 1e-12;

// Triangles with a vertex further out take the general path; within it every product of the
// copy's set-up is exact in double precision.
constexpr int64_t kReach = (int64_t{1} << 16) * kSubPixel;

// The texel copy stands for bilinear or point samples taken at texel centres. The sampler works
// in single precision, so its coordinate misses the centre by up to |x| * 2^-23, x being the
// texel coordinate; with sides of up to kMaxCopySide texels and the mapping within
// kCentreTolerance of the centres, a sample weighs its main texel at least 0.999 and the
// others together at most 0.001 (0.26 of a unit of the 8-bit result), so each channel rounds
// to the main texel's own value.
constexpr UINT kMaxCopySide = 4096;
constexpr double kCentreTolerance = 1e-6;

// Pixels depth-tested at a time before their colours are written.
constexpr int64_t kDepthChunk = 1024;

bool Finite(const Float4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

bool SameBits(const Float4& a, const Float4& b) { return std::memcmp(&a, &b, sizeof(Float4)) == 0; }

bool UsesBorder(const D3D11_SAMPLER_DESC& sampler) {
    return sampler.AddressU == D3D11_TEXTURE_ADDRESS_BORDER || sampler.AddressV == D3D11_TEXTURE_ADDRESS_BORDER;
}

bool BorderInUnitRange(const D3D11_SAMPLER_DESC& sampler) {
    for (float channel : sampler.BorderColor) {
        if (!(channel >= 0.0f && channel <= 1.0f)) return false;
    }
    return true;
}

// Four depth texels at a time, each lane all ones where the pixel passes. The comparison gets
// the incoming and the stored 24-bit depth, as four lanes or as two scalars for the tail. A
// pixel that fails, or any pixel when depth is not written, gets its stored value back.
using Lanes = uint32_t __attribute__((vector_size(16)));

template <class Compare>
size_t TestDepthLanes(uint8_t* depth, size_t count, uint32_t incoming, bool writes, uint32_t* passed, Compare compare) {
    constexpr uint32_t kDepthBits = 0xFFFFFFu;
    const Lanes in = {incoming, incoming, incoming, incoming};
    const Lanes depthBits = {kDepthBits, kDepthBits, kDepthBits, kDepthBits};
    const uint32_t writeAll = writes ? 0xFFFFFFFFu : 0u;
    const Lanes written = {writeAll, writeAll, writeAll, writeAll};
    Lanes total = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes stored;
        std::memcpy(&stored, depth + 4 * i, sizeof(Lanes));
        const Lanes pass = reinterpret_cast<Lanes>(compare(in, stored & depthBits));
        const Lanes replace = pass & written;
        const Lanes updated = (replace & ((stored & ~depthBits) | in)) | (~replace & stored);
        std::memcpy(depth + 4 * i, &updated, sizeof(Lanes));
        std::memcpy(passed + i, &pass, sizeof(Lanes));
        total -= pass;
    }
    size_t passes = size_t{total[0]} + total[1] + total[2] + total[3];
    for (; i < count; ++i) {
        uint32_t stored;
        std::memcpy(&stored, depth + 4 * i, 4);
        const bool pass = compare(incoming, stored & kDepthBits);
        if (pass && writes) {
            const uint32_t updated = (stored & ~kDepthBits) | incoming;
            std::memcpy(depth + 4 * i, &updated, 4);
        }
        passed[i] = pass ? 0xFFFFFFFFu : 0u;
        passes += pass;
    }
    return passes;
}

void SetFill(const RasterTarget& target, const Float4& color, SpanShortcut& shortcut) {
    shortcut.kind = SpanShortcut::Kind::Fill;
    WriteColor(target.colorFormat, shortcut.texel, color, D3D11_COLOR_WRITE_ENABLE_ALL);
    // The bytes a full colour turns to 0xFF are those the write mask lets through.
    WriteColor(target.colorFormat, shortcut.channelMask, {1.0f, 1.0f, 1.0f, 1.0f}, target.writeMask);
}

}  // namespace

SpanShortcuts::SpanShortcuts(const PipelineState& state, const RasterTarget& target, const ShaderProgram& pixelProgram,
                             int varyings, const PixelResources& resources, bool readsTarget)
    : target_(target), pixelProgram_(pixelProgram), varyings_(varyings), resources_(resources) {
    // A draw that samples the texture it renders into sees its own writes pixel by pixel.
    if (target.color == nullptr || readsTarget) return;
    read_ = TextureReadOf(pixelProgram);
    view_ = state.psResources[0].Get();
    sampler_ = state.psSamplers[0] ? state.psSamplers[0]->desc : CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    enabled_ = true;
}

SpanShortcut SpanShortcuts::Choose(const RasterTriangle& triangle) const {
    SpanShortcut shortcut;
    if (!enabled_) return shortcut;
    for (const ScreenVertex& v : triangle.s) {
        if (v.x <= -kReach || v.x >= kReach || v.y <= -kReach || v.y >= kReach) return shortcut;
    }
    if (!ChooseDepth(triangle, shortcut)) return SpanShortcut{};
    if (shortcut.kind == SpanShortcut::Kind::Nothing) return shortcut;
    if (ChooseFill(triangle, shortcut) || ChooseCopy(triangle, shortcut)) return shortcut;
    return SpanShortcut{};
}

bool SpanShortcuts::ChooseDepth(const RasterTriangle& triangle, SpanShortcut& shortcut) const {
    const double z[3] = {triangle.s[0].z, triangle.s[1].z, triangle.s[2].z};
    for (double value : z) {
        if (!std::isfinite(value)) return false;
    }
    if (target_.rasterizer.DepthClipEnable) {
        // A pixel's z is a weighted mean of the three with non-negative weights.
        const double lo = std::min({z[0], z[1], z[2]});
        const double hi = std::max({z[0], z[1], z[2]});
        if (hi < 0.0 || lo * (1.0 - kInterpolationError) > 1.0) {
            shortcut.kind = SpanShortcut::Kind::Nothing;
            return true;
        }
        if (!(lo >= 0.0 && hi * (1.0 + kInterpolationError) <= 1.0)) return false;
    }
    if (!target_.DepthTested()) return true;
    if (!(z[0] == z[1] && z[1] == z[2])) return false;
    // Rounding to single precision is monotonic: when both ends of the error interval give the
    // same depth, every pixel does.
    const float low = ViewportDepth(target_.viewport, z[0] * (1.0 - kInterpolationError));
    const float high = ViewportDepth(target_.viewport, z[0] * (1.0 + kInterpolationError));
    if (!(low == high)) return false;
    shortcut.depthTest = true;
    shortcut.depth = QuantizeDepth(low);
    return true;
}

bool SpanShortcuts::ChooseFill(const RasterTriangle& triangle, SpanShortcut& shortcut) const {
    // A finite varying alike at the three vertices interpolates to exactly itself (the error
    // bound is far below half a unit of single precision), whatever each vertex's w.
    Float4 varyings[kMaxVaryings];
    for (int i = 0; i < varyings_; ++i) {
        const Float4& first = triangle.out[0].varyings[i];
        if (!Finite(first) || !SameBits(first, triangle.out[1].varyings[i]) ||
            !SameBits(first, triangle.out[2].varyings[i])) {
            return false;
        }
        varyings[i] = first;
    }
    SetFill(target_, pixelProgram_.pixel(varyings, resources_), shortcut);
    return true;
}

bool SpanShortcuts::ChooseCopy(const RasterTriangle& triangle, SpanShortcut& shortcut) const {
    if (read_ == TextureRead::None || target_.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL) return false;
    const bool array = read_ == TextureRead::Texture2DArray;
    if (varyings_ < (array ? 2 : 1)) return false;
    // Alike w at the three vertices makes perspective-correct interpolation affine.
    if (!(triangle.s[0].invW == triangle.s[1].invW && triangle.s[1].invW == triangle.s[2].invW)) return false;
    float slice = 0.0f;
    if (array) {
        slice = triangle.out[0].varyings[1].x;
        if (!std::isfinite(slice) || !(slice == triangle.out[1].varyings[1].x && slice == triangle.out[2].varyings[1].x)) {
            return false;
        }
    }
    const Subresource* source = SampledSubresource(view_, slice, array);
    if (source == nullptr) {
        // Nothing to read: every sample is zero.
        SetFill(target_, {}, shortcut);
        return true;
    }
    if (!IsColorFormat(view_->Texture()->Desc().Format) || source->width > kMaxCopySide ||
        source->height > kMaxCopySide) {
        return false;
    }
    if ((sampler_.Filter & 0x4) != 0 && UsesBorder(sampler_) && !BorderInUnitRange(sampler_)) return false;

    // The texel coordinate (texture coordinate x size - 1/2, integral at texel centres) as an
    // affine function of the pixel position.
    double px[3], py[3], tx[3], ty[3];
    for (int k = 0; k < 3; ++k) {
        const Float4& uv = triangle.out[k].varyings[0];
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
        px[k] = static_cast<double>(triangle.s[k].x) / kSubPixel;
        py[k] = static_cast<double>(triangle.s[k].y) / kSubPixel;
        tx[k] = static_cast<double>(uv.x) * source->width - 0.5;
        ty[k] = static_cast<double>(uv.y) * source->height - 0.5;
    }
    const double e1x = px[1] - px[0], e1y = py[1] - py[0];
    const double e2x = px[2] - px[0], e2y = py[2] - py[0];
    const double det = e1x * e2y - e2x * e1y;
    if (det == 0.0) return false;
    auto gradient = [&](const double (&f)[3], double& dx, double& dy) {
        const double f1 = f[1] - f[0], f2 = f[2] - f[0];
        dx = (f1 * e2y - f2 * e1y) / det;
        dy = (e1x * f2 - e2x * f1) / det;
    };
    double xdx, xdy, ydx, ydy;
    gradient(tx, xdx, xdy);
    gradient(ty, ydx, ydy);
    const int stepX = xdx > 0.0 ? 1 : -1;
    const int stepY = ydy > 0.0 ? 1 : -1;
    // At the centre of pixel (0, 0).
    const double x0 = tx[0] + xdx * (0.5 - px[0]) + xdy * (0.5 - py[0]);
    const double y0 = ty[0] + ydx * (0.5 - px[0]) + ydy * (0.5 - py[0]);
    if (!(std::fabs(x0) < 1e12 && std::fabs(y0) < 1e12)) return false;
    const double originX = std::nearbyint(x0);
    const double originY = std::nearbyint(y0);
    const double reachX = static_cast<double>(std::max(std::llabs(triangle.left), std::llabs(triangle.right)));
    const double reachY = static_cast<double>(std::max(std::llabs(triangle.top), std::llabs(triangle.bottom)));
    const double missX = std::fabs(x0 - originX) + std::fabs(xdx - stepX) * reachX + std::fabs(xdy) * reachY;
    const double missY = std::fabs(y0 - originY) + std::fabs(ydx) * reachX + std::fabs(ydy - stepY) * reachY;
    if (!(missX <= kCentreTolerance && missY <= kCentreTolerance)) return false;

    shortcut.kind = SpanShortcut::Kind::Copy;
    shortcut.source = source;
    shortcut.swapRedBlue = (view_->desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM) !=
                           (target_.colorFormat == DXGI_FORMAT_B8G8R8A8_UNORM);
    shortcut.originX = static_cast<int64_t>(originX);
    shortcut.originY = static_cast<int64_t>(originY);
    shortcut.stepX = stepX;
    shortcut.stepY = stepY;
    return true;
}

bool SpanShortcuts::CopiesInside(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right) {
    const int64_t row = shortcut.originY + shortcut.stepY * y;
    const int64_t first = shortcut.originX + shortcut.stepX * left;
    const int64_t last = shortcut.originX + shortcut.stepX * (right - 1);
    return row >= 0 && row < shortcut.source->height && std::min(first, last) >= 0 &&
           std::max(first, last) < shortcut.source->width;
}

bool SpanShortcuts::WriteSpan(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right) const {
    if (shortcut.kind == SpanShortcut::Kind::Nothing) return true;
    // Texels outside the source are addressed by the sampler's modes: the pixel program's job.
    if (shortcut.kind == SpanShortcut::Kind::Copy && !CopiesInside(shortcut, y, left, right)) return false;
    if (!shortcut.depthTest) {
        WriteRun(shortcut, y, left, right);
        return true;
    }
    const bool writesDepth = target_.depthState.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
    DepthStretch stretches[HeldRows::kMaxRuns];
    const int held = TestHeldDepth(*target_.depth, static_cast<UINT>(y), static_cast<UINT>(left), static_cast<UINT>(right),
                                   shortcut.depth, target_.depthState.DepthFunc, writesDepth, stretches);
    for (int i = 0; i < held; ++i) WriteRun(shortcut, y, stretches[i].first, stretches[i].end);
    if (held >= 0) return true;
    uint8_t* depth = target_.depth->Texel(static_cast<UINT>(left), static_cast<UINT>(y), 4);
    uint32_t passed[kDepthChunk];
    for (int64_t chunk = left; chunk < right; chunk += kDepthChunk) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(kDepthChunk, right - chunk));
        const size_t passes = TestDepth(depth + 4 * (chunk - left), count, shortcut.depth, passed);
        if (passes == count) {
            WriteRun(shortcut, y, chunk, chunk + static_cast<int64_t>(count));
            continue;
        }
        for (size_t i = 0; i < count;) {
            if (!passed[i]) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < count && passed[end]) ++end;
            WriteRun(shortcut, y, chunk + static_cast<int64_t>(i), chunk + static_cast<int64_t>(end));
            i = end;
        }
    }
    return true;
}

size_t SpanShortcuts::TestDepth(uint8_t* depth, size_t count, uint32_t incoming, uint32_t* passed) const {
    const bool writes = target_.depthState.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
    switch (target_.depthState.DepthFunc) {
        case D3D11_COMPARISON_LESS:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a < b; });
        case D3D11_COMPARISON_LESS_EQUAL:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a <= b; });
        case D3D11_COMPARISON_GREATER:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a > b; });
        case D3D11_COMPARISON_GREATER_EQUAL:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a >= b; });
        case D3D11_COMPARISON_EQUAL:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a == b; });
        case D3D11_COMPARISON_NOT_EQUAL:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto b) { return a != b; });
        case D3D11_COMPARISON_NEVER:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto) { return a != a; });
        default:
            return TestDepthLanes(depth, count, incoming, writes, passed, [](auto a, auto) { return a == a; });
    }
}

void SpanShortcuts::WriteRun(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right) const {
    uint8_t* out = target_.color->Texel(static_cast<UINT>(left), static_cast<UINT>(y), 4);
    const size_t count = static_cast<size_t>(right - left);
    uint32_t mask = 0xFFFFFFFFu;
    if (shortcut.kind == SpanShortcut::Kind::Fill) std::memcpy(&mask, shortcut.channelMask, 4);
    // Texels written whole need nothing of what the row holds; a partial write keeps some of it.
    if (mask == 0xFFFFFFFFu) {
        OverwriteRow(*target_.color, static_cast<UINT>(y), static_cast<UINT>(left), static_cast<UINT>(right));
    } else {
        ReleaseRow(*target_.color, static_cast<UINT>(y));
    }
    if (shortcut.kind == SpanShortcut::Kind::Fill) {
        uint32_t texel;
        std::memcpy(&texel, shortcut.texel, 4);
        if (mask == 0xFFFFFFFFu) {
            FillTexels(out, count, texel);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            uint32_t kept;
            std::memcpy(&kept, out + 4 * i, 4);
            kept = (kept & ~mask) | (texel & mask);
            std::memcpy(out + 4 * i, &kept, 4);
        }
        return;
    }
    const auto firstTexel = static_cast<UINT>(shortcut.originX + shortcut.stepX * left);
    const auto sourceRow = static_cast<UINT>(shortcut.originY + shortcut.stepY * y);
    const uint8_t* in = shortcut.source->Texel(firstTexel, sourceRow, 4);
    if (shortcut.stepX > 0 && !shortcut.swapRedBlue) {
        if (!ReadHeldRow(*shortcut.source, sourceRow, firstTexel, static_cast<UINT>(count), out)) {
            std::memcpy(out, in, count * 4);
        }
        return;
    }
    const int red = shortcut.swapRedBlue ? 2 : 0;
    const ptrdiff_t step = shortcut.stepX * 4;
    for (size_t i = 0; i < count; ++i, in += step, out += 4) {
        const uint8_t texel[4] = {in[red], in[1], in[2 - red], in[3]};
        std::memcpy(out, texel, 4);
    }
}

}  // namespace vsk::d3d11
