// Splitting row loops across the cores. Each band of rows runs on one
// thread; the bands together cover the rows exactly once, so a routine
// whose rows are independent gives the same result as on one thread.
//
// The bands run on a small pool of worker threads kept for the life of the
// process (started on first use, joined at exit); band 0 always runs on the
// calling thread, which also takes any band no worker has picked up yet, so
// a call finishes even when every worker is busy with another caller's
// bands. A call made from inside a band runs all its bands inline.
#pragma once

#include <cstdint>
#include <functional>

namespace ornel {

// Below this many units of work handing bands to other threads costs more than it gains.
constexpr std::int64_t OXMinParallelWork = std::int64_t(1) << 16;

// Number of bands worth using for `rows` rows of `work` units in all: 1
// below about 64K units, else one per core (at most 16), never more than the
// rows. With a forced band count (OXSetMaxBands) that count, capped by the rows.
int OXBandsFor(int rows, std::int64_t work);

// Forces the band count OXBandsFor gives (whatever the amount of work), so a
// test can compare the one-band result with several, uneven, bands; 0
// restores the automatic choice. Process-wide.
void OXSetMaxBands(int bands);
int OXMaxBands();

// First row of band `band` of `bands` over `rows` rows starting at y1.
inline int OXBandStart(int y1, int rows, int bands, int band) { return y1 + int(std::int64_t(rows) * band / bands); }

// Runs work(b) for b = 0 .. bands − 1, band 0 on the calling thread, the
// others on the pool (or on the calling thread when no worker is free), and
// returns when all are done. An exception thrown by a band is rethrown here
// once every band has finished.
void OXRunBandsOnPool(int bands, const std::function<void(int)>& work);

// Runs fn(band, yBegin, yEnd) over `bands` bands of rows y1..y2−1, band 0 on
// the calling thread, and returns when all are done.
template <class Fn>
void OXRunBands(int y1, int y2, int bands, Fn&& fn) {
    const int rows = y2 - y1;
    if (bands < 1) bands = 1;
    OXRunBandsOnPool(bands,
                     [&](int b) { fn(b, OXBandStart(y1, rows, bands, b), OXBandStart(y1, rows, bands, b + 1)); });
}

// Runs fn(band, firstRow, endRow) over rows 0..rows−1 in as many bands as
// the work is worth.
inline void OXParallelRows(int rows, std::int64_t work, const std::function<void(int, int, int)>& fn) {
    OXRunBands(0, rows, OXBandsFor(rows, work), fn);
}

}  // namespace ornel
