// The shader programs this Direct3D 11 layer runs in software, and how a bytecode blob names one.
//
// The layer cannot run compiled shader bytecode. Code that embeds a shader embeds instead the
// ASCII text "VSK-SHADER:" followed by the program's name; trailing NUL bytes are ignored, so a
// blob may be written as a string literal and passed with its sizeof:
//
//   static const BYTE g_QuadVS[] = "VSK-SHADER:compositor.quad.vs";
//   device->CreateVertexShader(g_QuadVS, sizeof(g_QuadVS), nullptr, &vertexShader);
//
// The same blob is the input signature for CreateInputLayout, which checks that the layout feeds
// every input of the program (semantics match without regard to case). A blob that names no
// program, or a program of the other stage, fails creation with E_INVALIDARG.
//
// Programs (inputs by semantic; outputs passed to the pixel program by position):
//
// "compositor.quad.vs"   POSITION (float4; three floats give w = 1), TEXCOORD0 (float2).
//                        SV_POSITION = POSITION, TEXCOORD0 = TEXCOORD0.
// "compositor.quad.ps"   Texture2D t0 sampled with s0 at TEXCOORD0.
// "compositor.array.vs"  POSITION, TEXCOORD0, TEXCOORD1 (float2 each after POSITION), copied.
// "compositor.array.ps"  Texture2DArray t0 sampled with s0 at (TEXCOORD0.x, TEXCOORD0.y,
//                        slice TEXCOORD1.x, rounded to the nearest slice and clamped).
// "hook.color.vs"        POSITION (float3), COLOR (float4); constant buffer b0 holds a 4x4 float
//                        matrix M as four rows. SV_Position = (x, y, z, 1) * M, that is
//                        x * row 0 + y * row 1 + z * row 2 + row 3; COLOR is copied.
// "hook.color.ps"        returns COLOR.
//
// A texture read through a view of the wrong dimension, or with no view bound, gives (0, 0, 0, 0);
// slot s0 with no sampler bound samples with the default sampler state.
#pragma once
