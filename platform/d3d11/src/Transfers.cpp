/*
 * Carries out the commands that move bytes in and out of buffer and texture storage:
 * whole-resource copies, two-step updates, colour and depth clears, box-filtered mip chains, and
 * mapping. Every write to texture memory goes through the Subresource calls that first give the
 * writer memory of its own, so copies can share memory cheaply. Work on storage bytes is done
 * under the storage's mutex, or under a StorageLock when two storages are involved. PrepareUpdate
 * copies the caller's rows straight away so that ApplyUpdate can write them later. MapResource and
 * UnmapResource are paired through the texture's per-subresource mapped flags and its staging
 * maps.
 */
#include "Transfers.h"

#include <algorithm>
#include <cstring>

#include "Formats.h"

namespace vsk::d3d11 {
namespace {

// Only size, mip count, slice count and format are compared; the rest of the description may
// differ between copy source and destination.
bool SameLayout(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
    return a.Width == b.Width && a.Height == b.Height && a.MipLevels == b.MipLevels && a.ArraySize == b.ArraySize &&
           a.Format == b.Format;
}

// Rows of a staging map start at multiples of this many bytes.
constexpr UINT kStagingPitchAlignment = 256;

// A copy may land only in default or staging resources; dynamic and immutable destinations are
// refused.
bool Writable(D3D11_USAGE usage) { return usage == D3D11_USAGE_DEFAULT || usage == D3D11_USAGE_STAGING; }

// The texels an update covers: columns [left, right), rows [top, bottom).
struct Region {
    // Half-open bounds, so right - left is the width: a box from 10 to 20 covers 10 columns.
    UINT left, top, right, bottom;
};

}  // namespace

void CopyResourceData(ID3D11Resource* destination, ID3D11Resource* source) {
    const ResourceRef dst = ResolveResource(destination);
    const ResourceRef src = ResolveResource(source);
    // Copying a resource onto itself does nothing.
    if (destination == source) return;
    if (dst.buffer != nullptr && src.buffer != nullptr) {
        // Only whole buffers of equal ByteWidth can be copied; any mismatch is dropped without an
        // error.
        if (dst.buffer->desc.ByteWidth != src.buffer->desc.ByteWidth || !Writable(dst.buffer->desc.Usage)) return;
        StorageLock lock({&dst.buffer->storage, &src.buffer->storage});
        dst.buffer->storage.bytes = src.buffer->storage.bytes;
        return;
    }
    if (dst.texture == nullptr || src.texture == nullptr) return;
    if (!dst.texture->Accessible() || !src.texture->Accessible()) return;
    if (!SameLayout(dst.texture->Desc(), src.texture->Desc()) || !Writable(dst.texture->Desc().Usage)) return;
    TextureStorage& to = dst.texture->Storage();
    TextureStorage& from = src.texture->Storage();
    // Two textures opened from one shared handle can name the same storage, and then there is
    // nothing to copy.
    if (&to == &from) return;
    StorageLock lock({&to, &from});
    for (size_t i = 0; i < to.subresources.size(); ++i) {
        // ShareFrom would swap the destination's memory for the source's, so an application
        // pointer still aimed at the old memory would never see the copy.
        if (dst.texture->mapped[i]) {
            // The application holds a pointer into the destination's memory: copy into it.
            std::memcpy(to.subresources[i].Writable(), from.subresources[i].Data(), from.subresources[i].Size());
        } else {
            to.subresources[i].ShareFrom(from.subresources[i]);
        }
    }
}

bool PrepareUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                   UpdateData& update) {
    const ResourceRef target = ResolveResource(resource);
    if (data == nullptr) return false;
    const auto* source = static_cast<const uint8_t*>(data);
    if (target.buffer != nullptr) {
        // Only default-usage buffers take updates. Buffers have a single subresource, and rowPitch
        // plays no part for them.
        if (target.buffer->desc.Usage != D3D11_USAGE_DEFAULT || subresource != 0) return false;
        const UINT size = target.buffer->desc.ByteWidth;
        const UINT left = box != nullptr ? box->left : 0;
        const UINT right = box != nullptr ? box->right : size;
        // An empty or reversed range, or one past the end, is refused: a box from 8 to 8 is empty,
        // and from 0 to size + 1 is too long.
        if (left >= right || right > size) return false;
        update.hasBox = box != nullptr;
        if (box != nullptr) update.box = *box;
        update.bytes.assign(source, source + (right - left));
        update.rows = 1;
        update.rowPitch = right - left;
        return true;
    }
    if (target.texture == nullptr) return false;
    const D3D11_TEXTURE2D_DESC& desc = target.texture->Desc();
    // Only colour formats of default textures are updated, and each texel is taken as 4 bytes
    // wide.
    if (desc.Usage != D3D11_USAGE_DEFAULT || subresource >= target.texture->Storage().subresources.size() ||
        FindTextureFormat(desc.Format)->kind != FormatClass::Color) {
        return false;
    }
    const Subresource& sub = target.texture->Storage().subresources[subresource];
    const Region region = box != nullptr ? Region{box->left, box->top, box->right, box->bottom}
                                         : Region{0, 0, sub.width, sub.height};
    if (region.left >= region.right || region.top >= region.bottom || region.right > sub.width ||
        region.bottom > sub.height) {
        return false;
    }
    // A box from x 10 to x 20 gives 40 bytes per row, which are stored tightly packed in
    // update.bytes.
    const UINT rowBytes = (region.right - region.left) * 4;
    // A single row never steps by the pitch, so only updates of several rows need a pitch of at
    // least rowBytes. With rowPitch 64 and 3 rows, the source rows are read at offsets 0, 64 and
    // 128.
    if (rowPitch < rowBytes && region.bottom - region.top > 1) return false;
    update.hasBox = box != nullptr;
    if (box != nullptr) update.box = *box;
    update.rows = region.bottom - region.top;
    update.rowPitch = rowBytes;
    update.bytes.resize(size_t{rowBytes} * update.rows);
    for (UINT row = 0; row < update.rows; ++row) {
        std::memcpy(update.bytes.data() + size_t{row} * rowBytes, source + size_t{row} * rowPitch, rowBytes);
    }
    return true;
}

// Relies on PrepareUpdate having accepted the same resource and subresource; no bounds are checked
// again here.
void ApplyUpdate(ID3D11Resource* resource, UINT subresource, const UpdateData& update) {
    const ResourceRef target = ResolveResource(resource);
    if (target.buffer != nullptr) {
        std::lock_guard<std::mutex> lock(target.buffer->storage.mutex);
        const UINT left = update.hasBox ? update.box.left : 0;
        std::memcpy(target.buffer->storage.bytes.data() + left, update.bytes.data(), update.bytes.size());
        return;
    }
    if (!target.texture->Accessible()) return;
    TextureStorage& storage = target.texture->Storage();
    std::lock_guard<std::mutex> lock(storage.mutex);
    Subresource& sub = storage.subresources[subresource];
    const UINT left = update.hasBox ? update.box.left : 0;
    const UINT top = update.hasBox ? update.box.top : 0;
    for (UINT row = 0; row < update.rows; ++row) {
        // The non-const Texel goes through Writable, so memory still shared with a copy is
        // duplicated before the rows are written.
        std::memcpy(sub.Texel(left, top + row, 4), update.bytes.data() + size_t{row} * update.rowPitch, update.rowPitch);
    }
}

void ClearColor(RenderTargetView* view, const FLOAT color[4]) {
    if (view == nullptr || color == nullptr || !view->Texture()->Accessible()) return;
    TextureStorage& storage = view->Texture()->Storage();
    std::lock_guard<std::mutex> lock(storage.mutex);
    uint8_t texel[4] = {};
    // The four floats are encoded once into the bytes of the view's format, with every channel
    // enabled; the loop below then repeats that texel.
    WriteColor(view->desc.Format, texel, {color[0], color[1], color[2], color[3]}, D3D11_COLOR_WRITE_ENABLE_ALL);
    for (UINT slice = 0; slice < view->range.sliceCount; ++slice) {
        Subresource& sub =
            storage.subresources[view->range.firstMip + (view->range.firstSlice + slice) * storage.desc.MipLevels];
        // A clear replaces every byte, so memory still shared with a copy is left to the copy
        // rather than duplicated first.
        uint8_t* bytes = sub.Overwritten();
        for (size_t at = 0; at < sub.Size(); at += 4) std::memcpy(bytes + at, texel, 4);
    }
}

void ClearDepth(DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
    if (view == nullptr || !view->Texture()->Accessible()) return;
    TextureStorage& storage = view->Texture()->Storage();
    std::lock_guard<std::mutex> lock(storage.mutex);
    const uint32_t depthBits = QuantizeDepth(depth);
    for (UINT slice = 0; slice < view->range.sliceCount; ++slice) {
        Subresource& sub =
            storage.subresources[view->range.firstMip + (view->range.firstSlice + slice) * storage.desc.MipLevels];
        // Writable rather than Overwritten, because a clear of only depth or only stencil must
        // keep the other part's bits.
        uint8_t* bytes = sub.Writable();
        for (size_t at = 0; at < sub.Size(); at += 4) {
            uint32_t value;
            std::memcpy(&value, bytes + at, 4);
            // Depth sits in the low 24 bits and stencil in the top 8. Clearing stencil 0xAB over
            // 0x12345678 gives 0xAB345678.
            if (flags & D3D11_CLEAR_DEPTH) value = (value & 0xFF000000u) | depthBits;
            if (flags & D3D11_CLEAR_STENCIL) value = (value & 0x00FFFFFFu) | (uint32_t{stencil} << 24);
            std::memcpy(bytes + at, &value, 4);
        }
    }
}

void GenerateMipChain(ShaderResourceView* view) {
    // Does nothing unless the texture was created with the generate-mips flag.
    if (view == nullptr || (view->Texture()->Desc().MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 ||
        !view->Texture()->Accessible()) {
        return;
    }
    TextureStorage& storage = view->Texture()->Storage();
    std::lock_guard<std::mutex> lock(storage.mutex);
    const ViewRange& range = view->range;
    for (UINT slice = range.firstSlice; slice < range.firstSlice + range.sliceCount; ++slice) {
        // Each level is made from the one above it, starting below the view's most detailed mip;
        // the most detailed mip is left as it is.
        for (UINT mip = range.firstMip + 1; mip < range.firstMip + range.mipCount; ++mip) {
            const Subresource& from = storage.subresources[mip - 1 + slice * storage.desc.MipLevels];
            Subresource& to = storage.subresources[mip + slice * storage.desc.MipLevels];
            // A box filter over the (up to) four texels each texel covers; the channel order
            // does not matter for an average.
            for (UINT y = 0; y < to.height; ++y) {
                for (UINT x = 0; x < to.width; ++x) {
                    // Indices are clamped at the source's edge. For a 5-wide source, destination x
                    // 2 reads column 4 twice, so an odd last column is weighted double.
                    const UINT xs[2] = {std::min(2 * x, from.width - 1), std::min(2 * x + 1, from.width - 1)};
                    const UINT ys[2] = {std::min(2 * y, from.height - 1), std::min(2 * y + 1, from.height - 1)};
                    for (int c = 0; c < 4; ++c) {
                        UINT sum = 0;
                        for (UINT yy : ys) {
                            for (UINT xx : xs) sum += from.Texel(xx, yy, 4)[c];
                        }
                        // Adding 2 rounds to the nearest value: samples 1, 2, 2, 2 sum to 7, and 9
                        // / 4 gives 2.
                        to.Texel(x, y, 4)[c] = static_cast<uint8_t>((sum + 2) / 4);
                    }
                }
            }
        }
    }
}

HRESULT MapResource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped) {
    const ResourceRef target = ResolveResource(resource);
    if (mapped == nullptr || (target.buffer == nullptr && target.texture == nullptr)) return E_INVALIDARG;
    *mapped = {};
    // Only the usage and CPU access flags decide which map types are accepted.
    const D3D11_USAGE usage = target.buffer != nullptr ? target.buffer->desc.Usage : target.texture->Desc().Usage;
    const UINT access = target.buffer != nullptr ? target.buffer->desc.CPUAccessFlags : target.texture->Desc().CPUAccessFlags;
    const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    // Every type except D3D11_MAP_READ counts as a write, including the discard and no-overwrite
    // kinds.
    const bool writes = type != D3D11_MAP_READ;
    bool allowed = false;
    if (usage == D3D11_USAGE_STAGING) {
        // Staging takes READ, WRITE and READ_WRITE, each only when the matching CPU access flag is
        // set. Dynamic takes only the discard and no-overwrite writes, and all other usages are
        // refused.
        allowed = type >= D3D11_MAP_READ && type <= D3D11_MAP_READ_WRITE && (!reads || (access & D3D11_CPU_ACCESS_READ)) &&
                  (!writes || (access & D3D11_CPU_ACCESS_WRITE));
    } else if (usage == D3D11_USAGE_DYNAMIC) {
        allowed = type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
    }
    if (!allowed) return E_INVALIDARG;
    if (target.buffer != nullptr) {
        // Only one map of a resource or subresource may be open at a time; a second one fails
        // until it is unmapped.
        if (subresource != 0 || target.buffer->mapped) return E_INVALIDARG;
        target.buffer->mapped = true;
        *mapped = {target.buffer->storage.bytes.data(), target.buffer->desc.ByteWidth, target.buffer->desc.ByteWidth};
        return S_OK;
    }
    TextureStorage& storage = target.texture->Storage();
    // Marking a subresource as mapped also makes CopyResourceData copy into its memory rather than
    // share.
    if (subresource >= storage.subresources.size() || target.texture->mapped[subresource]) return E_INVALIDARG;
    target.texture->mapped[subresource] = true;
    Subresource& sub = storage.subresources[subresource];
    if (usage != D3D11_USAGE_STAGING) {
        // A read may look at memory a copy shares; D3D11_MAP_READ promises not to write through it.
        uint8_t* bytes = writes ? sub.Writable() : const_cast<uint8_t*>(sub.Data());
        *mapped = {bytes, sub.rowPitch, static_cast<UINT>(sub.Size())};
        return S_OK;
    }
    // Drivers hand staging rows out at a pitch of their own, wider than the row: here every row
    // starts at a multiple of 256 bytes and is followed by padding, so a reader that steps by the
    // row's width instead of the pitch goes wrong here too.
    Texture2D::StagingMap& map = target.texture->stagingMaps[subresource];
    // The pitch always rounds up past rowPitch to the next multiple of 256: 1024 gives 1280, and
    // 100 gives 256.
    map.pitch = (sub.rowPitch / kStagingPitchAlignment + 1) * kStagingPitchAlignment;
    map.writes = writes;
    // The rows are copied even for a write-only map, so padding and untouched rows keep both
    // defined contents.
    map.rows.assign(size_t{map.pitch} * sub.rows, 0);
    {
        std::lock_guard<std::mutex> lock(storage.mutex);
        for (UINT row = 0; row < sub.rows; ++row) {
            std::memcpy(map.rows.data() + size_t{row} * map.pitch, sub.Data() + size_t{row} * sub.rowPitch,
                        sub.rowPitch);
        }
    }
    *mapped = {map.rows.data(), map.pitch, static_cast<UINT>(map.rows.size())};
    return S_OK;
}

// Every request that comes through clears the mapped flag. Buffers then stop at the texture check,
// because their texture is null.
void UnmapResource(ID3D11Resource* resource, UINT subresource) {
    const ResourceRef target = ResolveResource(resource);
    if (target.buffer != nullptr && subresource == 0) target.buffer->mapped = false;
    if (target.texture == nullptr || subresource >= target.texture->mapped.size()) return;
    target.texture->mapped[subresource] = false;
    const auto staged = target.texture->stagingMaps.find(subresource);
    if (staged == target.texture->stagingMaps.end()) return;
    // Only maps that could write copy their rows back into storage; read maps are simply dropped.
    if (staged->second.writes) {
        TextureStorage& storage = target.texture->Storage();
        std::lock_guard<std::mutex> lock(storage.mutex);
        Subresource& sub = storage.subresources[subresource];
        // Each of sub.rows rows is written back from the staging rows, stepping by the staging
        // pitch.
        uint8_t* bytes = sub.Overwritten();  // every row is written back
        for (UINT row = 0; row < sub.rows; ++row) {
            std::memcpy(bytes + size_t{row} * sub.rowPitch, staged->second.rows.data() + size_t{row} * staged->second.pitch,
                        sub.rowPitch);
        }
    }
    // Erasing the map frees the staging rows, which also invalidates the pointer that Map
    // returned.
    target.texture->stagingMaps.erase(staged);
}

}  // namespace vsk::d3d11
