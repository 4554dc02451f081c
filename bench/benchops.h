// The table of operations ornel_benchop can time, by the names compare.py uses.
// Adding a comparison row means one entry here and one row in compare.py.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/oxlists.h"
#include "host/bitmap.h"

namespace ornel {

inline const std::map<std::string, std::function<void(TBitmap&)>>& BenchOps() {
    static const std::map<std::string, std::function<void(TBitmap&)>> ops = {
        {"countcolors",
         [](TBitmap& b) {
             THash1 h(13);
             for (int y = 0; y < b.Height(); ++y) {
                 const std::uint8_t* p = b.ScanLine(y);
                 for (int x = 0; x < b.Width(); ++x, p += 3)
                     h.Insert(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
             }
             volatile int n = h.count();
             (void)n;
         }},
        {"to8bit", [](TBitmap& b) { b.SetPixelFormat(pf8bit); }},
    };
    return ops;
}

}  // namespace ornel
