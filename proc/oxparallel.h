// Splitting row loops across the cores. Each band of rows runs on one
// thread; the bands together cover the rows exactly once, so a routine
// whose rows are independent gives the same result as on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace ornel {

// Number of bands worth using for `rows` rows of `work` units in all
// (1 below about 64K units, where starting threads costs more than it saves).
inline int OXBandsFor(int rows, std::int64_t work) {
    if (rows < 2 || work < (std::int64_t(1) << 16)) return 1;
    const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    return std::min(cores, rows);
}

// Runs fn(band, firstRow, endRow) for each band; band 0 on the calling
// thread. A band whose thread cannot be started runs on the caller too.
inline void OXParallelRows(int rows, std::int64_t work, const std::function<void(int, int, int)>& fn) {
    const int bands = OXBandsFor(rows, work);
    auto range = [&](int b, int& y0, int& y1) {
        y0 = int(std::int64_t(rows) * b / bands);
        y1 = int(std::int64_t(rows) * (b + 1) / bands);
    };
    std::vector<std::thread> threads;
    std::vector<int> inlineBands;
    for (int b = 1; b < bands; ++b) {
        int y0, y1;
        range(b, y0, y1);
        try {
            threads.emplace_back(fn, b, y0, y1);
        } catch (const std::system_error&) {
            inlineBands.push_back(b);
        }
    }
    int y0, y1;
    range(0, y0, y1);
    fn(0, y0, y1);
    for (int b : inlineBands) {
        range(b, y0, y1);
        fn(b, y0, y1);
    }
    for (auto& t : threads) t.join();
}

}  // namespace ornel
