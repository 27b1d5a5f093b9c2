// Stand-in for <d3d11.h>: the Direct3D 11 subset VeskXR uses, run in processor memory.
//
// How this device differs from a GPU:
// - Resources live in processor memory. The immediate context sets state at once but queues
//   its work (draws, copies, updates, clears, executed command lists) and runs it at Flush, at
//   Map, at ReleaseSync of a keyed mutex on one of the device's textures, when a stand-in driver
//   reads one of the device's textures, and when the device is let go. So a second device that
//   opened a shared texture sees what the first device's immediate context wrote to it only after
//   that context's Flush. Deferred contexts record commands into command lists; a command list
//   starts from the default pipeline state, and ExecuteCommandList then restores the immediate
//   context's state or clears it, as Direct3D does.
// - A texture made with D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX is read or written by a device only
//   while that device's texture object holds the key (IDXGIKeyedMutex::AcquireSync): otherwise
//   a copy from or into it, an update, a clear or a draw that samples or targets it does nothing
//   (the destination keeps what it held), where Direct3D's debug layer would report an error.
// - D3D11_CREATE_DEVICE_DEBUG fails with DXGI_ERROR_SDK_COMPONENT_MISSING: the debug layer is
//   absent, as on a machine without the SDK layers, so callers retry without the flag.
// - Devices reach feature level 11_0 at most.
// - Shaders are not compiled code: a bytecode blob names one of the programs this layer runs in
//   software (VskShaderBlobs.h lists the format and the programs).
// - Drawing: triangle lists (indexed or not) into R8G8B8A8_UNORM or B8G8R8A8_UNORM render
//   target 0, with Direct3D's pixel centres and top-left rule, depth test and write against a
//   D24_UNORM_S8_UINT view, culling, viewport and colour write mask. Blending, stencil and
//   scissor rectangles are not drawn: states that turn them on are refused at creation with
//   E_NOTIMPL. Triangles with a vertex behind the eye (w <= 0) or far outside the target are
//   dropped rather than clipped. Samplers filter point or linear (by the magnification bit of the
//   filter) from the view's most detailed mip, with wrap, mirror, clamp and border addressing.
#pragma once

#include <windows.h>

#include "d3dcommon.h"
#include "dxgi.h"

// Gives the entry points C linkage and default visibility, so they keep unmangled names and stay
// exported even when the library builds with hidden visibility.
#define VSK_D3D11_API extern "C" __attribute__((visibility("default")))

constexpr UINT D3D11_SDK_VERSION = 7;
// Used as AlignedByteOffset, places an element directly after the previous element of the same
// input slot.
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffffu;
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
// Along with the counts below, these bound StartSlot plus the count in the matching Set and Get
// calls of ID3D11DeviceContext.
constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
constexpr UINT D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
// The largest Width or Height of a 2D texture; the next constant is the largest ArraySize.
constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
constexpr UINT D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION = 2048;
constexpr UINT D3D11_DEFAULT_STENCIL_READ_MASK = 0xff;
constexpr UINT D3D11_DEFAULT_STENCIL_WRITE_MASK = 0xff;
// Used by the default sampler as its MinLOD and MaxLOD bounds, so the LOD range is not limited.
constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;

// Aliases, so the D3D11_ names and the D3D_ names from d3dcommon.h name the same types.
typedef D3D_PRIMITIVE_TOPOLOGY D3D11_PRIMITIVE_TOPOLOGY;
typedef D3D_SRV_DIMENSION D3D11_SRV_DIMENSION;

// Bits combined with | into the Flags argument of D3D11CreateDevice; GetCreationFlags is the
// device method that returns flags.
typedef enum D3D11_CREATE_DEVICE_FLAG {
    D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D11_CREATE_DEVICE_DEBUG = 0x2,
    D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
    D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
    D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
    D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800
} D3D11_CREATE_DEVICE_FLAG;

// In Direct3D terms, DEFAULT is for device-side reads and writes, IMMUTABLE needs its initial data
// at creation, DYNAMIC is written from the processor through Map, and STAGING is for copies the
// processor reads back.
typedef enum D3D11_USAGE {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3
} D3D11_USAGE;

// Bits that say how a resource may be bound. A texture that is both sampled and drawn into needs
// SHADER_RESOURCE | RENDER_TARGET, and a depth target needs DEPTH_STENCIL with D24_UNORM_S8_UINT.
typedef enum D3D11_BIND_FLAG {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
    D3D11_BIND_DECODER = 0x200,
    D3D11_BIND_VIDEO_ENCODER = 0x400
} D3D11_BIND_FLAG;

// Required for Map: WRITE goes with DYNAMIC or STAGING resources, READ goes with STAGING.
typedef enum D3D11_CPU_ACCESS_FLAG {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000
} D3D11_CPU_ACCESS_FLAG;

// SHARED and SHARED_KEYEDMUTEX both make a texture openable through OpenSharedResource; only the
// keyed-mutex kind also adds the AcquireSync gating.
typedef enum D3D11_RESOURCE_MISC_FLAG {
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX = 0x100,
    D3D11_RESOURCE_MISC_GDI_COMPATIBLE = 0x200,
    D3D11_RESOURCE_MISC_SHARED_NTHANDLE = 0x800
} D3D11_RESOURCE_MISC_FLAG;

// The value that ID3D11Resource::GetType reports; this header declares resource interfaces only
// for BUFFER and TEXTURE2D.
typedef enum D3D11_RESOURCE_DIMENSION {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4
} D3D11_RESOURCE_DIMENSION;

// READ needs CPU_ACCESS_READ; WRITE_DISCARD and WRITE_NO_OVERWRITE are the usual ways to write
// DYNAMIC resources, the first giving up the previous contents.
typedef enum D3D11_MAP {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5
} D3D11_MAP;

typedef enum D3D11_MAP_FLAG { D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000 } D3D11_MAP_FLAG;

// Bits for ClearFlags of ClearDepthStencilView; 3 clears both depth and stencil.
typedef enum D3D11_CLEAR_FLAG { D3D11_CLEAR_DEPTH = 0x1, D3D11_CLEAR_STENCIL = 0x2 } D3D11_CLEAR_FLAG;

// Lets GetType tell the device's immediate context apart from contexts made by
// CreateDeferredContext.
typedef enum D3D11_DEVICE_CONTEXT_TYPE {
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1
} D3D11_DEVICE_CONTEXT_TYPE;

typedef enum D3D11_INPUT_CLASSIFICATION {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1
} D3D11_INPUT_CLASSIFICATION;

// Neither this enum nor the cull enum has a 0 value, so a descriptor zeroed with {} holds values
// outside both; start from CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT{}) instead.
typedef enum D3D11_FILL_MODE { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 } D3D11_FILL_MODE;

// Front and back depend on FrontCounterClockwise: with FALSE, clockwise triangles on screen are
// front, so CULL_BACK drops counter-clockwise ones.
typedef enum D3D11_CULL_MODE { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 } D3D11_CULL_MODE;

// For the depth test, the incoming depth is compared with the stored depth. With LESS, a pixel at
// 0.4 passes over a stored 0.5 but not over a stored 0.4.
typedef enum D3D11_COMPARISON_FUNC {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8
} D3D11_COMPARISON_FUNC;

// ZERO keeps the depth test but leaves the depth buffer unchanged, for example when drawing
// see-through layers after the solid ones.
typedef enum D3D11_DEPTH_WRITE_MASK { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 } D3D11_DEPTH_WRITE_MASK;

// These operations act only with StencilEnable TRUE; the default descriptor keeps KEEP for every
// case with ALWAYS as the test.
typedef enum D3D11_STENCIL_OP {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8
} D3D11_STENCIL_OP;

// Factors used only where a render target's BlendEnable is TRUE; the default descriptor's ONE and
// ZERO with ADD simply replace the destination.
typedef enum D3D11_BLEND {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15
} D3D11_BLEND;

typedef enum D3D11_BLEND_OP {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5
} D3D11_BLEND_OP;

// Bits ORed into RenderTargetWriteMask: RED | GREEN | BLUE = 1 + 2 + 4 = 7 writes the colour and
// keeps the stored alpha.
typedef enum D3D11_COLOR_WRITE_ENABLE {
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 15
} D3D11_COLOR_WRITE_ENABLE;

// Bit 0x4 is the linear-magnification bit, since MIN_POINT_MAG_LINEAR_MIP_POINT is 0x4 alone.
// MIN_MAG_MIP_LINEAR (0x15) and ANISOTROPIC (0x55) contain it and sample linearly;
// MIN_LINEAR_MAG_MIP_POINT (0x10) lacks it and samples point.
typedef enum D3D11_FILTER {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55
} D3D11_FILTER;

// With coordinates outside [0, 1], WRAP reads u = 1.25 as 0.25, MIRROR reads it as 0.75, CLAMP
// reads the edge texel, and BORDER returns the sampler's BorderColor.
typedef enum D3D11_TEXTURE_ADDRESS_MODE {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5
} D3D11_TEXTURE_ADDRESS_MODE;

// The dimension chooses which member of the view descriptor's union is read: Texture2D or
// Texture2DArray.
typedef enum D3D11_RTV_DIMENSION {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_BUFFER = 1,
    D3D11_RTV_DIMENSION_TEXTURE1D = 2,
    D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5
} D3D11_RTV_DIMENSION;

typedef enum D3D11_DSV_DIMENSION {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE1D = 1,
    D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4
} D3D11_DSV_DIMENSION;

// In Direct3D, clip-space x of -1..1 maps to TopLeftX..TopLeftX + Width and y is flipped. With
// TopLeftX 0 and Width 800, x = 0 lands at pixel 400; depth maps into MinDepth..MaxDepth.
typedef struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
} D3D11_VIEWPORT;

// Left, top and front are inclusive; right, bottom and back are exclusive. Left 2 with right 6
// covers 4 texels, and equal values cover none.
typedef struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
} D3D11_BOX;

// SysMemPitch is the number of bytes from one row to the next in pSysMem. For a texture with
// several subresources, pass one entry per subresource in D3D11CalcSubresource order.
typedef struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

// RowPitch may be larger than the width times the bytes per pixel, so step rows by RowPitch rather
// than by the row's own size.
typedef struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// StructureByteStride matters only for structured buffers and is 0 otherwise; ByteWidth is the
// whole size in bytes.
typedef struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
} D3D11_BUFFER_DESC;

typedef struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;  // 0: the full chain down to 1 x 1
    // The number of slices. Each slice has its own chain of MipLevels, and D3D11CalcSubresource
    // numbers them.
    UINT ArraySize;
    DXGI_FORMAT Format;
    // Count 1 and Quality 0 describe a texture without multisampling.
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

// MostDetailedMip is the level that sampling reads here, since samplers read only the view's most
// detailed mip.
typedef struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D11_TEX2D_SRV;

typedef struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    // FirstArraySlice and ArraySize choose which slices the view exposes; the array shader samples
    // slices counted from the first one in the view.
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;

// Only the union member that matches ViewDimension is read; the other member's bytes are ignored.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef struct D3D11_TEX2D_RTV {
    UINT MipSlice;
} D3D11_TEX2D_RTV;

typedef struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;

typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    };
} D3D11_RENDER_TARGET_VIEW_DESC;

typedef struct D3D11_TEX2D_DSV {
    UINT MipSlice;
} D3D11_TEX2D_DSV;

typedef struct D3D11_TEX2D_ARRAY_DSV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_DSV;

// Flags = 0 gives a view that can be written; the union member read follows ViewDimension, as in
// the other view descriptors.
typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    };
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// InputSlot selects a buffer bound by IASetVertexBuffers, and AlignedByteOffset is the element's
// byte position within that buffer's stride. SemanticName and SemanticIndex match the program's
// inputs.
typedef struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

// Only the filter's magnification bit, the three address modes and BorderColor change what is
// sampled; sampling always reads the view's most detailed mip, so the LOD, anisotropy and
// comparison fields do not select a level.
typedef struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

// FrontCounterClockwise and CullMode together decide which triangles are dropped; ScissorEnable
// TRUE is refused at creation.
typedef struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

// RenderTargetWriteMask takes D3D11_COLOR_WRITE_ENABLE bits; 0 writes no channel, although the
// depth test and depth write still happen.
typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;

// With IndependentBlendEnable FALSE, Direct3D uses only RenderTarget[0] for every target, and
// render target 0 is the only one drawn here.
typedef struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

typedef struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
} D3D11_DEPTH_STENCILOP_DESC;

// StencilEnable TRUE is refused at creation, so only DepthEnable, DepthWriteMask and DepthFunc
// affect drawing.
typedef struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
} D3D11_DEPTH_STENCIL_DESC;

// The default states (what a null state object stands for), as the C++ helpers of d3d11.h give them.
struct CD3D11_DEFAULT {};

// The defaulted constructor leaves the fields indeterminate, as the base is a plain struct; write
// `CD3D11_RASTERIZER_DESC desc{}` for zeros or pass CD3D11_DEFAULT{} for the defaults.
struct CD3D11_RASTERIZER_DESC : public D3D11_RASTERIZER_DESC {
    CD3D11_RASTERIZER_DESC() = default;
    // Solid fill, back faces culled, clockwise front, depth clipping on, and depth bias, scissor
    // and multisampling off.
    explicit CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT)
        : D3D11_RASTERIZER_DESC{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE} {}
};

struct CD3D11_BLEND_DESC : public D3D11_BLEND_DESC {
    CD3D11_BLEND_DESC() = default;
    // The base is value-initialised first, so every field is zero before each of the 8 targets is
    // set to blending off, ONE/ZERO with ADD, and all channels written; the draw's colour replaces
    // the target's.
    explicit CD3D11_BLEND_DESC(CD3D11_DEFAULT) : D3D11_BLEND_DESC{} {
        AlphaToCoverageEnable = FALSE;
        IndependentBlendEnable = FALSE;
        for (auto& target : RenderTarget) {
            target = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                      D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
        }
    }
};

struct CD3D11_DEPTH_STENCIL_DESC : public D3D11_DEPTH_STENCIL_DESC {
    CD3D11_DEPTH_STENCIL_DESC() = default;
    // Depth test on with LESS and full depth writes; stencil off, though its masks and per-face
    // operations hold their usual defaults.
    explicit CD3D11_DEPTH_STENCIL_DESC(CD3D11_DEFAULT)
        : D3D11_DEPTH_STENCIL_DESC{TRUE,
                                   D3D11_DEPTH_WRITE_MASK_ALL,
                                   D3D11_COMPARISON_LESS,
                                   FALSE,
                                   static_cast<UINT8>(D3D11_DEFAULT_STENCIL_READ_MASK),
                                   static_cast<UINT8>(D3D11_DEFAULT_STENCIL_WRITE_MASK),
                                   {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS},
                                   {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS}} {}
};

struct CD3D11_SAMPLER_DESC : public D3D11_SAMPLER_DESC {
    CD3D11_SAMPLER_DESC() = default;
    // Linear filtering, clamped addressing on all three axes, no LOD limit, and a white border
    // colour that clamped addressing never reads.
    explicit CD3D11_SAMPLER_DESC(CD3D11_DEFAULT)
        : D3D11_SAMPLER_DESC{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                             D3D11_TEXTURE_ADDRESS_CLAMP,
                             D3D11_TEXTURE_ADDRESS_CLAMP,
                             D3D11_TEXTURE_ADDRESS_CLAMP,
                             0.0f,
                             1,
                             D3D11_COMPARISON_NEVER,
                             {1.0f, 1.0f, 1.0f, 1.0f},
                             -D3D11_FLOAT32_MAX,
                             D3D11_FLOAT32_MAX} {}
};

// Subresources run through every mip of slice 0, then slice 1, and so on. With 3 mips, mip 1 of
// slice 2 is 1 + 2 x 3 = 7. Pass the texture's real level count, not the 0 that a descriptor may
// use for a full chain.
inline UINT D3D11CalcSubresource(UINT MipSlice, UINT ArraySlice, UINT MipLevels) {
    return MipSlice + ArraySlice * MipLevels;
}

// ID3D11ClassInstance and ID3D11ClassLinkage appear only as pointer types in the shader calls
// below; callers pass null for them.
struct ID3D11Device;
struct ID3D11ClassInstance;
struct ID3D11ClassLinkage;

// Following COM convention, GetDevice adds a reference to the device it returns, which the caller
// must release.
struct ID3D11DeviceChild : public IUnknown {
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) = 0;
};

// Tells a buffer from a texture before a caller uses QueryInterface on the ID3D11Resource.
struct ID3D11Resource : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) = 0;
};

struct ID3D11Buffer : public ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};

struct ID3D11Texture2D : public ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};

// Returns the viewed resource with a reference added; the view itself keeps the resource alive for
// its own lifetime.
struct ID3D11View : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) = 0;
};

struct ID3D11ShaderResourceView : public ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

struct ID3D11RenderTargetView : public ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D11DepthStencilView : public ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc) = 0;
};

struct ID3D11VertexShader : public ID3D11DeviceChild {};
struct ID3D11PixelShader : public ID3D11DeviceChild {};
struct ID3D11InputLayout : public ID3D11DeviceChild {};

struct ID3D11SamplerState : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};

struct ID3D11RasterizerState : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};

struct ID3D11BlendState : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* pDesc) = 0;
};

struct ID3D11DepthStencilState : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* pDesc) = 0;
};

// Made by FinishCommandList on a deferred context; GetContextFlags returns the flags that context
// was created with.
struct ID3D11CommandList : public ID3D11DeviceChild {
    virtual UINT STDMETHODCALLTYPE GetContextFlags() = 0;
};

// Set calls take arrays that start at StartSlot; Get calls add a reference to every non-null
// object they return, which the caller must release.
struct ID3D11DeviceContext : public ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                                ID3D11ClassInstance* const* ppClassInstances,
                                                UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                  ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                                ID3D11ClassInstance* const* ppClassInstances,
                                                UINT NumClassInstances) = 0;
    // The i-th vertex is the index buffer entry at StartIndexLocation + i plus BaseVertexLocation.
    // With start 6 and base 4, an entry holding 2 draws vertex 6.
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) = 0;
    // Reads VertexCount vertices starting at StartVertexLocation; triangle lists use them three at
    // a time.
    virtual void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    // Each successful Map must be followed by Unmap of the same resource and subresource before
    // the data is used elsewhere.
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                          UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) = 0;
    // pStrides and pOffsets each hold NumBuffers entries, one per buffer, in bytes.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                       ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                       const UINT* pOffsets) = 0;
    // Format is DXGI_FORMAT_R16_UINT or R32_UINT; Offset is the byte where index 0 starts.
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;
    // Only render target 0 is drawn; pass a null depth view to draw without a depth test.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                                       ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                       ID3D11DepthStencilView* pDepthStencilView) = 0;
    // BlendFactor is used only by the BLEND_FACTOR factors, which need blending on and so are
    // refused here; a null state object means CD3D11_BLEND_DESC's defaults.
    virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                    UINT SampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                           UINT StencilRef) = 0;
    // Null means the CD3D11_DEFAULT rasterizer state, with back faces culled; binding a CULL_NONE
    // state keeps triangles of both windings.
    virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) = 0;
    // Only viewport 0 matters when drawing into render target 0; without a viewport bound,
    // Direct3D draws nothing.
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) = 0;
    // The source and destination must be distinct resources with the same size and compatible
    // formats; the copy is queued on this context.
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) = 0;
    // With a null pDstBox the whole subresource is written. SrcRowPitch is the number of bytes
    // between rows in pSrcData, and SrcDepthPitch matters only for volume data.
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData,
                                                      UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
    // The colour is always given as RGBA floats in 0..1; on a B8G8R8A8 target, red still comes
    // from ColorRGBA[0].
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                          const FLOAT ColorRGBA[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                          FLOAT Depth, UINT8 Stencil) = 0;
    // In Direct3D the resource needs D3D11_RESOURCE_MISC_GENERATE_MIPS together with both
    // render-target and shader-resource binding.
    virtual void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) = 0;
    virtual void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) = 0;
    virtual void STDMETHODCALLTYPE VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                         ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader** ppPixelShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader** ppVertexShader,
                                                ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** ppInputLayout) = 0;
    virtual void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                                       UINT* pStrides, UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format,
                                                     UINT* Offset) = 0;
    virtual void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) = 0;
    virtual void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                       ID3D11DepthStencilView** ppDepthStencilView) = 0;
    virtual void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                    UINT* pSampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                           UINT* pStencilRef) = 0;
    virtual void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** ppRasterizerState) = 0;
    // With pViewports null, *pNumViewports receives the number of viewports bound.
    virtual void STDMETHODCALLTYPE RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) = 0;
    // Unbinds every resource and shader and resets each state to null, which means the
    // CD3D11_DEFAULT values.
    virtual void STDMETHODCALLTYPE ClearState() = 0;
    virtual void STDMETHODCALLTYPE Flush() = 0;
    virtual D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() = 0;
    virtual UINT STDMETHODCALLTYPE GetContextFlags() = 0;
    // With RestoreDeferredContextState FALSE, the deferred context starts its next list from the
    // default state, like a fresh command list.
    virtual HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL RestoreDeferredContextState,
                                                        ID3D11CommandList** ppCommandList) = 0;
};

// Offered by the immediate context. Contexts here are always safe for one thread at a time;
// the flag is recorded, Enter and Leave lock the device.
struct ID3D11Multithread : public IUnknown {
    // Enter and Leave must be called in pairs on the same thread; SetMultithreadProtected returns
    // the setting it replaced.
    virtual void STDMETHODCALLTYPE Enter() = 0;
    virtual void STDMETHODCALLTYPE Leave() = 0;
    virtual BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL bMTProtect) = 0;
    virtual BOOL STDMETHODCALLTYPE GetMultithreadProtected() = 0;
};

// Each Create method hands the caller a new object with one reference, which the caller owns and
// must release.
struct ID3D11Device : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                                   const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                   ID3D11Buffer** ppBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                                      const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D11Texture2D** ppTexture2D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                               ID3D11ShaderResourceView** ppSRView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                             const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                             ID3D11RenderTargetView** ppRTView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                             const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                             ID3D11DepthStencilView** ppDepthStencilView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                        UINT NumElements, const void* pShaderBytecodeWithInputSignature,
                                                        SIZE_T BytecodeLength, ID3D11InputLayout** ppInputLayout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                         ID3D11ClassLinkage* pClassLinkage,
                                                         ID3D11VertexShader** ppVertexShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                        ID3D11ClassLinkage* pClassLinkage,
                                                        ID3D11PixelShader** ppPixelShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                                       ID3D11BlendState** ppBlendState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                              ID3D11DepthStencilState** ppDepthStencilState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                            ID3D11RasterizerState** ppRasterizerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                         ID3D11SamplerState** ppSamplerState) = 0;
    // Direct3D accepts only 0 as ContextFlags; the result records commands, and the immediate
    // context runs them through ExecuteCommandList.
    virtual HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags,
                                                            ID3D11DeviceContext** ppDeferredContext) = 0;
    // Opens, on this device, a texture created with D3D11_RESOURCE_MISC_SHARED or
    // D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX on any device of the process: both see the same pixels.
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface,
                                                         void** ppResource) = 0;
    // The level the device was created at, which is never above D3D_FEATURE_LEVEL_11_0 here.
    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
    // Adds a reference to the immediate context it returns, so each call needs its own Release.
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) = 0;
};

VSK_INTERFACE_ID(ID3D11DeviceChild)
VSK_INTERFACE_ID(ID3D11Resource)
VSK_INTERFACE_ID(ID3D11Buffer)
VSK_INTERFACE_ID(ID3D11Texture2D)
VSK_INTERFACE_ID(ID3D11View)
VSK_INTERFACE_ID(ID3D11ShaderResourceView)
VSK_INTERFACE_ID(ID3D11RenderTargetView)
VSK_INTERFACE_ID(ID3D11DepthStencilView)
VSK_INTERFACE_ID(ID3D11VertexShader)
VSK_INTERFACE_ID(ID3D11PixelShader)
VSK_INTERFACE_ID(ID3D11InputLayout)
VSK_INTERFACE_ID(ID3D11SamplerState)
VSK_INTERFACE_ID(ID3D11RasterizerState)
VSK_INTERFACE_ID(ID3D11BlendState)
VSK_INTERFACE_ID(ID3D11DepthStencilState)
VSK_INTERFACE_ID(ID3D11CommandList)
VSK_INTERFACE_ID(ID3D11DeviceContext)
VSK_INTERFACE_ID(ID3D11Multithread)
VSK_INTERFACE_ID(ID3D11Device)

VSK_D3D11_API HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                        UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                        UINT SDKVersion, ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                        ID3D11DeviceContext** ppImmediateContext);
