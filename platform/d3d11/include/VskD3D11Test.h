// Hooks of the Direct3D 11 stand-in for tests: live-object counts, failure injection and the
// reference draw.
#pragma once

#include "d3d11.h"

// Objects of a kind not yet destroyed: "Device", "DeviceContext" (deferred contexts),
// "Buffer", "Texture2D", "ShaderResourceView", "RenderTargetView", "DepthStencilView",
// "VertexShader", "PixelShader", "InputLayout", "SamplerState", "RasterizerState", "BlendState",
// "DepthStencilState", "CommandList", "Factory", "Adapter"; null counts every kind.
// An object lives while the application holds a reference or the runtime does (a view holds its
// resource, a context the objects bound to it, a command list what it recorded, every object its
// device). Unknown kinds count 0.
VSK_D3D11_API UINT VskD3D11_GetLiveObjectCount(const char* kind);

// Makes calls named `call` fail with `hr`: the next `skip` calls run as usual, the `count` after
// them fail. `call` is the API's name: "D3D11CreateDevice", "CreateDXGIFactory1", "EnumAdapters",
// a device method ("CreateTexture2D", "CreateBuffer", "CreateShaderResourceView",
// "CreateRenderTargetView", "CreateDepthStencilView", "CreateInputLayout", "CreateVertexShader",
// "CreatePixelShader", "CreateSamplerState", "CreateRasterizerState", "CreateBlendState",
// "CreateDepthStencilState", "CreateDeferredContext", "OpenSharedResource"), "Map",
// "FinishCommandList", "GetSharedHandle" or "AcquireSync". A later call for the same name replaces it.
VSK_D3D11_API void VskD3D11_InjectFailure(const char* call, HRESULT hr, UINT skip, UINT count);
VSK_D3D11_API void VskD3D11_ClearInjectedFailures(void);

// With on, every draw issued from then on (whenever its context runs it) tests and shades each
// pixel of each triangle's box on its own, on one thread: the drawing rules in their plainest form, against which tests
// check what draws give by default (whole spans at a time, rows spread over threads, and spans
// written without the pixel program where that gives the same bytes).
VSK_D3D11_API void VskD3D11_UseReferenceDraw(BOOL on);
