// TBitmap geometry, row addressing, conversions; the software canvas.
#include "host/bitmap.h"

#include <gtest/gtest.h>

#include "host/canvas.h"
#include "host/color.h"
#include "host/exceptions.h"
#include "host/limits.h"

using namespace ornel;

TEST(Bitmap, RowsAreBottomUpWithConstantStride) {
    TBitmap b(5, 3, pf24bit);
    // 5 pixels × 3 bytes = 15 bytes, padded to 16 so that each row is a multiple of 4 bytes.
    EXPECT_EQ(b.RowLen(), 16);
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), b.Stride());
    // Bottom-up rows: row 1 lies 16 bytes below row 0, and Bits() points at row 2, the lowest in
    // memory.
    EXPECT_LT(b.Stride(), 0);
    EXPECT_EQ(b.Bits(), b.ScanLine(2));
    // One-row image: the stride is still known without a second row.
    TBitmap one(7, 1, pf1bit);
    // 7 one-bit pixels fit in one byte, and the row is padded to 4 bytes.
    EXPECT_EQ(one.Stride(), -4);
    EXPECT_THROW(one.ScanLine(1), EInvalidGraphic);
    EXPECT_THROW(one.ScanLine(-1), EInvalidGraphic);
    // Top-down rows make the stride positive and put row 0 first in memory.
    b.SetBottomUp(false);
    EXPECT_EQ(b.Stride(), 16);
    EXPECT_EQ(b.Bits(), b.ScanLine(0));
}

TEST(Bitmap, PixelsSurviveResizeAndRowOrderChange) {
    TBitmap b(4, 4, pf24bit);
    b.SetPixel(1, 2, 0x112233);
    b.SetPixel(3, 3, 0x445566);
    b.SetBottomUp(false);
    EXPECT_EQ(b.GetPixel(1, 2), 0x112233);
    // Resizing keeps the pixels the old and new sizes share; area that was not there before reads
    // as 0.
    b.SetSize(2, 3);
    EXPECT_EQ(b.GetPixel(1, 2), 0x112233);
    b.SetSize(6, 6);
    EXPECT_EQ(b.GetPixel(1, 2), 0x112233);
    EXPECT_EQ(b.GetPixel(5, 5), 0);
    // Reads outside the bitmap return 0, and writes outside it are dropped without an error.
    EXPECT_EQ(b.GetPixel(-1, 0), 0);  // outside: ignored
    b.SetPixel(100, 100, 1);
}

TEST(Bitmap, FormatConversions) {
    TBitmap b(9, 2, pf24bit);
    b.SetPixel(0, 0, clWhite);
    b.SetPixel(8, 1, 0x808080);
    b.SetPixel(3, 0, clRed);
    TBitmap one(b);
    one.SetPixelFormat(pf1bit);
    // White maps to bit 1 in the top bit of the byte, and red maps to black.
    EXPECT_EQ(one.ScanLine(0)[0], 0x80);  // white is 1, MSB first
    EXPECT_EQ(one.GetPixel(0, 0), clWhite);
    EXPECT_EQ(one.GetPixel(3, 0), clBlack);
    one.SetPixelFormat(pf24bit);
    EXPECT_EQ(one.GetPixel(0, 0), clWhite);

    const struct {
        TPixelFormat pf;
        TColor red;
    } cases[] = {{pf4bit, clRed},
                 {pf8bit, 0x555555 /* the grey palette entry nearest red: (255−g)² + 2g² is least at g = 85 */},
                 {pf15bit, clRed},
                 {pf16bit, clRed},
                 {pf32bit, clRed}};
    // Each format goes there and back to 24-bit; white always survives, and every format but 8-bit
    // keeps pure red.
    for (auto c : cases) {
        SCOPED_TRACE(c.pf);
        TBitmap t(b);
        t.SetPixelFormat(c.pf);
        t.SetPixelFormat(pf24bit);
        EXPECT_EQ(t.GetPixel(0, 0), clWhite);
        EXPECT_EQ(t.GetPixel(3, 0), c.red);
    }
}

TEST(Bitmap, PixelLimitIsCheckedBeforeAllocation) {
    const auto old = OXGetMaxPixels();
    OXSetMaxPixels(1000);
    TBitmap b;
    // With a limit of 1000 pixels, 100 × 11 = 1100 is refused, while 100 × 10 = 1000 is accepted.
    EXPECT_THROW(b.Allocate(100, 11, pf24bit), EOutOfMemory);
    EXPECT_NO_THROW(b.Allocate(100, 10, pf24bit));
    // A failed resize or reallocation leaves the bitmap whole and unchanged.
    b.SetPixel(3, 3, 0x123456);
    EXPECT_THROW(b.SetSize(200, 200), EOutOfMemory);
    EXPECT_THROW(b.Allocate(2000, 2000, pf1bit), EOutOfMemory);
    EXPECT_EQ(b.Width(), 100);
    EXPECT_EQ(b.GetPixel(3, 3), 0x123456);
    EXPECT_TRUE(b.BottomUp());
    OXSetMaxPixels(old);
    EXPECT_EQ(OXCheckedImageSize(0, 5, 24), -1);
    EXPECT_EQ(OXCheckedImageSize(5, -1, 24), -1);
    // A row of 3 pixels × 3 bytes = 9 bytes pads to 12, and 2 rows make 24; zero or negative sizes
    // and overflowing sizes give -1.
    EXPECT_EQ(OXCheckedImageSize(3, 2, 24), 24);
    EXPECT_EQ(OXCheckedRowLen(std::int64_t(1) << 40, 24), -1);
    EXPECT_EQ(OXCheckedImageSize(1 << 20, 1 << 20, 24), -1);
}

TEST(BitmapCanvas, FillsLinesAndEvenOddPolygons) {
    TBitmap b(10, 10, pf24bit);
    TCanvas& c = b.Canvas();
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(b.GetPixel(9, 9), clWhite);
    c.Pen.Color = clBlack;
    c.MoveTo(0, 0);
    c.LineTo(4, 0);  // end point excluded
    EXPECT_EQ(b.GetPixel(3, 0), clBlack);
    EXPECT_EQ(b.GetPixel(4, 0), clWhite);

    // A pentagram: the centre is inside twice, so even-odd leaves it empty.
    c.Brush.Color = clBlue;
    c.Pen.Style = psClear;
    b.Canvas().FillRect(Rect(0, 0, 0, 0));
    TBitmap s(41, 41, pf24bit);
    s.Canvas().Pen.Style = psClear;
    s.Canvas().Brush.Color = clRed;
    // The star's points cover (20, 5), while the centre is covered twice and stays at the zero a
    // new bitmap holds.
    s.Canvas().Polygon({{20, 0}, {32, 40}, {0, 14}, {40, 14}, {8, 40}});
    EXPECT_EQ(s.GetPixel(20, 22), clBlack);  // centre untouched
    EXPECT_EQ(s.GetPixel(20, 5), clRed);     // a point
    EXPECT_EQ(s.GetPixel(0, 40), clBlack);

    // Xor pen mode inverts twice back to the original.
    TBitmap x(4, 1, pf24bit);
    // pmNot inverts each pixel it draws, so the first line turns black to white and the second
    // turns it back.
    x.Canvas().Pen.Mode = pmNot;
    x.Canvas().Line(0, 0, 4, 0);
    EXPECT_EQ(x.GetPixel(2, 0), clWhite);
    x.Canvas().Line(0, 0, 4, 0);
    EXPECT_EQ(x.GetPixel(2, 0), clBlack);
}

TEST(BitmapCanvas, StretchDrawAndClip) {
    TBitmap src(2, 1, pf24bit);
    src.SetPixel(0, 0, clRed);
    src.SetPixel(1, 0, clBlue);
    TBitmap dst(4, 2, pf24bit);
    auto& c = static_cast<TBitmapCanvas&>(dst.Canvas());
    c.SetClipRect(Rect(0, 0, 3, 2));
    // Each source pixel becomes a 2 × 2 block, but the clip rectangle stops before column 3.
    c.StretchDraw(Rect(0, 0, 4, 2), src);
    EXPECT_EQ(dst.GetPixel(1, 1), clRed);
    EXPECT_EQ(dst.GetPixel(2, 0), clBlue);
    EXPECT_EQ(dst.GetPixel(3, 0), clBlack);  // clipped
    c.ResetClip();
    // A reversed x range mirrors the source, so blue lands on the left.
    c.StretchDraw(Rect(4, 0, 0, 2), src);  // mirrored
    EXPECT_EQ(dst.GetPixel(0, 0), clBlue);
    EXPECT_EQ(dst.GetPixel(3, 0), clRed);
}
