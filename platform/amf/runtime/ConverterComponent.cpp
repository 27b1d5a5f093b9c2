/*
 * Converts RGBA or BGRA DX11 surfaces into new surfaces of the same size, in RGBA or BGRA, on the
 * context's device. OnInit checks the input format, the device and the properties, and keeps the
 * output format. OnSubmit then takes one output surface from the context for each input. When the
 * formats match it copies the texture on the GPU; otherwise it swaps red and blue through a CPU
 * read. It then gives the output the input's properties, pts and duration, and delivers it.
 */
#include "ConverterComponent.h"

#include <VskD3D11Driver.h>

#include <cstring>
#include <vector>

#include "Surface.h"
#include "amf/components/VideoConverter.h"

namespace vsk::amfrt {

namespace {

// Copies an RGBA picture into BGRA order or back (the same swap both ways).
struct SwapReader {
    std::vector<uint8_t> pixels;

    // Called with the mapped texture, whose rowPitch may be more than width*4. Each source row
    // therefore starts at y*rowPitch, while each packed destination row starts at y*width*4. For a
    // 2x2 picture with rowPitch 256, row 1 reads from byte 256 and writes from byte 8.
    static void Read(void* user, const void* bytes, UINT rowPitch, UINT width, UINT height) {
        auto* reader = static_cast<SwapReader*>(user);
        reader->pixels.resize(size_t{width} * height * 4);
        for (UINT y = 0; y < height; ++y) {
            const auto* from = static_cast<const uint8_t*>(bytes) + size_t{y} * rowPitch;
            uint8_t* to = reader->pixels.data() + size_t{y} * width * 4;
            for (UINT x = 0; x < width; ++x, from += 4, to += 4) {
                // Bytes 0 and 2 trade places while green and alpha stay, so R,G,B,A becomes
                // B,G,R,A, and the same swap turns it back.
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = from[3];
            }
        }
    }
};

bool IsRgb(amf::AMF_SURFACE_FORMAT format) {
    return format == amf::AMF_SURFACE_RGBA || format == amf::AMF_SURFACE_BGRA;
}

}  // namespace

AMF_RESULT ConverterComponent::OnInit(amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height) {
    if (!IsRgb(format)) return AMF_NOT_SUPPORTED;
    if (!mContext->Device()) return AMF_NOT_INITIALIZED;
    const auto memory = PropertyOr(AMF_VIDEO_CONVERTER_MEMORY_TYPE, amf::AMF_MEMORY_DX11);
    const auto output = PropertyOr(AMF_VIDEO_CONVERTER_OUTPUT_FORMAT, format);
    const AMFSize size = PropertyOr(AMF_VIDEO_CONVERTER_OUTPUT_SIZE, AMFConstructSize(width, height));
    // Any property that asks for another memory type, a non-RGB output or a different size makes
    // Init fail.
    if (memory != amf::AMF_MEMORY_DX11 || !IsRgb(output) || size != AMFConstructSize(width, height)) {
        return AMF_NOT_SUPPORTED;
    }
    mOutputFormat = output;
    return AMF_OK;
}

AMF_RESULT ConverterComponent::OnSubmit(amf::AMFData* data) {
    amf::AMFSurfacePtr input(data);
    auto* own = dynamic_cast<DX11Surface*>(input.GetPtr());
    // Only this runtime's DX11 surfaces of the Init format and size are accepted; any other
    // surface fails the dynamic_cast.
    if (own == nullptr || own->GetFormat() != mFormat || own->Width() != mWidth || own->Height() != mHeight) {
        return AMF_INVALID_ARG;
    }
    amf::AMFSurfacePtr output;
    const AMF_RESULT allocated = mContext->AllocSurface(amf::AMF_MEMORY_DX11, mOutputFormat, mWidth, mHeight, &output);
    if (allocated != AMF_OK) return allocated;
    auto* target = static_cast<ID3D11Texture2D*>(output->GetPlaneAt(0)->GetNative());

    Microsoft::WRL::ComPtr<ID3D11DeviceContext> immediate;
    mContext->Device()->GetImmediateContext(&immediate);
    // With the same format the texture is copied whole on the GPU. Otherwise it is read back,
    // swapped on the CPU and uploaded with a packed pitch of width*4.
    if (mOutputFormat == mFormat) {
        immediate->CopyResource(target, own->Texture());
    } else {
        SwapReader reader;
        if (FAILED(VskD3D11_ReadSubresourceInPlace(own->Texture(), 0, &SwapReader::Read, &reader))) return AMF_FAIL;
        immediate->UpdateSubresource(target, 0, nullptr, reader.pixels.data(), static_cast<UINT>(mWidth) * 4, 0);
    }
    // CopyTo sets every property of the input on the output.
    own->CopyTo(output);
    output->SetPts(own->GetPts());
    output->SetDuration(own->GetDuration());
    Deliver(amf::AMFDataPtr(static_cast<amf::AMFData*>(output.GetPtr())));
    return AMF_OK;
}

}  // namespace vsk::amfrt
