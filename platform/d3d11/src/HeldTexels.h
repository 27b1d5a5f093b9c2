// Texels of render and depth targets held as runs of one value along each row until something
// needs their bytes. A clear then costs one run a row; a draw that overwrites whole spans, or
// tests one depth against a cleared area, never writes the cleared value into memory; and every
// texel still reads exactly as if it had been written.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "Storage.h"

namespace vsk::d3d11 {

class HeldRows {
public:
    static constexpr int kMaxRuns = 8;
    struct Run {
        UINT end;         // the run covers the texels from the previous run's end up to here
        uint32_t value;   // unless inBytes
        bool inBytes;     // the bytes hold these texels
    };
    struct Row {
        int count = 0;  // 0: the bytes hold the whole row
        Run runs[kMaxRuns];
    };
    explicit HeldRows(UINT rows) : rows(rows) {}
    std::vector<Row> rows;
};

// Every texel of sub (row padding included, as a clear writes it) becomes value. The memory
// becomes sub's own: runs are held only over memory no copy shares (a copy releases its source
// and drops what its destination held), so writing them out never needs a copy first.
void HoldTexels(Subresource& sub, uint32_t value);

// Writes what sub holds as runs into its bytes, spread over threads (ForEachRowBand), so not
// from inside a band. Whatever reads or writes the bytes of a texture other than through the
// functions here calls it first.
void ReleaseTexels(Subresource& sub);

// The same for row y alone.
void ReleaseRow(Subresource& sub, UINT y);

// Texels [first, first + count) of row y as they read, into out, when the row holds runs; false,
// with nothing written, when its bytes hold the whole row.
bool ReadHeldRow(const Subresource& sub, UINT y, UINT first, UINT count, uint8_t* out);

// Forgets what sub holds as runs, for a caller about to replace every byte.
void DropTexels(Subresource& sub);

// The caller is about to write every byte of texels [first, end) of row y: what is held there
// is dropped instead of written out.
void OverwriteRow(Subresource& sub, UINT y, UINT first, UINT end);

struct DepthStretch {
    UINT first, end;
};

// The depth test of a draw at one depth, incoming, over texels [left, right) of row y of a
// depth target: fills passed with the stretches that pass, in order, updates the held values
// when writes is set, and returns how many stretches passed. -1, with nothing changed, when the
// row's bytes hold any of those texels; then the caller tests the bytes (which it also does
// when the result would need more runs than a row keeps: the row is released first). passed
// has room for kMaxRuns stretches.
int TestHeldDepth(Subresource& sub, UINT y, UINT left, UINT right, uint32_t incoming, D3D11_COMPARISON_FUNC func,
                  bool writes, DepthStretch* passed);

}  // namespace vsk::d3d11
