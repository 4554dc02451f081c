// The image view's picture, painted without a widget: the background in one
// of eleven styles around the image rectangle, the visible part of the
// bitmap stretched (nearest pixel) or resampled with a filter, the selected
// pixels inverted through the mask, and the pixel grid. (The filtered
// image comes from the caller, which resamples the source rectangle.) The target is a
// client-sized bitmap of 24 or 32 bits per pixel; the Qt view paints its
// back buffer (32 bits, top-down, wrapped by a QImage without a copy) here,
// and the tests and benchmarks call it directly.
#pragma once

#include "oxmask.h"
#include "oxviewgeom.h"
#include "../host/bitmap.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXBackgroundStyle {
    oxbsSolid,
    oxbsHorizontal,
    oxbsVertical,
    oxbsFDiagonal,
    oxbsBDiagonal,
    oxbsCross,
    oxbsDiagCross,
    oxbsChessboard,
    oxbsDiagonals,
    oxbsCropped,
    oxbsCropShadow
};

struct TOXViewPaint {
    TOXBackgroundStyle Style = oxbsSolid;
    TColor Background = 0;  // any colour; system colours are resolved
    // When set: the source rectangle already resampled to ShownWidth ×
    // ShownHeight (the delayed zoom filter); its top-left DrawnWidth ×
    // DrawnHeight pixels are drawn unscaled in place of the stretch.
    const TBitmap* Filtered = nullptr;
    // Selected pixels are shown inverted when set (1-bit masks).
    const TOXMask* InvertMask = nullptr;
    bool Grid = false;
    // The picture's transparency, when it has some: an 8-bit plane of the
    // bitmap's size (one byte a pixel, 0 transparent, 255 opaque) and the
    // colour the transparent parts were composited over when the file was
    // read. Where the picture is partly transparent a grey checkerboard of
    // 8-pixel squares shows through instead of that colour.
    const TBitmap* Alpha = nullptr;
    TColor AlphaBase = 0;
};

// Paints the whole client picture into `target` (24 or 32 bits, client
// size) from `bitmap` with the geometry `g` (Recompute and ComputeSource
// already run). Draws nothing but the background for an empty bitmap.
void OXPaintView(TBitmap& target, const TBitmap& bitmap, const TOXViewGeometry& g, const TOXViewPaint& p);

// The background alone, everywhere outside `image` (half open, client coordinates).
void OXPaintViewBackground(TBitmap& target, TOXBackgroundStyle style, TColor background, const TRect& image);

// Nearest-pixel stretch of the source rectangle `s` of `src` onto the
// destination rectangle `d` of `dst` (both half open), clipped to `dst`.
// Destination pixel x takes source column s.Left + (x − d.Left) × s.Width / d.Width,
// the same sampling as the software canvas's StretchDraw. `dst` is 24 or 32
// bits; `src` any format (24 and 1 bits fast).
void OXStretchNearest(const TBitmap& src, const TRect& s, TBitmap& dst, const TRect& d);

}  // namespace ornel
ORNEL_PUBLIC_END
