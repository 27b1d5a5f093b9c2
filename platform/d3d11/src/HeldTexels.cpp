/*
 * Keeps each row of a subresource as up to kMaxRuns runs and writes values into memory only when
 * their bytes are needed. Each run is either one 32-bit value or a span whose bytes are already
 * current, and a row count of 0 means the bytes hold the whole row. HoldTexels sets one value run
 * per row, while ReleaseTexels and ReleaseRow write held values out with FillTexels. OverwriteRow
 * and TestHeldDepth split runs around a span and rebuild the row with RunBuilder. When the result
 * does not fit, they fall back to ReleaseRow.
 */
#include "HeldTexels.h"

#include <algorithm>
#include <cstring>

#include "Raster.h"
#include "RowBands.h"
#include "TexelFill.h"

namespace vsk::d3d11 {
namespace {

// The low 24 bits of a D24_UNORM_S8_UINT texel hold the depth, and the high 8 bits hold the
// stencil.
constexpr uint32_t kDepthBits = 0xFFFFFFu;

// Runs being built: neighbours of equal value, or both in bytes, merge.
class RunBuilder {
public:
    void Add(UINT end, uint32_t value, bool inBytes) {
        // Two byte runs join whatever their value, but two value runs join only when equal. For
        // example, adding {10, 5, false} after {4, 5, false} just moves the last run's end to 10.
        if (count_ > 0 && runs_[count_ - 1].inBytes == inBytes && (inBytes || runs_[count_ - 1].value == value)) {
            runs_[count_ - 1].end = end;
        } else {
            runs_[count_++] = {end, value, inBytes};
        }
    }
    void Add(const HeldRows::Run& run) { Add(run.end, run.value, run.inBytes); }
    // Checked before Store, since splitting can leave more runs than a row keeps.
    bool Fits() const { return count_ <= HeldRows::kMaxRuns; }
    // Into row, which keeps only runs that hold values.
    void Store(HeldRows::Row& row) const {
        // A single run that lies in bytes is stored as count 0, the marker that the bytes hold the
        // whole row.
        const bool allBytes = count_ == 1 && runs_[0].inBytes;
        row.count = allBytes ? 0 : count_;
        std::copy(runs_, runs_ + row.count, row.runs);
    }

private:
    // Each run of a row splits into at most three.
    HeldRows::Run runs_[3 * HeldRows::kMaxRuns];
    int count_ = 0;
};

}  // namespace

void HoldTexels(Subresource& sub, uint32_t value) {
    // Nothing of the old bytes survives: memory a copy shares is let go, not copied.
    sub.Overwritten();
    if (!sub.heldRows) sub.heldRows = std::make_shared<HeldRows>(sub.rows);
    // rowPitch / 4 counts row padding as texels too. For example, a row of pitch 256 gets one run
    // ending at texel 64.
    const UINT texels = sub.rowPitch / 4;
    for (HeldRows::Row& row : sub.heldRows->rows) {
        row.count = 1;
        row.runs[0] = {texels, value, false};
    }
}

void ReleaseTexels(Subresource& sub) {
    if (!sub.heldRows) return;
    const auto& rows = sub.heldRows->rows;
    // Returns before Writable when no row holds runs, so bytes shared with a copy are not made
    // private for nothing.
    if (std::none_of(rows.begin(), rows.end(), [](const HeldRows::Row& row) { return row.count != 0; })) return;
    // A whole picture of runs is as much writing as a clear: it is spread over threads like one.
    // The memory becomes this subresource's own first, once, so no band copies it.
    sub.Writable();
    // The work size passed is rows times texels per row, the same amount a full clear would write.
    ForEachRowBand(sub.rows, size_t{sub.rows} * (sub.rowPitch / 4), [&sub](UINT first, UINT end) {
        for (UINT y = first; y < end; ++y) ReleaseRow(sub, y);
    });
}

void DropTexels(Subresource& sub) { sub.heldRows.reset(); }

void ReleaseRow(Subresource& sub, UINT y) {
    if (!sub.heldRows) return;
    HeldRows::Row& row = sub.heldRows->rows[y];
    // A row with nothing held leaves the bytes alone, shared or not.
    if (row.count == 0) return;
    // Writable is needed here for a row released on its own. After ReleaseTexels has run, the
    // memory is already private.
    uint8_t* bytes = sub.Writable() + size_t{y} * sub.rowPitch;
    UINT start = 0;
    for (int i = 0; i < row.count; ++i) {
        const HeldRows::Run& run = row.runs[i];
        // Byte runs are skipped, because their texels already hold the current value.
        if (!run.inBytes) FillTexels(bytes + size_t{start} * 4, run.end - start, run.value);
        start = run.end;
    }
    // Count 0 now marks the row as held entirely in bytes, so later calls on it return early.
    row.count = 0;
}

bool ReadHeldRow(const Subresource& sub, UINT y, UINT first, UINT count, uint8_t* out) {
    if (!sub.heldRows) return false;
    const HeldRows::Row& row = sub.heldRows->rows[y];
    if (row.count == 0) return false;
    const UINT end = first + count;
    const uint8_t* bytes = sub.Data() + size_t{y} * sub.rowPitch;
    UINT start = 0;
    // Stops once a run starts past the requested end; runs that end before first give an empty
    // from-to range and are skipped.
    for (int i = 0; i < row.count && start < end; ++i) {
        const HeldRows::Run& run = row.runs[i];
        const UINT from = std::max(start, first);
        const UINT to = std::min(run.end, end);
        if (from < to) {
            // Offsets into out are relative to first. For example, when reading from texel 10, a
            // run piece starting at 12 lands 8 bytes in.
            uint8_t* at = out + size_t{from - first} * 4;
            if (run.inBytes) {
                std::memcpy(at, bytes + size_t{from} * 4, size_t{to - from} * 4);
            } else {
                FillTexels(at, to - from, run.value);
            }
        }
        start = run.end;
    }
    return true;
}

void OverwriteRow(Subresource& sub, UINT y, UINT first, UINT end) {
    if (!sub.heldRows) return;
    HeldRows::Row& row = sub.heldRows->rows[y];
    if (row.count == 0) return;
    RunBuilder built;
    UINT start = 0;
    for (int i = 0; i < row.count; ++i) {
        const HeldRows::Run& run = row.runs[i];
        const UINT from = std::max(start, first);
        const UINT to = std::min(run.end, end);
        if (from >= to) {
            built.Add(run);
        } else {
            if (start < from) built.Add(from, run.value, run.inBytes);
            // The overwritten span becomes a byte run with its value ignored, since the caller
            // will write those bytes. The pieces before and after it keep their old value or kind.
            built.Add(to, 0, true);
            // Re-adding the whole run works because a run's start is implied by the previous run's
            // end; only its end is stored.
            if (to < run.end) built.Add(run);
        }
        start = run.end;
    }
    if (built.Fits()) {
        built.Store(row);
    } else {
        // With too many runs, the held values are written out and the row falls back to bytes,
        // which the caller then overwrites.
        ReleaseRow(sub, y);
    }
}

int TestHeldDepth(Subresource& sub, UINT y, UINT left, UINT right, uint32_t incoming, D3D11_COMPARISON_FUNC func,
                  bool writes, DepthStretch* passed) {
    if (!sub.heldRows) return -1;
    HeldRows::Row& row = sub.heldRows->rows[y];
    if (row.count == 0) return -1;
    RunBuilder built;
    int stretches = 0;
    UINT start = 0;
    for (int i = 0; i < row.count; ++i) {
        const HeldRows::Run& run = row.runs[i];
        const UINT first = std::max(start, left);
        const UINT end = std::min(run.end, right);
        if (first >= end) {
            built.Add(run);
        } else if (run.inBytes) {
            ReleaseRow(sub, y);
            return -1;
        } else {
            if (start < first) built.Add(first, run.value, false);
            const bool pass = DepthPasses(func, incoming, run.value & kDepthBits);
            // On a pass with writes set, only the depth bits take incoming, so the stencil byte of
            // the held value is kept.
            built.Add(end, pass && writes ? (run.value & ~kDepthBits) | incoming : run.value, false);
            if (end < run.end) built.Add(run);
            if (pass) {
                // Adjacent passing pieces merge, and each run adds at most one stretch, so passed
                // never needs more than kMaxRuns entries.
                if (stretches > 0 && passed[stretches - 1].end == first) {
                    passed[stretches - 1].end = end;
                } else {
                    passed[stretches++] = {first, end};
                }
            }
        }
        start = run.end;
    }
    // Checked only after the loop, so passed may already be filled; the -1 tells the caller to
    // ignore it.
    if (!built.Fits()) {
        ReleaseRow(sub, y);
        return -1;
    }
    built.Store(row);
    return stretches;
}

}  // namespace vsk::d3d11
