// Spreading one job over rows between threads, as a graphics processor spreads a draw or a clear
// over its units.
#pragma once

#include <d3d11.h>

#include <cstddef>
#include <functional>

namespace vsk::d3d11 {

// Runs work(first, end) on bands of consecutive rows that together make [0, rows), and returns
// once every band is done. pixels is the size of the job: small jobs run on the calling thread
// alone, large ones on it and up to three helper threads, which start at the first large job and
// stay until the library unloads or the process exits. Bands never share a row, so work may
// write its rows without further locking.
void ForEachRowBand(UINT rows, size_t pixels, const std::function<void(UINT first, UINT end)>& work);

}  // namespace vsk::d3d11
