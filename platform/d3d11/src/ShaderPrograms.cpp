/*
 * Turns a bytecode blob into one of a fixed set of software shader programs, using the name that
 * follows a text prefix. The vertex programs copy attributes into the position and varyings, and
 * one of them transforms the position by a matrix from constant buffer 0. The pixel programs
 * either sample texture 0 with sampler 0 or pass varying 0 through. Each table entry records the
 * program's input semantics and its varying count.
 */
#include "ShaderPrograms.h"

#include <cstring>

namespace vsk::d3d11 {
namespace {

// A blob is this prefix followed directly by a program name.
constexpr char kBlobPrefix[] = "VSK-SHADER:";

void CompositorQuadVs(const VertexInput& in, VertexOutput& out) {
    out.position = in.attributes[0];
    out.varyings[0] = in.attributes[1];
}

Float4 CompositorQuadPs(const Float4* varyings, const PixelResources& resources) {
    return resources.Sample2D(0, 0, varyings[0].x, varyings[0].y);
}

void CompositorArrayVs(const VertexInput& in, VertexOutput& out) {
    out.position = in.attributes[0];
    out.varyings[0] = in.attributes[1];
    out.varyings[1] = in.attributes[2];
}

Float4 CompositorArrayPs(const Float4* varyings, const PixelResources& resources) {
    return resources.Sample2DArray(0, 0, varyings[0].x, varyings[0].y, varyings[1].x);
}

void HookColorVs(const VertexInput& in, VertexOutput& out) {
    float m[16] = {};
    const ConstantBufferData& cb = in.constantBuffers[0];
    // At most 64 bytes are copied; a shorter buffer leaves the remaining entries zero, and a
    // missing buffer leaves the whole matrix zero.
    if (cb.data != nullptr) std::memcpy(m, cb.data, cb.size < sizeof(m) ? cb.size : sizeof(m));
    const Float4& p = in.attributes[0];
    // The row vector (x, y, z, 1) times the matrix.
    out.position = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                    p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14], p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15]};
    out.varyings[0] = in.attributes[1];
}

Float4 PassColorPs(const Float4* varyings, const PixelResources&) { return varyings[0]; }

// Each entry lists the name, stage, input semantics in attribute order, varying count, and a
// vertex or pixel function; the other function is null.
const ShaderProgram kPrograms[] = {
    {"compositor.quad.vs", ShaderStage::Vertex, {{"POSITION", 0}, {"TEXCOORD", 0}}, 1, CompositorQuadVs, nullptr},
    {"compositor.quad.ps", ShaderStage::Pixel, {}, 1, nullptr, CompositorQuadPs},
    {"compositor.array.vs", ShaderStage::Vertex, {{"POSITION", 0}, {"TEXCOORD", 0}, {"TEXCOORD", 1}}, 2,
     CompositorArrayVs, nullptr},
    {"compositor.array.ps", ShaderStage::Pixel, {}, 2, nullptr, CompositorArrayPs},
    {"hook.color.vs", ShaderStage::Vertex, {{"POSITION", 0}, {"COLOR", 0}}, 1, HookColorVs, nullptr},
    {"hook.color.ps", ShaderStage::Pixel, {}, 1, nullptr, PassColorPs},
};

}  // namespace

const ShaderProgram* FindProgram(const void* bytecode, SIZE_T length) {
    if (bytecode == nullptr) return nullptr;
    const auto* text = static_cast<const char*>(bytecode);
    while (length > 0 && text[length - 1] == '\0') --length;
    const size_t prefix = sizeof(kBlobPrefix) - 1;
    // A blob holding only the prefix, or anything shorter, matches nothing.
    if (length <= prefix || std::memcmp(text, kBlobPrefix, prefix) != 0) return nullptr;
    const std::string name(text + prefix, length - prefix);
    for (const auto& program : kPrograms) {
        // Matching is by exact, case-sensitive name, and the first match in table order wins.
        if (name == program.name) return &program;
    }
    return nullptr;
}

}  // namespace vsk::d3d11
