// Splitting row loops across the cores. Each band of rows runs on one
// thread; the bands together cover the rows exactly once, so a routine
// whose rows are independent gives the same result as on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace ornel {

// Below this many units of work the cost of starting threads outweighs the gain.
constexpr std::int64_t OXMinParallelWork = std::int64_t(1) << 16;

// Number of bands worth using for `rows` rows of `work` units in all
// (1 below about 64K units, where starting threads costs more than it saves).
inline int OXBandsFor(int rows, std::int64_t work) {
    if (rows < 2 || work < OXMinParallelWork) return 1;
    const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    return std::min(cores, rows);
}

// First row of band `band` of `bands` over `rows` rows starting at y1.
inline int OXBandStart(int y1, int rows, int bands, int band) {
    return y1 + int(std::int64_t(rows) * band / bands);
}

// Starts work(b) on a thread of its own for each band b = 1 .. bands − 1 and
// returns the threads (joined when destroyed). A band whose thread cannot be
// started is added to inlineBands for the caller to run itself.
template <class Work>
std::vector<std::jthread> OXStartBands(int bands, Work& work, std::vector<int>& inlineBands) {
    std::vector<std::jthread> workers;
    workers.reserve(std::size_t(bands));
    for (int b = 1; b < bands; ++b) {
        try {
            workers.emplace_back([&work, b] { work(b); });
        } catch (const std::system_error&) {
            inlineBands.push_back(b);
        }
    }
    return workers;
}

// Runs fn(band, yBegin, yEnd) over `bands` bands of rows y1..y2−1, band 0 on
// the calling thread, and returns when all are done.
template <class Fn>
void OXRunBands(int y1, int y2, int bands, Fn&& fn) {
    const int rows = y2 - y1;
    auto work = [&](int b) { fn(b, OXBandStart(y1, rows, bands, b), OXBandStart(y1, rows, bands, b + 1)); };
    std::vector<int> inlineBands;
    auto workers = OXStartBands(bands, work, inlineBands);
    work(0);
    for (int b : inlineBands) work(b);
}

// Runs fn(band, firstRow, endRow) over rows 0..rows−1 in as many bands as
// the work is worth.
inline void OXParallelRows(int rows, std::int64_t work, const std::function<void(int, int, int)>& fn) {
    OXRunBands(0, rows, OXBandsFor(rows, work), fn);
}

}  // namespace ornel
