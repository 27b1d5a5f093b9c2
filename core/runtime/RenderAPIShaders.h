// The render back end's shaders, embedded in the library as the device's bytecode blobs.
#pragma once

#include <windows.h>

// POSITION (float3) and COLOR in; SV_Position is (x, y, z, 1) times the matrix in constant
// buffer b0, COLOR is passed on.
inline constexpr BYTE g_ColorVertexShader[] = "VSK-SHADER:hook.color.vs";
// Returns the interpolated COLOR.
inline constexpr BYTE g_ColorPixelShader[] = "VSK-SHADER:hook.color.ps";
