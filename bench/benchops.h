// The table of operations ornel_benchop can time, by the names compare.py uses.
// Adding a comparison row means one entry here and one row in compare.py.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/oxlists.h"
#include "host/bitmap.h"
#include "proc/oxcolorops.h"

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
        {"negative", [](TBitmap& b) { _Negative(b, 0, 0, b.Width(), b.Height()); }},
        // The whole contrast operation: the image's means, then the tables.
        {"contrast",
         [](TBitmap& b) {
             int r, g, bl;
             _GetMediaContrastRGB(b, r, g, bl);
             _ContrastRGB(b, 10, r, g, bl, 0, 0, b.Width(), b.Height());
         }},
        {"hsvvar", [](TBitmap& b) { _HSVvar(b, 10, 10, 5, 0, 0, b.Width(), b.Height()); }},
        {"grey", [](TBitmap& b) { _ConvertToGray(b, 0, 0, b.Width(), b.Height()); }},
        {"autoequalize", [](TBitmap& b) { _HistAutoEqualize(b, 0, 0, b.Width(), b.Height()); }},
        {"histequalize",
         [](TBitmap& b) {
             _HistEqualize(b, CreateRGB(20, 20, 20), CreateRGB(235, 235, 235), 0, 0, b.Width(), b.Height());
         }},
        {"histogram",
         [](TBitmap& b) {
             THistogram h;
             _GetHistogram(b, h, 0, 0, b.Width(), b.Height());
             volatile std::uint32_t n = h[128].Grey;
             (void)n;
         }},
        {"numcolors",
         [](TBitmap& b) {
             volatile int n = _GetImageNumColors(b, 0, 0, b.Width(), b.Height());
             (void)n;
         }},
    };
    return ops;
}

}  // namespace ornel
