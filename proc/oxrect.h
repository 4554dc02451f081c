// Rectangle helpers shared by the processing routines (internal).
#pragma once

#include "core/oxcore.h"
#include "host/bitmap.h"

namespace ornel {

// Orders the corners and clips them to the image; false when nothing is left.
inline bool OXClipRect(const TBitmap& bmp, int& x1, int& y1, int& x2, int& y2) {
    OrdCor(x1, y1, x2, y2);
    x1 = imax(x1, 0);
    y1 = imax(y1, 0);
    x2 = imin(x2, bmp.Width());
    y2 = imin(y2, bmp.Height());
    return x1 < x2 && y1 < y2;
}

// A 24-bit image with pixels.
inline bool OXIs24(const TBitmap& bmp) { return bmp.PixelFormat() == pf24bit && !bmp.Empty(); }

}  // namespace ornel
