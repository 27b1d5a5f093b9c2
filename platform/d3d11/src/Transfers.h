// Commands that move or fill resource memory: copies, updates, clears, mip generation, mapping.
#pragma once

#include <vector>

#include "Resources.h"
#include "Views.h"

namespace vsk::d3d11 {

void CopyResourceData(ID3D11Resource* destination, ID3D11Resource* source);
// data holds the source rows, already copied out of the caller's memory.
struct UpdateData {
    bool hasBox = false;
    D3D11_BOX box{};
    std::vector<uint8_t> bytes;
    UINT rowPitch = 0;
    UINT rows = 0;
};
// Copies the caller's data for an update of subresource; false when the update is invalid.
bool PrepareUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                   UpdateData& update);
void ApplyUpdate(ID3D11Resource* resource, UINT subresource, const UpdateData& update);
void ClearColor(RenderTargetView* view, const FLOAT color[4]);
void ClearDepth(DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil);
void GenerateMipChain(ShaderResourceView* view);
HRESULT MapResource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped);
void UnmapResource(ID3D11Resource* resource, UINT subresource);

}  // namespace vsk::d3d11
