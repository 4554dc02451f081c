// Drop shadows.
#include "core/oxshadow.h"

#include <gtest/gtest.h>

#include "host/bitmap.h"
#include "host/color.h"

using namespace ornel;

namespace {
// Builds a 24-bit bitmap filled with clWhite, so any pixel a shadow routine touches shows up as
// something other than white.
TBitmap White(int w, int h) {
    TBitmap b(w, h, pf24bit);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}
}  // namespace

// Solid shadows are painted with the canvas brush's current colour, which is set to clGray before
// each call.
TEST(OxShadow, SolidRightAndBottom) {
    TBitmap b = White(20, 20);
    b.Canvas().Brush.Color = clGray;
    OXRightShadow(b.Canvas(), 10, 0, 13, 15, oxstSolid);  // W = 4: from (10, 4) to (13, 16)
    EXPECT_EQ(b.GetPixel(10, 4), clGray);
    EXPECT_EQ(b.GetPixel(12, 15), clGray);
    // (10, 3) is one row above the offset start and (13, 10) lies on the right bound, so both must
    // stay white.
    EXPECT_EQ(b.GetPixel(10, 3), clWhite);
    EXPECT_EQ(b.GetPixel(13, 10), clWhite);
    TBitmap c = White(20, 20);
    c.Canvas().Brush.Color = clGray;
    OXBottomShadow(c.Canvas(), 0, 10, 15, 13, oxstSolid);  // H = 4: from (4, 10) to (16, 13)
    EXPECT_EQ(c.GetPixel(4, 10), clGray);
    EXPECT_EQ(c.GetPixel(15, 12), clGray);
    EXPECT_EQ(c.GetPixel(3, 10), clWhite);
}

// Each gradient type is checked only through the colour's low byte, sampled across the shadow
// band.
TEST(OxShadow, GradientsDarkenTowardsTheObjectAndEmptyRectsDrawNothing) {
    for (TOXShadowType t : {oxstSmooth1, oxstSmooth2}) {
        SCOPED_TRACE(t);
        TBitmap b = White(30, 40);
        OXRightShadow(b.Canvas(), 10, 0, 17, 30, t);
        // In a shadow spanning columns 10 to 16, column 10 is the side next to the object and
        // column 16 is the far side.
        const int inner = b.GetPixel(10, 15) & 255, outer = b.GetPixel(16, 15) & 255;
        EXPECT_LT(inner, outer);
        EXPECT_EQ(inner, 93);  // trunc(255 · e^-1)
        TBitmap c = White(40, 30);
        OXBottomShadow(c.Canvas(), 0, 10, 30, 17, t);
        // The bottom shadow must give the same values at the matching rows, so both directions use
        // one profile.
        EXPECT_EQ(c.GetPixel(15, 10) & 255, inner);
        EXPECT_EQ(c.GetPixel(15, 16) & 255, outer);
    }
    TBitmap e = White(5, 5);
    for (TOXShadowType t : {oxstSolid, oxstSmooth1, oxstSmooth2}) {
        // Each call gets a rectangle whose right edge is left of its left edge, or whose bottom is
        // above its top.
        OXRightShadow(e.Canvas(), 3, 3, 2, 4, t);
        OXBottomShadow(e.Canvas(), 3, 3, 4, 2, t);
    }
    // Reversed rectangles draw nothing at all.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(e.GetPixel(x, y), clWhite) << x << "," << y;
}
