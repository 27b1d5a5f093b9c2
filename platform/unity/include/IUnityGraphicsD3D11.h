// Unity's Direct3D 11 interface: the renderer's device and views of its render buffers.
#pragma once

#include "IUnityGraphics.h"

// These are forward declarations only. The interface hands out raw pointers without pulling in the
// Direct3D headers, so code that calls through these pointers must include those headers itself.
struct ID3D11Device;
struct ID3D11Resource;
struct ID3D11RenderTargetView;
struct ID3D11ShaderResourceView;
struct IDXGISwapChain;

// Entries are read by their position in the table, so the order must match Unity's.
// GetSyncInterval and GetPresentFlags return plain 32-bit values, not objects.
UNITY_DECLARE_INTERFACE(IUnityGraphicsD3D11) {
    ID3D11Device*(UNITY_INTERFACE_API* GetDevice)();
    ID3D11Resource*(UNITY_INTERFACE_API* TextureFromRenderBuffer)(UnityRenderBuffer buffer);
    ID3D11Resource*(UNITY_INTERFACE_API* TextureFromNativeTexture)(UnityTextureID texture);
    ID3D11RenderTargetView*(UNITY_INTERFACE_API* RTVFromRenderBuffer)(UnityRenderBuffer surface);
    ID3D11ShaderResourceView*(UNITY_INTERFACE_API* SRVFromNativeTexture)(UnityTextureID texture);
    IDXGISwapChain*(UNITY_INTERFACE_API* GetSwapChain)();
    uint32_t(UNITY_INTERFACE_API* GetSyncInterval)();
    uint32_t(UNITY_INTERFACE_API* GetPresentFlags)();
};
UNITY_REGISTER_INTERFACE_GUID(0xAAB37EF87A87D748, 0xBF76967F07EFB177, IUnityGraphicsD3D11)
