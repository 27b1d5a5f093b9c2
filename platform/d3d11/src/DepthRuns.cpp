/*
 * Implements how depth-stencil rows are held as runs. HoldDepth gives every row one run,
 * TestHeldDepth splits a row's runs around a draw's span and merges equal neighbours, and the
 * release functions write the runs into the subresource's bytes and mark those rows as held by
 * their bytes. ReleaseDepth also drops the whole run structure, so the next HoldDepth builds it
 * again.
 */
#include "DepthRuns.h"

#include <algorithm>

#include "Raster.h"
#include "TexelFill.h"

namespace vsk::d3d11 {
namespace {

// Mask of the value bits that a draw compares and replaces; the bits above it keep what they held.
constexpr uint32_t kDepthBits = 0xFFFFFFu;

// Runs being built: neighbours of equal value merge.
class RunBuilder {
public:
    void Add(UINT end, uint32_t value) {
        // Merging keeps a test that changes nothing from adding runs: its middle piece has the
        // run's own value and joins the pieces on either side.
        if (count_ > 0 && runs_[count_ - 1].value == value) {
            runs_[count_ - 1].end = end;
        } else {
            runs_[count_++] = {end, value};
        }
    }
    int Count() const { return count_; }
    const DepthRuns::Run* Runs() const { return runs_; }

private:
    // Each run of the row splits into at most three.
    DepthRuns::Run runs_[3 * DepthRuns::kMaxRuns];
    int count_ = 0;
};

void WriteRow(Subresource& sub, UINT y, const DepthRuns::Row& row) {
    uint8_t* bytes = sub.bytes.data() + size_t{y} * sub.rowPitch;
    // Each run fills from the previous run's end at 4 bytes a texel, so the last run's end sets
    // how much of the row is written.
    UINT start = 0;
    for (int i = 0; i < row.count; ++i) {
        FillTexels(bytes + size_t{start} * 4, row.runs[i].end - start, row.runs[i].value);
        start = row.runs[i].end;
    }
}

}  // namespace

void HoldDepth(Subresource& sub, uint32_t value) {
    if (!sub.depthRuns) sub.depthRuns = std::make_shared<DepthRuns>(sub.rows);
    const UINT texels = sub.rowPitch / 4;
    for (DepthRuns::Row& row : sub.depthRuns->rows) {
        row.count = 1;
        row.runs[0] = {texels, value};
    }
}

void ReleaseDepth(Subresource& sub) {
    if (!sub.depthRuns) return;
    for (UINT y = 0; y < sub.rows; ++y) ReleaseDepthRow(sub, y);
    sub.depthRuns.reset();
}

void ReleaseDepthRow(Subresource& sub, UINT y) {
    if (!sub.depthRuns) return;
    DepthRuns::Row& row = sub.depthRuns->rows[y];
    // A count of 0 means the bytes already hold this row; writing the old runs again would
    // overwrite later byte writes.
    if (row.count == 0) return;
    WriteRow(sub, y, row);
    row.count = 0;
}

int TestHeldDepth(Subresource& sub, UINT y, UINT left, UINT right, uint32_t incoming, D3D11_COMPARISON_FUNC func,
                  bool writes, DepthStretch* passed) {
    if (!sub.depthRuns) return -1;
    DepthRuns::Row& row = sub.depthRuns->rows[y];
    if (row.count == 0) return -1;
    RunBuilder built;
    int stretches = 0;
    UINT start = 0;
    for (int i = 0; i < row.count; ++i) {
        const DepthRuns::Run& run = row.runs[i];
        const UINT first = std::max(start, left);
        const UINT end = std::min(run.end, right);
        // Example: a row held as one run {100, A}, tested over [20, 50) by a draw that passes and
        // writes, becomes {20, A}, {50, A with new depth bits}, {100, A} and reports one passed
        // stretch, [20, 50).
        if (first >= end) {
            built.Add(run.end, run.value);
        } else {
            if (start < first) built.Add(first, run.value);
            const bool pass = DepthPasses(func, incoming, run.value & kDepthBits);
            built.Add(end, pass && writes ? (run.value & ~kDepthBits) | incoming : run.value);
            if (end < run.end) built.Add(run.end, run.value);
            if (pass) {
                // Passing pieces of neighbouring runs that touch become one stretch. Each run adds
                // at most one stretch, so passed never gets more than row.count entries, which is
                // at most kMaxRuns.
                if (stretches > 0 && passed[stretches - 1].end == first) {
                    passed[stretches - 1].end = end;
                } else {
                    passed[stretches++] = {first, end};
                }
            }
        }
        start = run.end;
    }
    // row.runs has not been touched yet, so releasing writes the row's values from before this
    // test and the caller tests the bytes instead.
    if (built.Count() > DepthRuns::kMaxRuns) {
        ReleaseDepthRow(sub, y);
        return -1;
    }
    row.count = built.Count();
    std::copy(built.Runs(), built.Runs() + built.Count(), row.runs);
    return stretches;
}

}  // namespace vsk::d3d11
