// The eye compositor's shaders, embedded in the library as the device's bytecode blobs.
#pragma once

#include <windows.h>

// Two-texture mode: position and one texture coordinate; the pixel shader samples Texture2D t0
// with s0.
inline constexpr BYTE g_QuadVertexShader[] = "VSK-SHADER:compositor.quad.vs";
inline constexpr BYTE g_QuadPixelShader[] = "VSK-SHADER:compositor.quad.ps";

// Texture-array mode: TEXCOORD1.x picks the slice of the Texture2DArray in t0.
inline constexpr BYTE g_ArrayVertexShader[] = "VSK-SHADER:compositor.array.vs";
inline constexpr BYTE g_ArrayPixelShader[] = "VSK-SHADER:compositor.array.ps";
