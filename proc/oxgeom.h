// Geometry: mirroring, quarter turns, rotation by any angle (three shears,
// optionally antialiased), canvas resizing, filtered rescaling with seven
// kernels, and the box-filtered 1-bit reductions the views draw with.
#pragma once

#include <cstdint>
#include <memory>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TFlipDir { fdHorizontal, fdVertical };
enum TResampleFilter { rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell };

// The kernel of a filter at distance x, and its support radius (0 for rfNone).
double OXFilterKernel(TResampleFilter filter, double x);
double OXFilterSupport(TResampleFilter filter);

// Mirrors a 24- or 1-bit image in place.
void _Flip(TBitmap& bitmap, TFlipDir dir);
// Quarter turns of a 24-bit image: counter-clockwise (_Rot90) and clockwise (_Rot90o).
void _Rot90(const TBitmap& source, TBitmap& dest);
void _Rot90o(const TBitmap& source, TBitmap& dest);
// Rotates a 24-bit image by `angle` degrees (positive: counter-clockwise),
// filling the uncovered corners with `background`.
void _RotateRGB(TBitmap& bitmap, int angle, bool antialias, TColor background, const TOXProgressEvent& onProgress = {},
                TObject* sender = nullptr);
// Rotates a 1-bit image by point sampling.
void _rotate1bit(TBitmap& bitmap, bool fillWhite, TProgressRec& progress, double angle);
// Changes the canvas size; the content stays at the top-left, new area takes `background`.
void _ImageResize(TBitmap& bitmap, int newWidth, int newHeight, TColor background);
// Filtered rescaling of a 24-bit source into `dest` (already sized; made 24-bit).
void _Resample(const TBitmap& source, TBitmap& dest, TResampleFilter filter, const TOXProgressEvent& onProgress = {},
               TObject* sender = nullptr);
// As _Resample, but reduced axes are stretched without filtering and each
// output takes at most 13 source samples.
void _QuickResample(const TBitmap& source, TBitmap& dest, TResampleFilter filter,
                    const TOXProgressEvent& onProgress = {}, TObject* sender = nullptr);
// The size Resample gives for (newWidth, newHeight): a negative side keeps the
// aspect ratio; false when nothing is to be done.
bool OXResampleSize(int width, int height, int& newWidth, int& newHeight);

// Box-filtered reduction of the 1-bit rectangle x1..x2, y1..y2 (inclusive)
// into `dest` (already sized; made 24-bit grey).
void _SubResample1bitFiltered(const TBitmap& source, int x1, int y1, int x2, int y2, TBitmap& dest);
// The same on raw 1-bit rows (row y at y × row length); a new block of
// destHeight rows of 24-bit grey pixels, or null when a destination side is 0.
std::unique_ptr<std::uint8_t[]> _SubResample1bitFilteredDIB(const std::uint8_t* bits, int width, int height, int x1,
                                                            int y1, int x2, int y2, int destWidth, int destHeight);

}  // namespace ornel
ORNEL_PUBLIC_END
