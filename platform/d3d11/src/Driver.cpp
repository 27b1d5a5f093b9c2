// The stand-in drivers' private read access to texture memory.
#include <cstring>

#include "Resources.h"
#include "VskD3D11Driver.h"

HRESULT VskD3D11_ReadSubresource(ID3D11Texture2D* texture, UINT subresource, void* dst, UINT dstRowPitch,
                                 SIZE_T dstSize) {
    using namespace vsk::d3d11;
    if (texture == nullptr || dst == nullptr) return E_INVALIDARG;
    auto* object = static_cast<Texture2D*>(texture);
    TextureStorage& storage = object->Storage();
    if (subresource >= storage.subresources.size()) return E_INVALIDARG;
    RunQueuedWork(object->Owner());
    if (!object->Accessible()) return DXGI_ERROR_INVALID_CALL;
    std::lock_guard<std::mutex> lock(storage.mutex);
    const Subresource& sub = storage.subresources[subresource];
    if (dstRowPitch < sub.rowPitch || dstSize < size_t{dstRowPitch} * (sub.rows - 1) + sub.rowPitch) return E_INVALIDARG;
    for (UINT row = 0; row < sub.rows; ++row) {
        std::memcpy(static_cast<uint8_t*>(dst) + size_t{row} * dstRowPitch, sub.Data() + size_t{row} * sub.rowPitch,
                    sub.rowPitch);
    }
    return S_OK;
}

HRESULT VskD3D11_ReadSubresourceInPlace(ID3D11Texture2D* texture, UINT subresource, VskD3D11_SubresourceReader read,
                                        void* user) {
    using namespace vsk::d3d11;
    if (texture == nullptr || read == nullptr) return E_INVALIDARG;
    auto* object = static_cast<Texture2D*>(texture);
    TextureStorage& storage = object->Storage();
    if (subresource >= storage.subresources.size()) return E_INVALIDARG;
    RunQueuedWork(object->Owner());
    if (!object->Accessible()) return DXGI_ERROR_INVALID_CALL;
    std::lock_guard<std::mutex> lock(storage.mutex);
    const Subresource& sub = storage.subresources[subresource];
    read(user, sub.Data(), sub.rowPitch, sub.width, sub.height);
    return S_OK;
}
