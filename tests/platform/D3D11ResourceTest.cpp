// Textures and buffers: what may be created, read-back, updates, copies and the driver's access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11Support.h"
#include "VskD3D11Driver.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

struct TextureCase {
    const char* name;
    D3D11_TEXTURE2D_DESC desc;
    HRESULT expected;
};

// Returns a changed copy of the description. The base passed by value is left as it was for the
// other cases.
D3D11_TEXTURE2D_DESC With(D3D11_TEXTURE2D_DESC desc, void (*change)(D3D11_TEXTURE2D_DESC&)) {
    change(desc);
    return desc;
}

// Each case differs from a 16 x 8 base in the few fields its lambda sets. The case's name appears
// in any failure through SCOPED_TRACE.
TEST(D3D11Texture, CreationRules) {
    const D3D11_TEXTURE2D_DESC base = vsktest::Describe({16, 8});
    const TextureCase cases[] = {
        {"render target", base, S_OK},
        {"shared", With(base, [](auto& d) { d.MiscFlags = D3D11_RESOURCE_MISC_SHARED; }), S_OK},
        {"keyed mutex", With(base, [](auto& d) { d.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX; }), S_OK},
        {"both sharing kinds",
         With(base, [](auto& d) { d.MiscFlags = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX; }),
         E_INVALIDARG},
        {"BGRA", With(base, [](auto& d) { d.Format = DXGI_FORMAT_B8G8R8A8_UNORM; }), S_OK},
        {"array", With(base, [](auto& d) { d.ArraySize = 2; }), S_OK},
        {"depth", With(base, [](auto& d) { d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT, d.BindFlags = D3D11_BIND_DEPTH_STENCIL, d.MipLevels = 0; }), S_OK},
        {"depth as render target", With(base, [](auto& d) { d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT; }), E_INVALIDARG},
        {"NV12 encoder input", With(base, [](auto& d) { d.Format = DXGI_FORMAT_NV12, d.BindFlags = D3D11_BIND_SHADER_RESOURCE; }), S_OK},
        {"NV12 odd size", With(base, [](auto& d) { d.Format = DXGI_FORMAT_NV12, d.BindFlags = 0, d.Width = 15; }), E_INVALIDARG},
        {"staging", With(base, [](auto& d) { d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; }), S_OK},
        {"staging bound", With(base, [](auto& d) { d.Usage = D3D11_USAGE_STAGING, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; }), E_INVALIDARG},
        {"staging shared", With(base, [](auto& d) { d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ, d.MiscFlags = D3D11_RESOURCE_MISC_SHARED; }), E_INVALIDARG},
        {"default with CPU access", With(base, [](auto& d) { d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; }), E_INVALIDARG},
        {"zero width", With(base, [](auto& d) { d.Width = 0; }), E_INVALIDARG},
        {"too many mips", With(base, [](auto& d) { d.MipLevels = 6; }), E_INVALIDARG},
        {"multisampled", With(base, [](auto& d) { d.SampleDesc.Count = 4; }), E_INVALIDARG},
        {"unknown format", With(base, [](auto& d) { d.Format = DXGI_FORMAT_R32_FLOAT; }), E_INVALIDARG},
        {"immutable without data", With(base, [](auto& d) { d.Usage = D3D11_USAGE_IMMUTABLE; }), E_INVALIDARG},
    };
    auto gpu = vsktest::MakeGpu();
    // One device serves every case, since a failed creation leaves nothing behind to affect the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(gpu.device->CreateTexture2D(&c.desc, nullptr, &texture), c.expected);
        // The out pointer is filled exactly when creation is expected to succeed, and stays null
        // on failure.
        EXPECT_EQ(static_cast<bool>(texture), SUCCEEDED(c.expected));
        // With no out pointer the call only validates. It gives S_FALSE for a description that
        // would succeed and the same error otherwise.
        EXPECT_EQ(gpu.device->CreateTexture2D(&c.desc, nullptr, nullptr), SUCCEEDED(c.expected) ? S_FALSE : c.expected);
    }
}

TEST(D3D11Texture, MipLevelsZeroMeansTheFullChain) {
    auto gpu = vsktest::MakeGpu();
    // Width 2880 sets the chain length, because 2880 needs more halvings than 1440.
    D3D11_TEXTURE2D_DESC desc = vsktest::Describe({2880, 1440, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL});
    desc.MipLevels = 0;
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    texture->GetDesc(&desc);
    // 2880, 1440, 720, 360, 180, 90, 45, 22, 11, 5, 2, 1: floor(log2 2880) + 1 = 11 + 1.
    EXPECT_EQ(desc.MipLevels, 12u);  // 2880 down to 1
    ComPtr<ID3D11DepthStencilView> view;
    EXPECT_EQ(gpu.device->CreateDepthStencilView(texture.Get(), nullptr, &view), S_OK);
}

TEST(D3D11Texture, StagingReadBackAndWrite) {
    auto gpu = vsktest::MakeGpu();
    const auto pixels = vsktest::Pattern(5, 3, 9);
    // The 5 x 3 pattern goes in as initial data and has to come back unchanged before the staging
    // checks begin.
    ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {5, 3}, {pixels});
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get()), pixels);

    D3D11_TEXTURE2D_DESC desc = vsktest::Describe({5, 3});
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Texture2D> staging;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    // Rows come at the driver's pitch, wider than the 20 bytes of a row: each row of the
    // texture is found there, and what is written there goes back to its own row.
    gpu.context->CopyResource(staging.Get(), texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
    // One pitch of 256 bytes for rows of 5 x 4 = 20 bytes, and 256 x 3 = 768 for the whole level.
    EXPECT_EQ(mapped.RowPitch, 256u);
    EXPECT_EQ(mapped.DepthPitch, 256u * 3);
    D3D11_MAPPED_SUBRESOURCE again{};
    // A second Map of a subresource that is already mapped is refused, and the first map stays
    // valid.
    EXPECT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &again), E_INVALIDARG);  // mapped already
    auto* bytes = static_cast<uint8_t*>(mapped.pData);
    for (UINT y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(bytes + y * mapped.RowPitch, pixels.data() + y * 5, 20), 0) << "row " << y;
    }
    std::vector<uint32_t> written = pixels;
    written[1 * 5 + 4] = Rgba(1, 2, 3, 4);  // the last texel of the middle row
    // Texel 4 of row 1 lies at byte 4 x 4 = 16 of that row.
    std::memcpy(bytes + 1 * mapped.RowPitch + 16, &written[1 * 5 + 4], 4);
    // Bytes 20 to 255 of the row are padding. Filling them with 0xEE must not change any texel of
    // the texture, as the read-back below checks.
    std::memset(bytes + 1 * mapped.RowPitch + 20, 0xEE, mapped.RowPitch - 20);  // padding stays out
    gpu.context->Unmap(staging.Get(), 0);
    gpu.context->CopyResource(texture.Get(), staging.Get());
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get()), written);

    // A map for reading only gives nothing back.
    ASSERT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // The whole 768 bytes are zeroed, yet after Unmap and a copy back the texture still holds the
    // written texels.
    std::memset(mapped.pData, 0, mapped.DepthPitch);
    gpu.context->Unmap(staging.Get(), 0);
    gpu.context->CopyResource(texture.Get(), staging.Get());
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get()), written);

    // A default-usage texture has no CPU-visible memory. The failed Map also sets pData to null.
    EXPECT_EQ(gpu.context->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);  // GPU-only memory
    EXPECT_EQ(mapped.pData, nullptr);
    // Subresource 1 is out of range for this staging texture.
    EXPECT_EQ(gpu.context->Map(staging.Get(), 1, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
}

TEST(D3D11Texture, CopiesNeedTheSameShape) {
    auto gpu = vsktest::MakeGpu();
    const auto pixels = vsktest::Pattern(4, 4, 1);
    ComPtr<ID3D11Texture2D> source = vsktest::MakeTexture(gpu.device.Get(), {4, 4}, {pixels});
    ComPtr<ID3D11Texture2D> wider = vsktest::MakeTexture(gpu.device.Get(), {8, 4});
    ComPtr<ID3D11Texture2D> bgra = vsktest::MakeTexture(gpu.device.Get(), {4, 4, DXGI_FORMAT_B8G8R8A8_UNORM});
    ComPtr<ID3D11Texture2D> same = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
    // The wider texture and the BGRA texture differ from the source in size or in format. Their
    // copies are skipped and both read back as zeros.
    gpu.context->CopyResource(wider.Get(), source.Get());
    gpu.context->CopyResource(bgra.Get(), source.Get());
    gpu.context->CopyResource(same.Get(), source.Get());
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), wider.Get()), std::vector<uint32_t>(32, 0));
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), bgra.Get()), std::vector<uint32_t>(16, 0));
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), same.Get()), pixels);
}

TEST(D3D11Texture, PictureMemoryLetGoComesBackAsANewTexturesZerosAndKeepsNoOtherPicture) {
    // Sizes of a megabyte and more, whose memory is kept for reuse when a texture lets it go.
    const UINT sizes[][2] = {{512, 512}, {1024, 600}};
    // 512 x 512 x 4 is 1,048,576 bytes and 1024 x 600 x 4 is 2,457,600 bytes.
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        // Each size gets a new device, so memory kept from the first size cannot meet the second.
        auto gpu = vsktest::MakeGpu();
        const vsktest::TextureSpec spec{size[0], size[1]};
        const auto first = vsktest::Pattern(size[0], size[1], 1);
        const auto second = vsktest::Pattern(size[0], size[1], 2);
        ComPtr<ID3D11Texture2D> source = vsktest::MakeTexture(gpu.device.Get(), spec, {first});
        ComPtr<ID3D11Texture2D> copy = vsktest::MakeTexture(gpu.device.Get(), spec);
        // The copy shares the source's memory until the source is written again, as the
        // compositor's target and the encoder's surface do every frame.
        gpu.context->CopyResource(copy.Get(), source.Get());
        // The source is written while the copy still shares its memory. The two must split here,
        // the copy keeping the first pattern.
        gpu.context->UpdateSubresource(source.Get(), 0, nullptr, second.data(), size[0] * 4, 0);
        gpu.context->Flush();  // the queued copy lets go of its textures
        copy.Reset();          // the first picture's memory goes
        // A texture created without data may be given memory that another texture let go of. It
        // still has to read as zeros, not as the first picture.
        ComPtr<ID3D11Texture2D> fresh = vsktest::MakeTexture(gpu.device.Get(), spec);
        EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), fresh.Get()),
                  std::vector<uint32_t>(first.size(), 0u));
        EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), source.Get()), second);
        source.Reset();
        const auto third = vsktest::Pattern(size[0], size[1], 3);
        // Memory from the source's release may come back here. The initial data has to replace all
        // of it.
        ComPtr<ID3D11Texture2D> made = vsktest::MakeTexture(gpu.device.Get(), spec, {third});
        EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), made.Get()), third);
    }
}

// Each of the four writes runs against the source and against the copy, each time on a new device.
// Eight runs in all.
TEST(D3D11Texture, ACopyStaysItsOwnWhicheverSideIsWrittenAfterIt) {
    // Every way of writing a texture, applied to the source or the destination of an earlier copy.
    struct Write {
        const char* name;
        void (*apply)(vsktest::Gpu& gpu, ID3D11Texture2D* texture);
    };
    const Write writes[] = {
        {"update",
         [](vsktest::Gpu& gpu, ID3D11Texture2D* texture) {
             const std::vector<uint32_t> texels(16, Rgba(9, 9, 9));
             // Pitch 16 is one row of 4 texels at 4 bytes each.
             gpu.context->UpdateSubresource(texture, 0, nullptr, texels.data(), 16, 0);
         }},
        {"clear",
         [](vsktest::Gpu& gpu, ID3D11Texture2D* texture) {
             ComPtr<ID3D11RenderTargetView> view;
             ASSERT_EQ(gpu.device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
             const FLOAT color[4] = {0, 1, 0, 1};
             gpu.context->ClearRenderTargetView(view.Get(), color);
         }},
        {"draw",
         [](vsktest::Gpu& gpu, ID3D11Texture2D* texture) {
             ComPtr<ID3D11RenderTargetView> view;
             ASSERT_EQ(gpu.device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
             gpu.context->OMSetRenderTargets(1, view.GetAddressOf(), nullptr);
             const D3D11_VIEWPORT viewport = vsktest::Viewport(4, 4);
             gpu.context->RSSetViewports(1, &viewport);
             vsktest::ColorDraw draw(gpu.device.Get(), gpu.context.Get(), 4, 4);
             draw.Bind();
             // Only the top-left 2 x 2 is drawn, which is still enough to make the written texture
             // differ from the pattern.
             draw.Rect(0, 0, 2, 2, 0.5f, Rgba(0, 0, 255));
         }},
        {"copy into it",
         [](vsktest::Gpu& gpu, ID3D11Texture2D* texture) {
             ComPtr<ID3D11Texture2D> other = vsktest::MakeTexture(gpu.device.Get(), {4, 4}, {vsktest::Pattern(4, 4, 7)});
             gpu.context->CopyResource(texture, other.Get());
         }},
    };
    const std::vector<uint32_t> pattern = vsktest::Pattern(4, 4, 3);
    for (const Write& write : writes) {
        for (bool toSource : {true, false}) {
            SCOPED_TRACE(std::string(write.name) + (toSource ? " to the source" : " to the copy"));
            auto gpu = vsktest::MakeGpu();
            ComPtr<ID3D11Texture2D> source = vsktest::MakeTexture(gpu.device.Get(), {4, 4}, {pattern});
            ComPtr<ID3D11Texture2D> copy = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
            gpu.context->CopyResource(copy.Get(), source.Get());
            write.apply(gpu, toSource ? source.Get() : copy.Get());
            ID3D11Texture2D* written = toSource ? source.Get() : copy.Get();
            ID3D11Texture2D* untouched = toSource ? copy.Get() : source.Get();
            // The written side has to change, and the other side of the copy has to keep the
            // pattern.
            EXPECT_NE(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), written), pattern);
            EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), untouched), pattern);
        }
    }

    // Staging memory written through Map after a copy into it, and a copy into a mapped texture.
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> source = vsktest::MakeTexture(gpu.device.Get(), {4, 4}, {pattern});
    D3D11_TEXTURE2D_DESC desc = vsktest::Describe({4, 4});
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Texture2D> staging;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    // The staging texture receives a copy of the pattern before it is mapped for reading and
    // writing.
    gpu.context->CopyResource(staging.Get(), source.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
    // Texel (1, 1), at the map's pitch.
    const auto texel11 = [&mapped] {
        uint32_t texel;
        // Texel (1, 1) is at byte RowPitch + 1 x 4; in the tightly packed pattern it is index 1 x
        // 4 + 1 = 5.
        std::memcpy(&texel, static_cast<uint8_t*>(mapped.pData) + mapped.RowPitch + 4, 4);
        return texel;
    };
    EXPECT_EQ(texel11(), pattern[5]);
    // Writing texel 0 through the map must not reach the source the staging texture was copied
    // from.
    static_cast<uint32_t*>(mapped.pData)[0] = Rgba(1, 1, 1, 1);
    ComPtr<ID3D11Texture2D> other = vsktest::MakeTexture(gpu.device.Get(), {4, 4}, {vsktest::Pattern(4, 4, 8)});
    // A copy into a texture that is mapped, even after Flush, must not change the bytes the map
    // points at.
    gpu.context->CopyResource(staging.Get(), other.Get());
    gpu.context->Flush();
    EXPECT_EQ(texel11(), pattern[5]) << "the mapped memory stays";
    gpu.context->Unmap(staging.Get(), 0);
    // The source still reads as the pattern after the staging texture's map writes and the later
    // copy.
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), source.Get()), pattern);
}

TEST(D3D11Texture, UpdateSubresourceWithAndWithoutBox) {
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {4, 3});
    const uint32_t block[2 * 2] = {Rgba(1, 0, 0), Rgba(2, 0, 0), Rgba(3, 0, 0), Rgba(4, 0, 0)};
    // left 1, top 1, front 0, right 3, bottom 3, back 1: columns 1 to 2 of rows 1 to 2, filled
    // from rows of 2 texels, hence pitch 8.
    const D3D11_BOX box{1, 1, 0, 3, 3, 1};
    gpu.context->UpdateSubresource(texture.Get(), 0, &box, block, 8, 0);
    auto texels = vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get());
    EXPECT_EQ(texels[1 * 4 + 1], block[0]);
    EXPECT_EQ(texels[1 * 4 + 2], block[1]);
    EXPECT_EQ(texels[2 * 4 + 1], block[2]);
    EXPECT_EQ(texels[2 * 4 + 2], block[3]);
    EXPECT_EQ(texels[0], 0u);
    // Columns 3 to 4 run past the 4-texel width. The whole update is dropped, not clipped, so the
    // texture reads as before.
    const D3D11_BOX outside{3, 0, 0, 5, 1, 1};
    gpu.context->UpdateSubresource(texture.Get(), 0, &outside, block, 8, 0);  // ignored
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get()), texels);

    // A constant buffer takes a whole 4x4 matrix; a vertex buffer a leading part through a box.
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ComPtr<ID3D11Buffer> constants = vsktest::MakeBuffer(gpu.device.Get(), D3D11_BIND_CONSTANT_BUFFER, nullptr, 64);
    // With no box the 64-byte constant buffer takes all 16 floats; its pitches are 0.
    gpu.context->UpdateSubresource(constants.Get(), 0, nullptr, matrix, 0, 0);
    ComPtr<ID3D11Buffer> vertices = vsktest::MakeBuffer(gpu.device.Get(), D3D11_BIND_VERTEX_BUFFER, nullptr, 1024);
    // For a buffer the box is in bytes: 0 to 48 covers the first 12 floats.
    const D3D11_BOX first48{0, 0, 0, 48, 1, 1};
    gpu.context->UpdateSubresource(vertices.Get(), 0, &first48, matrix, 0, 0);
    // Fields are byte width, usage, bind flags, CPU access, misc flags and structure stride. No
    // binding is allowed for a staging buffer that the CPU reads.
    D3D11_BUFFER_DESC desc{64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ComPtr<ID3D11Buffer> staging;
    ASSERT_EQ(gpu.device->CreateBuffer(&desc, nullptr, &staging), S_OK);
    gpu.context->CopyResource(staging.Get(), constants.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(gpu.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.pData, matrix, 64), 0);
    gpu.context->Unmap(staging.Get(), 0);
}

TEST(D3D11Buffer, CreationRules) {
    auto gpu = vsktest::MakeGpu();
    // Constant buffers must be a multiple of 16 bytes (64 is, 60 is not), and a buffer of zero
    // bytes is refused.
    const D3D11_BUFFER_DESC cases[] = {
        {1024, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0},
        {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
        {60, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},  // not a multiple of 16
        {0, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0},
    };
    const HRESULT expected[] = {S_OK, S_OK, E_INVALIDARG, E_INVALIDARG};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ComPtr<ID3D11Buffer> buffer;
        EXPECT_EQ(gpu.device->CreateBuffer(&cases[i], nullptr, &buffer), expected[i]) << "case " << i;
    }
}

TEST(D3D11Driver, ReadsTexturesOfEveryFormat) {
    auto gpu = vsktest::MakeGpu();
    const auto pixels = vsktest::Pattern(4, 2, 5);
    ComPtr<ID3D11Texture2D> rgba = vsktest::MakeTexture(gpu.device.Get(), {4, 2}, {pixels});
    std::vector<uint32_t> out(16, 0xFFFFFFFFu);
    // A 32-byte pitch leaves room for 8 texels per row. The 4 texels of each row are written and
    // the other 4 keep 0xFFFFFFFF.
    ASSERT_EQ(VskD3D11_ReadSubresource(rgba.Get(), 0, out.data(), 32, out.size() * 4), S_OK);  // padded rows
    EXPECT_EQ(out[0], pixels[0]);
    EXPECT_EQ(out[3], pixels[3]);
    EXPECT_EQ(out[4], 0xFFFFFFFFu);
    // Row 1 starts at out[8], which is 32 bytes in, and holds texel 4 of the packed pattern.
    EXPECT_EQ(out[8], pixels[4]);
    // The texture has one subresource, so index 1 is refused.
    EXPECT_EQ(VskD3D11_ReadSubresource(rgba.Get(), 1, out.data(), 32, out.size() * 4), E_INVALIDARG);
    // A pitch of 8 bytes is shorter than one row of 4 texels (16 bytes).
    EXPECT_EQ(VskD3D11_ReadSubresource(rgba.Get(), 0, out.data(), 8, out.size() * 4), E_INVALIDARG);
    // Two rows at pitch 16 need 32 bytes, more than the 20 given.
    EXPECT_EQ(VskD3D11_ReadSubresource(rgba.Get(), 0, out.data(), 16, 20), E_INVALIDARG);

    // NV12: 4 x 2 luma bytes, then one row of interleaved chroma.
    std::vector<uint8_t> nv12 = {1, 2, 3, 4, 5, 6, 7, 8, 100, 200, 101, 201};
    D3D11_TEXTURE2D_DESC desc = vsktest::Describe({4, 2, DXGI_FORMAT_NV12, D3D11_BIND_SHADER_RESOURCE});
    // One pitch of 4 bytes serves both the 4-byte luma rows and the chroma row of two interleaved
    // pairs.
    D3D11_SUBRESOURCE_DATA data{nv12.data(), 4, 0};
    ComPtr<ID3D11Texture2D> yuv;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, &data, &yuv), S_OK);
    std::vector<uint8_t> read(12);
    // The read gives luma then chroma, 8 + 4 bytes, at the same pitch of 4.
    ASSERT_EQ(VskD3D11_ReadSubresource(yuv.Get(), 0, read.data(), 4, read.size()), S_OK);
    EXPECT_EQ(read, nv12);
}

TEST(D3D11Texture, GenerateMipsAveragesEachLevel) {
    auto gpu = vsktest::MakeGpu();
    D3D11_TEXTURE2D_DESC desc = vsktest::Describe({2, 2});
    desc.MipLevels = 2;
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    // The red values 0, 100, 200 and 100 average to 100. Level 1 starts at zero, so only
    // GenerateMips can put 100 there.
    const uint32_t top[4] = {Rgba(0, 0, 0, 0), Rgba(100, 0, 0, 0), Rgba(200, 0, 0, 0), Rgba(100, 0, 0, 0)};
    const uint32_t bottom = 0;
    const D3D11_SUBRESOURCE_DATA data[2] = {{top, 8, 0}, {&bottom, 4, 0}};
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, data, &texture), S_OK);
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_EQ(gpu.device->CreateShaderResourceView(texture.Get(), nullptr, &view), S_OK);
    gpu.context->GenerateMips(view.Get());
    // Level 1 holds a single texel, the average of level 0's four.
    EXPECT_EQ(vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get(), 1)[0], Rgba(100, 0, 0, 0));
}

}  // namespace
