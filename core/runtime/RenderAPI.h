// The render back end that the core's Unity graphics-device hook keeps for the current device.
#pragma once

#include "IUnityGraphics.h"

class RenderAPI {
public:
    virtual ~RenderAPI() = default;

    // Unity's device events: 0 initialize, 1 shutdown; other values may arrive and are ignored.
    virtual void HandleDeviceEvent(UnityGfxDeviceEventType type, IUnityInterfaces* interfaces) = 0;
    // Whether the device's depth runs from 1 (near) to 0 (far).
    virtual bool UsesReverseZ() = 0;
    // Draws triangleCount triangles of 16-byte vertices (position as three floats, then RGBA8
    // colour) with the 4x4 row-major world matrix.
    virtual void DrawTriangles(const float* worldMatrix, int triangleCount, const void* verticesFloat3Byte4) = 0;
};

// A back end for the renderer, or null for a renderer the core does not draw with.
RenderAPI* NewRenderAPI(UnityGfxRenderer apiType);
