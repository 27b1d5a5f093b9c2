// The stand-in drivers' private read access to texture memory.
#include <cstring>

#include "HeldTexels.h"
#include "Resources.h"
#include "VskD3D11Driver.h"

namespace {

// Runs work with the subresource's bytes written out, under its lock, once the texture's own
// device has done what it queued and no other device holds its keyed mutex.
template <typename Work>
HRESULT WithSubresource(ID3D11Texture2D* texture, UINT subresource, Work work) {
    using namespace vsk::d3d11;
    auto* object = static_cast<Texture2D*>(texture);
    TextureStorage& storage = object->Storage();
    if (subresource >= storage.subresources.size()) return E_INVALIDARG;
    RunQueuedWork(object->Owner());
    if (!object->Accessible()) return DXGI_ERROR_INVALID_CALL;
    std::lock_guard<std::mutex> lock(storage.mutex);
    Subresource& sub = storage.subresources[subresource];
    ReleaseTexels(sub);
    return work(sub);
}

}  // namespace

HRESULT VskD3D11_ReadSubresource(ID3D11Texture2D* texture, UINT subresource, void* dst, UINT dstRowPitch,
                                 SIZE_T dstSize) {
    if (texture == nullptr || dst == nullptr) return E_INVALIDARG;
    return WithSubresource(texture, subresource, [&](vsk::d3d11::Subresource& sub) -> HRESULT {
        if (dstRowPitch < sub.rowPitch || dstSize < size_t{dstRowPitch} * (sub.rows - 1) + sub.rowPitch) {
            return E_INVALIDARG;
        }
        for (UINT row = 0; row < sub.rows; ++row) {
            std::memcpy(static_cast<uint8_t*>(dst) + size_t{row} * dstRowPitch,
                        sub.Data() + size_t{row} * sub.rowPitch, sub.rowPitch);
        }
        return S_OK;
    });
}

HRESULT VskD3D11_ReadSubresourceInPlace(ID3D11Texture2D* texture, UINT subresource, VskD3D11_SubresourceReader read,
                                        void* user) {
    if (texture == nullptr || read == nullptr) return E_INVALIDARG;
    return WithSubresource(texture, subresource, [&](vsk::d3d11::Subresource& sub) -> HRESULT {
        read(user, sub.Data(), sub.rowPitch, sub.width, sub.height);
        return S_OK;
    });
}
