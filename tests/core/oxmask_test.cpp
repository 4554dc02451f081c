// Selection mask: storage, scan conversion, masked copy, inversion.
#include "core/oxmask.h"

#include <gtest/gtest.h>

#include "host/color.h"
#include "host/limits.h"
#include "support/testutil.h"

using namespace ornel;
using ornel::test::CountSet;

namespace {
const TPoint kSep{OX_POLYSEPARATOR, 0};
}  // namespace

TEST(OxMask, RowLengthsAndStorage) {
    struct {
        int w, bpp, rowLen;
    } cases[] = {{10, 1, 4}, {33, 1, 8}, {33, 8, 33}, {32, 1, 4}};
    for (auto c : cases) {
        TOXMask m;
        m.AllocateBits(c.w, 3, c.bpp);
        EXPECT_EQ(m.RowLen(), c.rowLen);
    }
    TOXMask bad;
    bad.AllocateBits(10, 10, 4);
    EXPECT_EQ(bad.Bits(), nullptr);
    EXPECT_EQ(bad.RowLen(), 0);
    // Rows are bottom-up: row 0 is the last row of storage.
    TOXMask m;
    m.AllocateBits(8, 2, 1);
    m.SetPixel(0, 0, 1);
    EXPECT_EQ(m.Bits()[4], 0x80);
    EXPECT_EQ(m.GetPixel(-1, 0), 0);
    EXPECT_EQ(m.GetPixel(8, 0), 0);
}

TEST(OxMask, SetPixelGrowsAndResizeKeepsPixels) {
    TOXMask m;
    m.AllocateBits(4, 4, 1);
    m.SetPixel(3, 2, 1);
    m.SetPixel(9, 7, 1);  // grows
    EXPECT_EQ(m.Width(), 10);
    EXPECT_EQ(m.Height(), 8);
    EXPECT_TRUE(m.IsPointInside(3, 2));
    EXPECT_TRUE(m.IsPointInside(9, 7));
    m.SetPixel(-1, 2, 1);   // ignored
    m.SetPixel(20, 20, 0);  // zero beyond: ignored
    EXPECT_EQ(m.Width(), 10);
    EXPECT_EQ(m.X1, 3);
    EXPECT_EQ(m.Y2, 7);
    m.ResizeBits(5, 3);
    EXPECT_TRUE(m.IsPointInside(3, 2));
    EXPECT_EQ(CountSet(m), 1);
    m.ResizeBits(40, 40);
    EXPECT_TRUE(m.IsPointInside(3, 2));
    EXPECT_EQ(CountSet(m), 1);
    // Pixels cut off by shrinking do not come back when the mask grows again.
    TOXMask g;
    g.AllocateBits(64, 1, 1);
    g.DrawHorizontalLine(1, 0, 0, 63);
    g.ResizeBits(24, 1);
    g.ResizeBits(41, 1);
    EXPECT_EQ(CountSet(g), 24);
}

TEST(OxMask, PolygonScanConversion) {
    TOXMask m;
    m.AllocateBits(10, 10, 1);
    m.DrawPolygon(1, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(CountSet(m), 16);
    EXPECT_TRUE(m.IsPointInside(3, 3));
    EXPECT_FALSE(m.IsPointInside(4, 3));
    EXPECT_EQ(std::vector<int>({m.X1, m.Y1, m.X2, m.Y2}), std::vector<int>({0, 0, 4, 4}));

    // Two overlapping squares: their union.
    m.DrawPolygon(1, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, kSep, {2, 2}, {6, 2}, {6, 6}, {2, 6}});
    EXPECT_EQ(CountSet(m), 16 + 16 - 4);

    // All vertices on one row: nothing.
    m.DrawPolygon(1, {{0, 3}, {5, 3}, {8, 3}});
    EXPECT_EQ(CountSet(m), 0);

    // Triangle: rows 0..3, row y spans x 0 .. round(y·... ) − 1.
    m.DrawPolygon(1, {{0, 0}, {0, 4}, {4, 4}});
    EXPECT_EQ(CountSet(m), 0 + 1 + 2 + 3);
}

TEST(OxMask, SelfIntersectingPolygonsFillEvenOdd) {
    // A bow-tie: two triangles meeting at the centre; the crossing edges swap
    // order halfway down, which only a re-sorted edge list handles.
    TOXMask m;
    m.AllocateBits(20, 20, 1);
    m.DrawPolygon(1, {{0, 0}, {16, 16}, {16, 0}, {0, 16}});
    EXPECT_TRUE(m.IsPointInside(1, 4));   // left triangle
    EXPECT_TRUE(m.IsPointInside(14, 4));  // right triangle
    EXPECT_FALSE(m.IsPointInside(8, 2));  // above the crossing, between the triangles
    EXPECT_FALSE(m.IsPointInside(8, 14));
    // Symmetric: the same count in the left and right halves.
    int left = 0, right = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) (x < 8 ? left : right) += m.IsPointInside(x, y);
    EXPECT_EQ(left, right);

    // A pentagram: the inner pentagon is covered twice and stays out.
    m.DrawPolygon(1, {{10, 0}, {16, 19}, {0, 7}, {19, 7}, {3, 19}});
    EXPECT_FALSE(m.IsPointInside(10, 10));
    EXPECT_TRUE(m.IsPointInside(10, 3));
}

TEST(OxMask, AbsurdCoordinatesAllocateNothing) {
    TOXMask m;
    m.AllocateBits(16, 16, 1);
    m.DrawPolygon(
        1,
        {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}});
    EXPECT_EQ(m.Width(), 16);  // not grown past the pixel limit
    EXPECT_EQ(CountSet(m), 256);
    EXPECT_EQ(m.X1, 0);
    EXPECT_EQ(m.X2, 15);
    // A modest overshoot still grows the mask so the polygon fits.
    m.DrawPolygon(1, {{0, 0}, {30, 0}, {30, 20}});
    EXPECT_EQ(m.Width(), 31);
    EXPECT_EQ(m.Height(), 21);
}

TEST(OxMask, MaskedCopyIsClippedAndBlends) {
    TBitmap src(8, 8, pf24bit), dst(8, 8, pf24bit);
    src.Canvas().Brush.Color = clRed;
    src.Canvas().FillRect(Rect(0, 0, 8, 8));
    TOXMask m;
    m.AllocateBits(8, 8, 1);
    m.CopyBitmap(dst, src, false);  // empty box: nothing
    EXPECT_EQ(dst.GetPixel(0, 0), clBlack);
    // Select-all polygon reaches row Height and column Width.
    m.DrawPolygon(1, {{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    EXPECT_EQ(m.X2, 8);  // the box holds the vertex; the mask grew to fit it
    EXPECT_EQ(m.Width(), 9);
    m.CopyBitmap(dst, src, false);
    EXPECT_EQ(dst.GetPixel(7, 7), clRed);

    // Shifted into a bitmap of the box's size.
    m.DrawPolygon(1, {{2, 3}, {5, 3}, {5, 6}, {2, 6}});
    TBitmap box(m.X2 - m.X1 + 1, m.Y2 - m.Y1 + 1, pf24bit);
    m.CopyBitmap(box, src, true);
    EXPECT_EQ(box.GetPixel(0, 0), clRed);
    EXPECT_EQ(box.GetPixel(3, 3), clBlack);  // right/bottom boundary not selected

    // A destination smaller than the box: clipped, no write outside it.
    TBitmap tiny(1, 1, pf24bit);
    m.CopyBitmap(tiny, src, true);
    EXPECT_EQ(tiny.GetPixel(0, 0), clRed);

    // 8-bit weights blend: weight 128 is half way (255 · 128/256, truncated).
    TOXMask w;
    w.AllocateBits(8, 8, 8);
    w.SetPixel(1, 1, 128);
    TBitmap d2(8, 8, pf24bit);
    w.CopyBitmap(d2, src, false);
    EXPECT_EQ(d2.GetPixel(1, 1), 0x00007F);
    // Mixed formats: nothing.
    TBitmap one(8, 8, pf1bit);
    m.CopyBitmap(one, src, false);
}

TEST(OxMask, InvertCanvasInvertsExactlyTheSelectedPixels) {
    TOXMask m;
    m.AllocateBits(4, 4, 1);
    m.DrawPolygon(1, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    TBitmap b(8, 8, pf24bit);
    m.InvertCanvas(b.Canvas(), 0, 0, 8, 8, 0, 0, 4, 4);  // zoom 2
    int inverted = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) inverted += b.GetPixel(x, y) == clWhite;
    EXPECT_EQ(inverted, 16);
    EXPECT_EQ(b.GetPixel(2, 2), clWhite);
    EXPECT_EQ(b.GetPixel(6, 6), clBlack);
}
