// Private access to texture memory for the stand-in drivers (the NVENC and AMF libraries), as a
// real driver has it to its own resources. Safe from any thread, also while another device
// draws into a texture that shares the same memory.
//
// Both reads first run the work that the texture's own device has queued on its immediate
// context (a copy into an encoder's input texture, say), as a driver's work follows the device's
// earlier commands; work queued on other devices stays unseen until their Flush. A keyed-mutex
// texture whose key the texture's device does not hold is not read (DXGI_ERROR_INVALID_CALL).
#pragma once

#include "d3d11.h"

// Copies subresource `subresource` of `texture` into dst, one row every dstRowPitch bytes.
// dstSize is the room at dst. A row holds Width x 4 bytes for the RGBA and BGRA formats; an NV12
// subresource is Height luma rows then Height / 2 rows of interleaved chroma, Width bytes each.
// E_INVALIDARG for a null texture, a subresource out of range or too little room.
VSK_D3D11_API HRESULT VskD3D11_ReadSubresource(ID3D11Texture2D* texture, UINT subresource, void* dst,
                                               UINT dstRowPitch, SIZE_T dstSize);

// Calls read(user, bytes, rowPitch, width, height) with the memory of subresource `subresource`
// of `texture`, held still for the length of the call, so a driver can convert a picture without
// copying it first. rowPitch may exceed width x bytes per pixel. E_INVALIDARG for a null texture
// or callback or a subresource out of range; otherwise S_OK once read has returned.
typedef void (*VskD3D11_SubresourceReader)(void* user, const void* bytes, UINT rowPitch, UINT width, UINT height);
VSK_D3D11_API HRESULT VskD3D11_ReadSubresourceInPlace(ID3D11Texture2D* texture, UINT subresource,
                                                      VskD3D11_SubresourceReader read, void* user);
