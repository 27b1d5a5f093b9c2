// Depth-stencil texels held as runs of equal values along each row until something needs their
// bytes. A clear then costs one run a row, and a draw at one depth over a cleared area touches
// no texel memory, while every texel still reads exactly as if it had been written.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "Storage.h"

namespace vsk::d3d11 {

class DepthRuns {
public:
    static constexpr int kMaxRuns = 8;
    struct Run {
        UINT end;  // the run holds the texels from the previous run's end up to here
        uint32_t value;
    };
    struct Row {
        int count = 0;  // 0: the row's bytes hold it
        Run runs[kMaxRuns];
    };
    explicit DepthRuns(UINT rows) : rows(rows) {}
    std::vector<Row> rows;
};

// Every texel of sub (row padding included, as a clear writes it) becomes value.
void HoldDepth(Subresource& sub, uint32_t value);

// Writes what sub holds as runs into its bytes and drops the runs. Whatever reads or writes the
// bytes of a texture other than through the functions here calls it first.
void ReleaseDepth(Subresource& sub);

// The same for row y alone.
void ReleaseDepthRow(Subresource& sub, UINT y);

struct DepthStretch {
    UINT first, end;
};

// The depth test of a draw at one depth, incoming, over texels [left, right) of row y: fills
// passed with the stretches that pass, in order, updates the held values when writes is set,
// and returns how many stretches passed. -1, with nothing changed, when row y is not held as
// runs; then the caller works on its bytes (which it also does when the result would need more
// runs than a row keeps: the row is released first). passed has room for kMaxRuns stretches.
int TestHeldDepth(Subresource& sub, UINT y, UINT left, UINT right, uint32_t incoming, D3D11_COMPARISON_FUNC func,
                  bool writes, DepthStretch* passed);

}  // namespace vsk::d3d11
