// The table of operations ornel_benchop can time, by the names compare.py uses.
// Adding a comparison row means one entry here and one row in compare.py.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/oxlists.h"
#include "proc/oxgeom.h"
#include "proc/stdquant.h"
#include "host/bitmap.h"
#include "proc/oxcolorops.h"

namespace ornel {

inline const std::map<std::string, std::function<void(TBitmap&)>>& BenchOps() {
    static const std::map<std::string, std::function<void(TBitmap&)>> ops = {
        {"resample-lanczos-down",
         [](TBitmap& b) {
             TBitmap d(1000, 750, pf24bit);
             _Resample(b, d, rfLanczos3);
         }},
        {"resample-mitchell-down",
         [](TBitmap& b) {
             TBitmap d(1000, 750, pf24bit);
             _Resample(b, d, rfMitchell);
         }},
        {"resample-lanczos-up",
         [](TBitmap& b) {
             TBitmap d(8000, 6000, pf24bit);
             _Resample(b, d, rfLanczos3);
         }},
        {"resample-mitchell-up",
         [](TBitmap& b) {
             TBitmap d(8000, 6000, pf24bit);
             _Resample(b, d, rfMitchell);
         }},
        {"rotate30aa", [](TBitmap& b) { _RotateRGB(b, 30, true, 0); }},
        {"mediancut256", [](TBitmap& b) { _ConvertTo(b, 256, nullptr, nullptr, nullptr, oxqMedianCut); }},
        {"neuquant256", [](TBitmap& b) { _ConvertTo(b, 256, nullptr, nullptr, nullptr, oxqNeuQuant); }},
        {"ordered",
         [](TBitmap& b) {
             TProgressRec r;
             std::atomic<bool> a{false};
             r.Aborting = &a;
             _ConvertToBWOrdered(b, r);
         }},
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
