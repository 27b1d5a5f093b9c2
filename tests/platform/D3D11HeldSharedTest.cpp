// Clears held as runs, copies that share memory, draws spread over threads, work queued until a
// flush and keyed mutexes, in every order: each texture keeps exactly its own texels.
#include <gtest/gtest.h>

#include <VskD3D11Driver.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;
using Texels = std::vector<uint32_t>;

// Default sampler state with only the filter switched to linear; Picture draws at 1:1, and every
// check still expects its exact source texels back.
D3D11_SAMPLER_DESC LinearClamp() {
    D3D11_SAMPLER_DESC desc = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    return desc;
}

// Each texel takes one full 32-bit draw from the generator, alpha included, so a given seed always
// yields the same texels in the same order.
Texels RandomTexels(size_t count, std::mt19937& random) {
    Texels texels(count);
    for (auto& texel : texels) texel = random();
    return texels;
}

void Clear(ID3D11DeviceContext* context, ID3D11RenderTargetView* view, uint32_t rgba) {
    FLOAT color[4];
    // Byte c of rgba becomes channel c, lowest byte first: 0x000000FF gives red 1.0 and the other
    // channels 0. Checks later compare exact 32-bit values, so each byte must come back unchanged
    // after the division by 255.
    for (int c = 0; c < 4; ++c) color[c] = static_cast<float>((rgba >> (8 * c)) & 0xFF) / 255.0f;
    context->ClearRenderTargetView(view, color);
}

// Empty when equal; otherwise where the first texel differs.
std::string Differences(const Texels& actual, const Texels& expected, UINT width) {
    if (actual.size() != expected.size()) return "sizes differ";
    size_t count = 0, first = 0;
    // Walks from the last texel down so that first ends on the lowest differing index; with width
    // 320, index 650 is reported as (10, 2).
    for (size_t i = actual.size(); i-- > 0;) {
        if (actual[i] != expected[i]) ++count, first = i;
    }
    // An empty string is what the tests compare against "" to mean the texels match.
    if (count == 0) return {};
    char line[128];
    std::snprintf(line, sizeof(line), "%zu texels differ, first (%zu, %zu): %08x, not %08x", count, first % width,
                  first / width, actual[first], expected[first]);
    return line;
}

// Reads subresource 0 through the driver's own entry point rather than a staging copy, with a row
// pitch of width * 4 and a byte size of width * height * 4; a failed call is recorded by the check
// and the buffer is still returned.
Texels DriverRead(ID3D11Texture2D* texture, UINT width, UINT height) {
    Texels texels(size_t{width} * height);
    EXPECT_EQ(VskD3D11_ReadSubresource(texture, 0, texels.data(), width * 4, texels.size() * 4), S_OK);
    return texels;
}

// A picture drawn 1:1 by the compositor's programs into [x, x + width) x [y, y + height),
// upside down as the compositor shows its eyes.
struct Picture {
    // Position and size in target texels; texels holds the picture's own rows, kept to build
    // expected images.
    UINT x, y, width, height;
    Texels texels;
    ComPtr<ID3D11ShaderResourceView> view;

    // The picture's texture is created from its random texels and gets a view that Draw binds to
    // pixel shader slot 0.
    Picture(ID3D11Device* device, UINT x, UINT y, UINT width, UINT height, std::mt19937& random)
        : x(x), y(y), width(width), height(height), texels(RandomTexels(size_t{width} * height, random)) {
        ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(device, {width, height}, {texels});
        EXPECT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, &view), S_OK);
    }
    void Draw(ID3D11Device* device, ID3D11DeviceContext* context, vsktest::QuadPipeline& pipeline) const {
        // The viewport is exactly the picture's rectangle, so the quad covers one target pixel per
        // picture texel.
        const D3D11_VIEWPORT viewport{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
        pipeline.Bind(context);
        context->PSSetShaderResources(0, 1, view.GetAddressOf());
        vsktest::DrawQuad(device, context, 0, 1);
    }
    // Row j of the target rectangle takes picture row height - 1 - j: with height 90, target row y
    // gets row 89 and row y + 89 gets row 0. target must hold at least (y + height) * targetWidth
    // texels.
    void Into(Texels& target, UINT targetWidth) const {
        for (UINT j = 0; j < height; ++j) {
            std::memcpy(&target[size_t{y + j} * targetWidth + x], &texels[size_t{height - 1 - j} * width], size_t{width} * 4);
        }
    }
};

// Large enough that a draw over the whole texture is spread over threads.
constexpr UINT kWidth = 320, kHeight = 240;

// What a sequence does to one of three textures.
struct Op {
    // Must keep the order of kOpNames, which Run indexes by kind. ReadBack and DriverRead only
    // check; every other kind changes the texture and its expected texels.
    enum Kind { Clear, CopyFrom, Picture, WholePicture, Fill, Update, ReadBack, DriverRead } kind;
    // Index of the target in Sequence, 0 to 2.
    int at;
    int from = 0;  // CopyFrom
};

// Indexed by Op::Kind, so its eight entries follow the enum's order.
const char* const kOpNames[] = {"clear", "copy of", "picture", "whole picture", "fill", "update", "read back",
                                "read by the driver"};

// Three render targets, each starting with texels of its own, and what each must read as.
class Sequence {
public:
    // Members initialize in declaration order, so gpu_, device_ and context_ exist before
    // pipeline_ and fill_ use them; each target then takes its starting texels from the seeded
    // random_, so one seed always rebuilds the same three textures.
    explicit Sequence(uint32_t seed) : random_(seed), pipeline_(vsktest::MakeQuadPipeline(device_, LinearClamp())), fill_(device_, context_, kWidth, kHeight) {
        for (Target& t : targets_) {
            t.expected = RandomTexels(size_t{kWidth} * kHeight, random_);
            t.texture = vsktest::MakeTexture(device_, {kWidth, kHeight}, {t.expected});
            EXPECT_EQ(device_->CreateRenderTargetView(t.texture.Get(), nullptr, &t.view), S_OK);
        }
    }

    // Runs ops in order, reading where they say and every texture at the end.
    void Run(const std::vector<Op>& ops) {
        for (const Op& op : ops) {
            // done_ gathers every op applied so far, for example "#1 copy of #0, #1 clear, ", and
            // a failed read prints it to show how the texture got there.
            done_ += "#" + std::to_string(op.at) + " " + kOpNames[op.kind];
            if (op.kind == Op::CopyFrom) done_ += " #" + std::to_string(op.from);
            done_ += ", ";
            Apply(op);
            // An ASSERT inside Apply returns only from Apply, so the loop checks for a fatal
            // failure itself and stops there.
            if (testing::Test::HasFatalFailure()) return;
        }
        // Ends with a read of all three targets whatever the ops said, so an op that touched a
        // texture other than its own is caught.
        for (int at = 0; at < 3; ++at) Apply({Op::ReadBack, at});
    }

    std::mt19937& Random() { return random_; }

private:
    struct Target {
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11RenderTargetView> view;
        Texels expected;
    };

    void Apply(const Op& op) {
        Target& t = targets_[op.at];
        switch (op.kind) {
            case Op::Clear: {
                const uint32_t color = random_();
                Clear(context_, t.view.Get(), color);
                // The clear reaches every texel, so the whole expectation becomes the color.
                std::fill(t.expected.begin(), t.expected.end(), color);
                break;
            }
            case Op::CopyFrom:
                // The copy is queued on the context while the expected texels are copied at once;
                // later ops on either texture must not show in the other.
                context_->CopyResource(t.texture.Get(), targets_[op.from].texture.Get());
                t.expected = targets_[op.from].expected;
                break;
            case Op::Picture:
            case Op::WholePicture: {
                const bool whole = op.kind == Op::WholePicture;
                // A partial picture covers [37, 187) x [21, 111); a whole one covers all 320 x 240
                // texels, the size at which a draw is spread over threads.
                const Picture picture(device_, whole ? 0 : 37, whole ? 0 : 21, whole ? kWidth : 150, whole ? kHeight : 90,
                                      random_);
                context_->OMSetRenderTargets(1, t.view.GetAddressOf(), nullptr);
                picture.Draw(device_, context_, pipeline_);
                picture.Into(t.expected, kWidth);
                break;
            }
            case Op::Fill: {
                const uint32_t color = random_();
                context_->OMSetRenderTargets(1, t.view.GetAddressOf(), nullptr);
                const D3D11_VIEWPORT viewport = vsktest::Viewport(kWidth, kHeight);
                context_->RSSetViewports(1, &viewport);
                fill_.Bind();
                // The loop below mirrors this rectangle as 180 rows of 200 texels starting at x =
                // 100, rows 50 to 229.
                fill_.Rect(100, 50, 300, 230, 0.5f, color);
                for (UINT y = 50; y < 230; ++y) std::fill_n(t.expected.begin() + size_t{y} * kWidth + 100, 200, color);
                break;
            }
            case Op::Update: {
                const Texels patch = RandomTexels(8 * 8, random_);
                // The box is [60, 68) x [40, 48) on one slice, matching the 8 x 8 patch given with
                // a row pitch of 32 bytes.
                const D3D11_BOX box{60, 40, 0, 68, 48, 1};
                context_->UpdateSubresource(t.texture.Get(), 0, &box, patch.data(), 8 * 4, 0);
                for (UINT y = 0; y < 8; ++y) std::copy_n(&patch[y * 8], 8, t.expected.begin() + size_t{40 + y} * kWidth + 60);
                break;
            }
            case Op::ReadBack:
            case Op::DriverRead: {
                // Unbinds every render target before reading, so no texture is still bound as
                // output while it is read.
                context_->OMSetRenderTargets(0, nullptr, nullptr);
                const Texels read = op.kind == Op::ReadBack ? vsktest::ReadBack(device_, context_, t.texture.Get())
                                                            : DriverRead(t.texture.Get(), kWidth, kHeight);
                // ASSERT stops this sequence at the first mismatch; the message names the target
                // and the ops that led there.
                ASSERT_EQ(Differences(read, t.expected, kWidth), "") << "#" << op.at << " after " << done_;
                break;
            }
        }
    }

    vsktest::Gpu gpu_ = vsktest::MakeGpu();
    ID3D11Device* device_ = gpu_.device.Get();
    ID3D11DeviceContext* context_ = gpu_.context.Get();
    // Seeded by the constructor and shared by starting texels, clear and fill colors, pictures,
    // patches and the random ops the test builds.
    std::mt19937 random_;
    vsktest::QuadPipeline pipeline_;
    vsktest::ColorDraw fill_;
    // Indexed by Op::at and Op::from.
    Target targets_[3];
    std::string done_;
};

TEST(D3D11HeldShared, ClearsCopiesDrawsAndUpdatesInAnyOrderLeaveEachTextureItsOwnTexels) {
    struct Case {
        const char* name;
        std::vector<Op> ops;
    };
    const std::vector<Case> cases = {
        {"a copy cleared, then read", {{Op::CopyFrom, 1, 0}, {Op::Clear, 1}, {Op::DriverRead, 1}}},
        {"a copy's source cleared, then read", {{Op::CopyFrom, 1, 0}, {Op::Clear, 0}, {Op::ReadBack, 0}}},
        {"a copy cleared, then updated", {{Op::CopyFrom, 1, 0}, {Op::Clear, 1}, {Op::Update, 1}}},
        {"a copy cleared, then copied on", {{Op::CopyFrom, 1, 0}, {Op::Clear, 1}, {Op::CopyFrom, 2, 1}}},
        {"cleared, copied, the source drawn on", {{Op::Clear, 0}, {Op::CopyFrom, 1, 0}, {Op::Picture, 0}}},
        {"cleared, copied, the copy drawn on", {{Op::Clear, 0}, {Op::CopyFrom, 1, 0}, {Op::Picture, 1}}},
        {"cleared, copied, the copy filled", {{Op::Clear, 0}, {Op::CopyFrom, 1, 0}, {Op::Fill, 1}}},
        {"cleared and partly drawn, copied, cleared again",
         {{Op::Clear, 0}, {Op::Fill, 0}, {Op::CopyFrom, 1, 0}, {Op::Clear, 0}, {Op::Picture, 1}}},
        {"copied over a cleared texture", {{Op::Clear, 1}, {Op::Picture, 0}, {Op::CopyFrom, 1, 0}, {Op::Fill, 1}}},
        {"a copy drawn whole over threads", {{Op::CopyFrom, 1, 0}, {Op::WholePicture, 1}}},
        {"a cleared copy drawn whole over threads", {{Op::CopyFrom, 1, 0}, {Op::Clear, 0}, {Op::WholePicture, 0}}},
        {"a copy of a copy, the middle cleared and drawn",
         {{Op::CopyFrom, 1, 0}, {Op::CopyFrom, 2, 1}, {Op::Clear, 1}, {Op::Picture, 1}, {Op::DriverRead, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case restarts from seed 77, so each begins with the same three textures.
        Sequence sequence(77);
        sequence.Run(c.ops);
    }

    // And long random sequences of the same.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("random sequence " + std::to_string(round));
        Sequence sequence(100 + round);
        // The ops come from the sequence's own generator, so building them advances the same
        // stream later used for colors and texels.
        std::mt19937& random = sequence.Random();
        std::vector<Op> ops;
        for (int step = 0; step < 120; ++step) {
            const int at = static_cast<int>(random() % 3);
            const auto kind = static_cast<Op::Kind>(random() % 8);
            // from never equals at: at = 2 with random() % 2 = 1 gives (2 + 1 + 1) % 3 = 1. Kinds
            // span all eight, so reads fall among the changes as well as at the end.
            ops.push_back({kind, at, (at + 1 + static_cast<int>(random() % 2)) % 3});
        }
        sequence.Run(ops);
    }
}

TEST(D3D11HeldShared, ACopyOfHeldDepthKeepsItsTexelsWhileTheSourceIsDrawnOn) {
    // Two targets given the same work; one of them is copied and drawn on further. The copy
    // must read as the other one does.
    auto gpu = vsktest::MakeGpu();
    ID3D11Device* device = gpu.device.Get();
    ID3D11DeviceContext* context = gpu.context.Get();
    vsktest::ColorDraw fill(device, context, kWidth, kHeight);
    const vsktest::TextureSpec colorSpec{kWidth, kHeight};
    // D24_UNORM_S8_UINT is 32 bits per texel, so DriverRead reads it as width * height uint32
    // values like the color targets.
    const vsktest::TextureSpec depthSpec{kWidth, kHeight, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL};
    struct Pair {
        ComPtr<ID3D11Texture2D> color, depth;
        ComPtr<ID3D11RenderTargetView> colorView;
        ComPtr<ID3D11DepthStencilView> depthView;
    } pairs[2];
    for (Pair& p : pairs) {
        p.color = vsktest::MakeTexture(device, colorSpec);
        p.depth = vsktest::MakeTexture(device, depthSpec);
        ASSERT_EQ(device->CreateRenderTargetView(p.color.Get(), nullptr, &p.colorView), S_OK);
        ASSERT_EQ(device->CreateDepthStencilView(p.depth.Get(), nullptr, &p.depthView), S_OK);
    }
    const D3D11_VIEWPORT viewport = vsktest::Viewport(kWidth, kHeight);
    auto draw = [&](Pair& p, float left, float top, float right, float bottom, float z, uint32_t color) {
        context->OMSetRenderTargets(1, p.colorView.GetAddressOf(), p.depthView.Get());
        context->RSSetViewports(1, &viewport);
        fill.Bind();
        fill.Rect(left, top, right, bottom, z, color);
    };
    // Both pairs get the same clear, depth 1.0 and stencil 3, and the same red rectangle at depth
    // 0.5, so pair 1 records what pair 0 held when it was copied.
    for (Pair& p : pairs) {
        Clear(context, p.colorView.Get(), vsktest::Rgba(10, 20, 30));
        context->ClearDepthStencilView(p.depthView.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 3);
        draw(p, 40, 30, 200, 150, 0.5f, vsktest::Rgba(200, 0, 0));
    }
    ComPtr<ID3D11Texture2D> colorCopy = vsktest::MakeTexture(device, colorSpec);
    ComPtr<ID3D11Texture2D> depthCopy = vsktest::MakeTexture(device, depthSpec);
    // Copies taken right after the shared work; the draws and stencil clear that follow on pair 0
    // must not reach them.
    context->CopyResource(colorCopy.Get(), pairs[0].color.Get());
    context->CopyResource(depthCopy.Get(), pairs[0].depth.Get());
    // Nearer over part of the first rectangle, then the whole target behind everything.
    draw(pairs[0], 100, 0, 320, 100, 0.25f, vsktest::Rgba(0, 200, 0));
    draw(pairs[0], 0, 0, 320, 240, 0.75f, vsktest::Rgba(0, 0, 200));
    // Clears only the stencil, to 9 where pair 1 keeps 3, so pair 0's depth texels no longer match
    // pair 1's.
    context->ClearDepthStencilView(pairs[0].depthView.Get(), D3D11_CLEAR_STENCIL, 0.0f, 9);
    // Unbinds pair 0 so nothing is still bound as output during the reads.
    context->OMSetRenderTargets(0, nullptr, nullptr);

    const Texels colorKept = vsktest::ReadBack(device, context, pairs[1].color.Get());
    const Texels depthKept = DriverRead(pairs[1].depth.Get(), kWidth, kHeight);
    EXPECT_EQ(Differences(vsktest::ReadBack(device, context, colorCopy.Get()), colorKept, kWidth), "");
    EXPECT_EQ(Differences(DriverRead(depthCopy.Get(), kWidth, kHeight), depthKept, kWidth), "");
    // These negative checks prove pair 0 really changed, so the matching copies show the copies
    // kept their own texels.
    EXPECT_NE(Differences(vsktest::ReadBack(device, context, pairs[0].color.Get()), colorKept, kWidth), "");
    EXPECT_NE(Differences(DriverRead(pairs[0].depth.Get(), kWidth, kHeight), depthKept, kWidth), "");
}

// A host device and an encoder device that opened the host's shared texture.
struct HostAndEncoder {
    // The shared texture is created on the host with miscFlags, its shared handle is opened on the
    // encoder's device, and each side gets a render target view of it; own is a plain encoder
    // texture of the same size that copies go into.
    explicit HostAndEncoder(UINT miscFlags, UINT width, UINT height) : width(width), height(height) {
        texture = vsktest::MakeTexture(host.device.Get(), {width, height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                                            miscFlags});
        EXPECT_EQ(host.device->CreateRenderTargetView(texture.Get(), nullptr, &target), S_OK);
        ComPtr<IDXGIResource> resource;
        EXPECT_EQ(texture.As(&resource), S_OK);
        HANDLE handle = nullptr;
        EXPECT_EQ(resource->GetSharedHandle(&handle), S_OK);
        EXPECT_EQ(encoder.device->OpenSharedResource(handle, IID_PPV_ARGS(&opened)), S_OK);
        EXPECT_EQ(encoder.device->CreateRenderTargetView(opened.Get(), nullptr, &openedTarget), S_OK);
        own = vsktest::MakeTexture(encoder.device.Get(), {width, height});
    }
    UINT width, height;
    vsktest::Gpu host = vsktest::MakeGpu();
    vsktest::Gpu encoder = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> target;
    ComPtr<ID3D11Texture2D> opened;
    ComPtr<ID3D11RenderTargetView> openedTarget;
    ComPtr<ID3D11Texture2D> own;  // the encoder's copy
};

TEST(D3D11HeldShared, HeldTexelsOfAKeyedTextureReachOnlyTheHolderOfTheKey) {
    HostAndEncoder pair(D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX, 64, 32);
    ComPtr<IDXGIKeyedMutex> hostKey, encoderKey;
    ASSERT_EQ(pair.texture.As(&hostKey), S_OK);
    ASSERT_EQ(pair.opened.As(&encoderKey), S_OK);
    vsktest::ColorDraw hostFill(pair.host.device.Get(), pair.host.context.Get(), 64, 32);
    vsktest::ColorDraw encoderFill(pair.encoder.device.Get(), pair.encoder.context.Get(), 64, 32);
    const D3D11_VIEWPORT viewport = vsktest::Viewport(64, 32);
    auto fillOn = [&](vsktest::Gpu& gpu, vsktest::ColorDraw& fill, ID3D11RenderTargetView* view, uint32_t color) {
        gpu.context->OMSetRenderTargets(1, &view, nullptr);
        gpu.context->RSSetViewports(1, &viewport);
        fill.Bind();
        fill.Rect(8, 4, 40, 20, 0.5f, color);
    };
    // The whole 64 x 32 texture in Rgba(1, 2, 3) with a 32 x 16 block of Rgba(4, 5, 6) at [8, 40)
    // x [4, 20), the rectangle fillOn draws.
    Texels expected(64 * 32, vsktest::Rgba(1, 2, 3));
    for (UINT y = 4; y < 20; ++y) std::fill_n(expected.begin() + y * 64 + 8, 32, vsktest::Rgba(4, 5, 6));

    // The host clears and fills with the key; the encoder, without it, changes nothing.
    ASSERT_EQ(hostKey->AcquireSync(0, 1000), S_OK);
    Clear(pair.host.context.Get(), pair.target.Get(), vsktest::Rgba(1, 2, 3));
    fillOn(pair.host, hostFill, pair.target.Get(), vsktest::Rgba(4, 5, 6));
    pair.host.context->Flush();
    // The encoder clears and fills the opened texture while the host holds key 0; none of these
    // writes may reach the host's texels.
    Clear(pair.encoder.context.Get(), pair.openedTarget.Get(), vsktest::Rgba(7, 7, 7));
    fillOn(pair.encoder, encoderFill, pair.openedTarget.Get(), vsktest::Rgba(8, 8, 8));
    pair.encoder.context->Flush();
    Texels texels(64 * 32);
    // Without the key, a driver read of the opened texture fails with DXGI_ERROR_INVALID_CALL
    // rather than returning texels.
    EXPECT_EQ(VskD3D11_ReadSubresource(pair.opened.Get(), 0, texels.data(), 64 * 4, texels.size() * 4),
              DXGI_ERROR_INVALID_CALL);
    // Releasing with key 1 hands the texture to whoever acquires key 1, here the encoder; each
    // side releases with the key the other side acquires.
    ASSERT_EQ(hostKey->ReleaseSync(1), S_OK);

    // The encoder takes the key, sees the host's texels and copies them; the host's next clear
    // and fill leave the copy as it was.
    ASSERT_EQ(encoderKey->AcquireSync(1, 1000), S_OK);
    EXPECT_EQ(Differences(DriverRead(pair.opened.Get(), 64, 32), expected, 64), "");
    pair.encoder.context->CopyResource(pair.own.Get(), pair.opened.Get());
    pair.encoder.context->Flush();
    ASSERT_EQ(encoderKey->ReleaseSync(0), S_OK);
    ASSERT_EQ(hostKey->AcquireSync(0, 1000), S_OK);
    Clear(pair.host.context.Get(), pair.target.Get(), vsktest::Rgba(9, 9, 9));
    fillOn(pair.host, hostFill, pair.target.Get(), vsktest::Rgba(10, 10, 10));
    ASSERT_EQ(hostKey->ReleaseSync(1), S_OK);
    // Read after the host's second clear and fill, so own must still hold the first frame it was
    // copied from.
    EXPECT_EQ(Differences(DriverRead(pair.own.Get(), 64, 32), expected, 64), "");
    ASSERT_EQ(encoderKey->AcquireSync(1, 1000), S_OK);
    // Texel (0, 0) lies outside the filled rectangle, so after the host's second round it holds
    // the second clear color.
    EXPECT_EQ(DriverRead(pair.opened.Get(), 64, 32)[0], vsktest::Rgba(9, 9, 9));
    EXPECT_EQ(encoderKey->ReleaseSync(0), S_OK);
}

TEST(D3D11HeldShared, CopiesTakenOnAnotherThreadAreWholeFramesWhileTheHostDrawsOverThreads) {
    // The host draws a full picture each frame into a shared texture, clearing it first on some
    // frames only, so its draws meet memory the encoder's copies share; the draw's threads must
    // never write that memory.
    constexpr UINT kW = 512, kH = 256;
    HostAndEncoder pair(D3D11_RESOURCE_MISC_SHARED, kW, kH);
    ID3D11Device* host = pair.host.device.Get();
    std::mt19937 random(5);
    // Two different full-size pictures from one seeded generator; each covers the whole texture,
    // so after either draw every texel belongs to that picture.
    const Picture pictures[2] = {Picture(host, 0, 0, kW, kH, random), Picture(host, 0, 0, kW, kH, random)};
    constexpr uint32_t kClear = 0xFF203040u;
    // The frames a copy may show: all zeros, the clear color, or either picture whole, in that
    // order, so frames[2 + i] is pictures[i].
    std::vector<Texels> frames = {Texels(size_t{kW} * kH, 0), Texels(size_t{kW} * kH, kClear)};
    for (const Picture& picture : pictures) {
        frames.emplace_back(size_t{kW} * kH);
        picture.Into(frames.back(), kW);
    }
    vsktest::QuadPipeline pipeline = vsktest::MakeQuadPipeline(host, LinearClamp());

    std::atomic<bool> hostDone{false};
    // reads and torn are touched only by the encoder thread until join, so they are plain ints.
    int reads = 0, torn = 0;
    std::thread encoder([&] {
        // Keeps copying until the host is done and at least three copies were checked, so even a
        // fast host gets its frames compared.
        while (!hostDone.load() || reads < 3) {
            pair.encoder.context->CopyResource(pair.own.Get(), pair.opened.Get());
            pair.encoder.context->Flush();
            const Texels seen = DriverRead(pair.own.Get(), kW, kH);
            ++reads;
            // Whole-vector comparison: a copy that equals none of the four frames counts as torn.
            if (std::find(frames.begin(), frames.end(), seen) == frames.end()) ++torn;
        }
    });
    // Bound once for the loop; every frame's clear and draw go to this target.
    pair.host.context->OMSetRenderTargets(1, pair.target.GetAddressOf(), nullptr);
    for (int frame = 0; frame < 24; ++frame) {
        // Frames 0, 3, ..., 21 clear first; the others draw straight over the previous picture.
        if (frame % 3 == 0) Clear(pair.host.context.Get(), pair.target.Get(), kClear);
        pictures[frame % 2].Draw(host, pair.host.context.Get(), pipeline);
        pair.host.context->Flush();
    }
    // Atomic because the encoder thread reads it in its loop condition while the host writes it.
    hostDone = true;
    encoder.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " copies";
    // Frame 23 draws pictures[23 % 2], pictures[1], which is frames[2 + 1].
    EXPECT_EQ(Differences(DriverRead(pair.texture.Get(), kW, kH), frames[2 + 1], kW), "");
}

}  // namespace
