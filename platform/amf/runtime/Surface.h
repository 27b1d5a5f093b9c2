// The stand-in's AMF surface: one Direct3D 11 texture of its context's device, as its one packed plane.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include "RuntimeObject.h"
#include "TestHooks.h"
#include "amf/core/Surface.h"

namespace vsk::amfrt {

class Context;

// Format, texture and size have no setters, so only the PTS and duration change after
// construction; both start at 0 and are stored as given, with no check of their values.
class DX11Surface final
    : public PropertyObject<amf::AMFSurface, amf::AMFData, amf::AMFPropertyStorage, amf::AMFInterface> {
public:
    // Holds a reference to context, which takes the texture back when the surface goes.
    DX11Surface(Context* context, Microsoft::WRL::ComPtr<ID3D11Texture2D> texture, amf::AMF_SURFACE_FORMAT format,
                amf_int32 width, amf_int32 height);
    ~DX11Surface() override;

    amf::AMF_MEMORY_TYPE AMF_STD_CALL GetMemoryType() override { return amf::AMF_MEMORY_DX11; }
    amf::AMF_DATA_TYPE AMF_STD_CALL GetDataType() override { return amf::AMF_DATA_SURFACE; }
    void AMF_STD_CALL SetPts(amf_pts pts) override { mPts = pts; }
    amf_pts AMF_STD_CALL GetPts() override { return mPts; }
    void AMF_STD_CALL SetDuration(amf_pts duration) override { mDuration = duration; }
    amf_pts AMF_STD_CALL GetDuration() override { return mDuration; }
    amf::AMF_SURFACE_FORMAT AMF_STD_CALL GetFormat() override { return mFormat; }
    amf_size AMF_STD_CALL GetPlanesCount() override { return 1; }
    // Either lookup leads to the same single plane: index 0 or the packed type returns mPlane, and
    // any other index or type returns null.
    amf::AMFPlane* AMF_STD_CALL GetPlaneAt(amf_size index) override { return index == 0 ? &mPlane : nullptr; }
    amf::AMFPlane* AMF_STD_CALL GetPlane(amf::AMF_PLANE_TYPE type) override {
        return type == amf::AMF_PLANE_PACKED ? &mPlane : nullptr;
    }

    // Returns the pointer without adding a reference, so it is valid only while this surface, and
    // the mTexture reference it keeps, lives.
    ID3D11Texture2D* Texture() const { return mTexture.Get(); }
    amf_int32 Width() const { return mWidth; }
    amf_int32 Height() const { return mHeight; }

private:
    // Part of its surface: counting a plane counts the surface.
    class Plane final : public amf::AMFPlane {
    public:
        explicit Plane(DX11Surface& surface) : mSurface(surface) {}
        amf_long AMF_STD_CALL Acquire() override { return mSurface.Acquire(); }
        amf_long AMF_STD_CALL Release() override { return mSurface.Release(); }
        AMF_RESULT AMF_STD_CALL QueryInterface(const amf::AMFGuid& id, void** ppInterface) override;
        amf::AMF_PLANE_TYPE AMF_STD_CALL GetType() override { return amf::AMF_PLANE_PACKED; }
        // Like Texture(), hands out the texture without adding a reference; AMF callers treat it
        // as an ID3D11Texture2D of the surface's context device.
        void* AMF_STD_CALL GetNative() override { return mSurface.mTexture.Get(); }
        amf_int32 AMF_STD_CALL GetPixelSizeInBytes() override { return 4; }
        amf_int32 AMF_STD_CALL GetWidth() override { return mSurface.mWidth; }
        amf_int32 AMF_STD_CALL GetHeight() override { return mSurface.mHeight; }
        // The pitch assumes 4 bytes per pixel whatever mFormat is: a 1920-wide surface reports
        // 1920 x 4 = 7680 bytes per row.
        amf_int32 AMF_STD_CALL GetHPitch() override { return mSurface.mWidth * 4; }
        amf_int32 AMF_STD_CALL GetVPitch() override { return mSurface.mHeight; }

    private:
        DX11Surface& mSurface;
    };

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // Surface live count covers the surface's whole lifetime.
    LiveObject mLive{LiveKind::Surface};
    // The reference to the context keeps it alive for as long as any surface made from it exists.
    amf::AMFInterfacePtr_T<Context> mContext;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mTexture;
    amf::AMF_SURFACE_FORMAT mFormat;
    amf_int32 mWidth;
    amf_int32 mHeight;
    amf_pts mPts = 0;
    amf_pts mDuration = 0;
    // Bound to *this while the surface is still being built; the plane only stores the reference
    // and reads no field until one of its methods is called.
    Plane mPlane{*this};
};

}  // namespace vsk::amfrt
