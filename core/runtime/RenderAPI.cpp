/*
 * Chooses a back end by renderer; only Direct3D 11 gets one.
 */
#include "runtime/RenderAPI.h"

#include "runtime/RenderAPI_D3D11.h"

RenderAPI* NewRenderAPI(UnityGfxRenderer apiType) {
    if (apiType == kUnityGfxRendererD3D11) return new RenderAPI_D3D11();
    return nullptr;
}
