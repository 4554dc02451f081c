// Geometry: kernels, contributor weights, flips, quarter turns, three-shear
// rotation, resizing and resampling, 1-bit reductions.
#include "proc/oxgeom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/canvas.h"
#include "host/color.h"
#include "proc/ornelproc.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

TEST(OxGeom, KernelsAndSupports) {
    struct { TResampleFilter f; double x, k, support; } cases[] = {
        {rfTriangle, 0.25, 0.75, 1}, {rfHermite, 0.5, 0.5, 1},      {rfBell, 0.25, 0.6875, 1.5},
        {rfBell, 1.0, 0.125, 1.5},   {rfBSpline, 0, 2.0 / 3, 2},    {rfBSpline, 1.5, 0.125 / 6, 2},
        {rfLanczos3, 0, 1, 3},       {rfLanczos3, 1, 0, 3},         {rfMitchell, 0, 16.0 / 18, 2},
        {rfMitchell, 1, 1.0 / 18, 2}, {rfMitchell, 2, 0, 2},        {rfTriangle, -0.25, 0.75, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " at " << c.x);
        EXPECT_NEAR(OXFilterKernel(c.f, c.x), c.k, 1e-12);
        EXPECT_EQ(OXFilterSupport(c.f), c.support);
    }
    EXPECT_NEAR(OXFilterKernel(rfLanczos3, 0.5), std::sin(M_PI / 2) / (M_PI / 2) * std::sin(M_PI / 6) / (M_PI / 6), 1e-12);
}

TEST(OxGeom, FlipsKeepEveryPixel) {
    const TBitmap src = TestImage(13, 5);
    TBitmap h(src), v(src);
    _Flip(h, fdHorizontal);
    _Flip(v, fdVertical);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(h.GetPixel(x, y), src.GetPixel(12 - x, y));
            ASSERT_EQ(v.GetPixel(x, y), src.GetPixel(x, 4 - y));
        }
    TBitmap one(11, 2, pf1bit);
    one.SetPixel(0, 1, clWhite);
    _Flip(one, fdHorizontal);
    EXPECT_EQ(one.GetPixel(10, 1), clWhite);
    EXPECT_EQ(one.GetPixel(0, 1), clBlack);
}

TEST(OxGeom, QuarterTurnsAndRotation) {
    const TBitmap src = TestImage(6, 4);
    TBitmap r;
    _Rot90(src, r);
    EXPECT_EQ(r.Width(), 4);
    EXPECT_EQ(r.GetPixel(0, 0), src.GetPixel(5, 0));  // top-left is the old top-right
    _Rot90o(src, r);
    EXPECT_EQ(r.GetPixel(0, 0), src.GetPixel(0, 3));  // top-left is the old bottom-left
    for (int angle : {90, -90, 360, 0, -270}) {
        SCOPED_TRACE(angle);
        TBitmap b(src);
        _RotateRGB(b, angle, true, clBlack);
        TBitmap expect(src);
        if (angle == 90 || angle == -270) _Rot90(src, expect);
        if (angle == -90) _Rot90o(src, expect);
        EXPECT_EQ(CompareImages(b, expect), "");
    }
}

TEST(OxGeom, ThreeShearGeometry) {
    TBitmap b(100, 50, pf24bit);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, 100, 50));
    _RotateRGB(b, 30, false, clBlue);
    const double t = std::tan(15 * M_PI / 180), s = std::sin(30 * M_PI / 180);
    const int W1 = int(std::nearbyint(50 * t + 101)), L = int(std::nearbyint((W1 - 100) * s));
    const int M = int(std::nearbyint(W1 * s + 51)), N = int(std::nearbyint((M - 50 - L) * t));
    const int H2 = M - 2 * L, W3 = int(std::nearbyint(H2 * t + W1 + 1 - 2 * N));
    EXPECT_EQ(b.Width(), W3);
    EXPECT_EQ(b.Height(), H2);
    EXPECT_EQ(b.GetPixel(0, 0), clBlue);                       // corners are background
    EXPECT_EQ(b.GetPixel(W3 / 2, H2 / 2), clWhite);             // the centre is image
    // Antialiasing by a whole-pixel shift keeps odd values exactly (one rounding per pass).
    TBitmap odd(7, 7, pf24bit);
    odd.Canvas().Brush.Color = RGB2TColor(37, 201, 99);
    odd.Canvas().FillRect(Rect(0, 0, 7, 7));
    _RotateRGB(odd, 1, true, RGB2TColor(37, 201, 99));
    for (int y = 0; y < odd.Height(); ++y)
        for (int x = 0; x < odd.Width(); ++x) ASSERT_EQ(odd.GetPixel(x, y), RGB2TColor(37, 201, 99));
}

TEST(OxGeom, Rotate1BitAndResize) {
    TBitmap one(10, 4, pf1bit);
    one.SetPixel(0, 0, clWhite);
    TProgressRec rec;
    std::atomic<bool> a{false};
    rec.Aborting = &a;
    _rotate1bit(one, false, rec, 90);
    EXPECT_EQ(one.Width(), 4);
    EXPECT_EQ(one.Height(), 10);
    TBitmap b = TestImage(5, 5);
    const TColor c = b.GetPixel(4, 4);
    _ImageResize(b, 8, 3, clRed);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.GetPixel(7, 0), clRed);
    EXPECT_NE(b.GetPixel(4, 2), clRed);
    _ImageResize(b, 0, 10, clRed);  // nothing
    EXPECT_EQ(b.Width(), 8);
    (void)c;
}

TEST(OxGeom, ResampleMirrorsClampsAndStaysInRange) {
    // 2 x 1 enlarged with Lanczos3: the kernel reaches past both edges.
    TBitmap tiny(2, 1, pf24bit);
    tiny.SetPixel(0, 0, clBlack);
    tiny.SetPixel(1, 0, clWhite);
    TBitmap big(9, 3, pf24bit);
    _Resample(tiny, big, rfLanczos3);
    EXPECT_EQ(big.GetPixel(0, 0) & 255, 0);
    for (int x = 1; x < 9; ++x) EXPECT_GE(big.GetPixel(x, 1) & 255, big.GetPixel(x - 1, 1) & 255);
    // A 100 → 1 reduction: every contributor inside the image.
    const TBitmap wide = TestImage(100, 3);
    TBitmap one(1, 1, pf24bit);
    _Resample(wide, one, rfMitchell);
    // Identity scale with the triangle filter reproduces the image.
    const TBitmap src = TestImage(17, 11);
    TBitmap same(17, 11, pf24bit);
    _Resample(src, same, rfTriangle);
    EXPECT_EQ(CompareImages(same, src), "");
    // A flat picture stays flat at any scale with every filter.
    TBitmap flat(13, 7, pf24bit);
    flat.Canvas().Brush.Color = clWhite;
    flat.Canvas().FillRect(Rect(0, 0, 13, 7));
    for (TResampleFilter f : {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell})
        for (int w : {5, 13, 31}) {
            TBitmap r(w, 17, pf24bit);
            _Resample(flat, r, f);
            for (int y = 0; y < r.Height(); ++y)
                for (int x = 0; x < r.Width(); ++x) ASSERT_EQ(r.GetPixel(x, y), clWhite) << f << " " << w;
        }
    // A 1 x 1 source is stretched.
    TBitmap dot(1, 1, pf24bit), out(4, 4, pf24bit);
    dot.SetPixel(0, 0, clRed);
    _Resample(dot, out, rfLanczos3);
    EXPECT_EQ(out.GetPixel(3, 3), clRed);
    // Reduction weights of the box-like triangle filter average pairs.
    TBitmap pair(4, 1, pf24bit);
    pair.SetPixel(0, 0, 0x646464), pair.SetPixel(1, 0, 0xC8C8C8);
    TBitmap half(2, 1, pf24bit);
    _Resample(pair, half, rfTriangle);
    EXPECT_EQ(half.GetPixel(0, 0) & 255, int(std::nearbyint(0.5 * 100 + 0.25 * 200 + 0.25 * 200)));
}

TEST(OxGeom, ResampleSizesAndComponent) {
    int w = -1, h = 50;
    ASSERT_TRUE(OXResampleSize(200, 100, w, h));
    EXPECT_EQ(w, 100);
    w = -1, h = -1;
    EXPECT_FALSE(OXResampleSize(200, 100, w, h));
    w = 0, h = 5;
    EXPECT_FALSE(OXResampleSize(200, 100, w, h));
    w = 1, h = -1;
    ASSERT_TRUE(OXResampleSize(200, 100, w, h));
    EXPECT_EQ(h, 1);  // computed sides are at least 1

    TBitmap b = TestImage(200, 100);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    proc.Resample(-1, 50, rfTriangle);
    EXPECT_EQ(b.Width(), 100);
    proc.Resample(-1, -1, rfTriangle);  // nothing, and the undo point stays
    proc.Undo();
    EXPECT_EQ(b.Width(), 200);
    proc.Rotate(90, false);
    EXPECT_EQ(b.Width(), 100);
    proc.Flip(fdVertical);
    TBitmap one(16, 16, pf1bit);
    proc.SetAttachedBitmap(&one);
    proc.Resample(8, 8, rfLanczos3);  // 1-bit: unfiltered stretch
    EXPECT_EQ(one.PixelFormat(), pf1bit);
    EXPECT_EQ(one.Width(), 8);
}

TEST(OxGeom, OneBitBoxReduction) {
    TBitmap one(8, 8, pf1bit);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) one.SetPixel(x, y, clWhite);
    TBitmap d(2, 2, pf24bit);
    _SubResample1bitFiltered(one, 0, 0, 7, 7, d);
    EXPECT_EQ(d.GetPixel(0, 0), clWhite);
    EXPECT_EQ(d.GetPixel(1, 1), clBlack);
    TBitmap d3(3, 1, pf24bit);
    _SubResample1bitFiltered(one, 0, 0, 7, 0, d3);  // boxes of 2 columns (fx = 8/3)
    EXPECT_EQ(d3.GetPixel(0, 0), clWhite);
    auto raw = _SubResample1bitFilteredDIB(one.Bits(), 8, 8, 0, 0, 7, 7, 2, 2);
    ASSERT_TRUE(raw);
    EXPECT_EQ(_SubResample1bitFilteredDIB(one.Bits(), 8, 8, 0, 0, 7, 7, 0, 2), nullptr);
}
