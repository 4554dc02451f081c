// The table of operations ornel_benchop can time, by the names compare.py uses.
// Adding a comparison row means one entry here and one row in compare.py.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "core/oxlists.h"
#include "proc/oxgeom.h"
#include "proc/stdquant.h"
#include "host/bitmap.h"
#include "proc/oxcolorops.h"
#include "proc/oxfft.h"
#include "proc/oxfilters.h"

namespace ornel {

// The top-left side × side square of a 24-bit image.
inline TBitmap TopLeftSquare(const TBitmap& b, int side) {
    // Copies side × 3 bytes from each of the first side rows. The source must be 24-bit and at
    // least side × side; for 1024 that means an input of at least 1024 × 1024.
    TBitmap sq;
    sq.Allocate(side, side, pf24bit);
    for (int y = 0; y < side; ++y) std::memcpy(sq.ScanLine(y), b.ScanLine(y), std::size_t(side) * 3);
    return sq;
}

// A function-local static, built on the first call and shared afterwards. Each entry takes the
// working bitmap that main copies fresh for every repetition.
inline const std::map<std::string, std::function<void(TBitmap&)>>& BenchOps() {
    static const std::map<std::string, std::function<void(TBitmap&)>> ops = {
        {"resample-lanczos-down",
         [](TBitmap& b) {
             // The destination is allocated inside the lambda, so its allocation is timed along
             // with the resampling.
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
             // Uses the same fixed destination size whatever the input, so an input smaller than
             // 8000 × 6000 is enlarged.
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
             // The flag stays false throughout, so the conversion is never asked to stop. r points
             // at it only for the duration of the call.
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
             // Passes the three means that the previous call wrote into r, g and bl.
             _ContrastRGB(b, 10, r, g, bl, 0, 0, b.Width(), b.Height());
         }},
        {"hsvvar", [](TBitmap& b) { _HSVvar(b, 10, 10, 5, 0, 0, b.Width(), b.Height()); }},
        {"grey", [](TBitmap& b) { _ConvertToGray(b, 0, 0, b.Width(), b.Height()); }},
        {"autoequalize", [](TBitmap& b) { _HistAutoEqualize(b, 0, 0, b.Width(), b.Height()); }},
        {"histequalize",
         [](TBitmap& b) {
             // The call passes the levels 20 and 235 on all three channels, written with
             // CreateRGB.
             _HistEqualize(b, CreateRGB(20, 20, 20), CreateRGB(235, 235, 235), 0, 0, b.Width(), b.Height());
         }},
        {"histogram",
         [](TBitmap& b) {
             THistogram h;
             _GetHistogram(b, h, 0, 0, b.Width(), b.Height());
             // A volatile read of one bin keeps the histogram's result in use.
             volatile std::uint32_t n = h[128].Grey;
             (void)n;
         }},
        {"conv-sharpen",
         [](TBitmap& b) {
             TProgressRec r;
             // Uses a library preset filter, so the timing follows the preset's own kernel.
             _ApplyFilter(b, OXFiltPres[fpHighPass1], 0, 0, b.Width(), b.Height(), r);
         }},
        {"conv-user",
         [](TBitmap& b) {
             TProgressRec r;
             // The 3 × 3 kernel's weights add up to 16, which is the second value given.
             _ApplyFilter(b, TGraphFilter{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}, 0, 0, b.Width(), b.Height(), r);
         }},
        {"max1", [](TBitmap& b) { _MorphFilter(b, 1, 0, 0, 0, b.Width(), b.Height()); }},
        {"max5", [](TBitmap& b) { _MorphFilter(b, 5, 0, 0, 0, b.Width(), b.Height()); }},
        {"min1", [](TBitmap& b) { _MorphFilter(b, 1, 1, 0, 0, b.Width(), b.Height()); }},
        {"min5", [](TBitmap& b) { _MorphFilter(b, 5, 1, 0, 0, b.Width(), b.Height()); }},
        {"max20", [](TBitmap& b) { _MorphFilter(b, 20, 0, 0, 0, b.Width(), b.Height()); }},
        {"bump",
         [](TBitmap& b) {
             TProgressRec r;
             // All positions and sizes are derived from the image, so the work follows the input's
             // size.
             _BumpMapping(b, 0, 0, b.Width(), b.Height(), b.Width() / 3, b.Height() / 3, b.Width(), b.Height(), 40,
                          CreateRGB(255, 240, 220), r);
         }},
        {"lens",
         [](TBitmap& b) {
             TProgressRec r;
             // Centred on the image and sized from half its width and height, so the work scales
             // with the input.
             _lens(b, b.Width() / 2, b.Height() / 2, b.Width() / 2, b.Height() / 2, 2.5, r);
         }},
        {"wave",
         [](TBitmap& b) {
             TProgressRec r;
             _wave(b, 8, 40, 0, false, r);
         }},
        // Forward and inverse transform of the top-left 1024 × 1024 RGB square.
        {"fft1024",
         [](TBitmap& b) {
             // The square is cut inside the lambda, so copying it is part of the timed work.
             TBitmap sq = TopLeftSquare(b, 1024);
             TOXFtImage ft;
             ft.BuildFT(sq, oxitRGB);
             ft.BuildBitmap(sq);
         }},
        // Forward transform only, of the top-left 1024 × 1024 square in grey.
        {"fft1024fwd",
         [](TBitmap& b) {
             TOXFtImage ft;
             // The temporary square is passed straight to BuildFT, and no inverse transform
             // follows.
             ft.BuildFT(TopLeftSquare(b, 1024), oxitGrayscale);
         }},
        {"numcolors",
         [](TBitmap& b) {
             // A volatile store keeps the count in use.
             volatile int n = _GetImageNumColors(b, 0, 0, b.Width(), b.Height());
             (void)n;
         }},
    };
    return ops;
}

}  // namespace ornel
