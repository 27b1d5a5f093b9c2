// The shader programs the layer runs in software, found by the name a bytecode blob carries
// (VskShaderBlobs.h describes the blobs and the programs).
#pragma once

#include <d3d11.h>

#include <string>
#include <vector>

#include "Formats.h"

namespace vsk::d3d11 {

constexpr int kMaxVaryings = 4;

enum class ShaderStage { Vertex, Pixel };

struct Semantic {
    std::string name;  // upper case
    UINT index;
};

struct ConstantBufferData {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

struct VertexInput {
    const Float4* attributes;  // in the order of the program's inputs
    const ConstantBufferData* constantBuffers;
};

struct VertexOutput {
    Float4 position;
    Float4 varyings[kMaxVaryings];
};

// What a pixel program reads besides its varyings.
class PixelResources {
public:
    virtual ~PixelResources() = default;
    virtual Float4 Sample2D(UINT texture, UINT sampler, float u, float v) const = 0;
    virtual Float4 Sample2DArray(UINT texture, UINT sampler, float u, float v, float slice) const = 0;
};

struct ShaderProgram {
    const char* name;
    ShaderStage stage;
    std::vector<Semantic> inputs;  // vertex programs
    int varyings;                  // written by a vertex program, read by a pixel program
    void (*vertex)(const VertexInput& in, VertexOutput& out);
    Float4 (*pixel)(const Float4* varyings, const PixelResources& resources);
};

// The program a blob names, or null.
const ShaderProgram* FindProgram(const void* bytecode, SIZE_T length);

}  // namespace vsk::d3d11
