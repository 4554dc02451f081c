// Geometry: kernels, contributor weights, flips, quarter turns, three-shear
// rotation, resizing and resampling, 1-bit reductions.
#include "proc/oxgeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/canvas.h"
#include "host/color.h"
#include "proc/ornelproc.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// The filters written out from their definitions, independently of the library.
double RefKernel(TResampleFilter f, double x) {
    const double a = std::fabs(x);
    auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
    switch (f) {
        case rfTriangle:
            return std::max(0.0, 1 - a);
        case rfHermite:
            return a < 1 ? 2 * a * a * a - 3 * a * a + 1 : 0;
        case rfBell:
            return a < 0.5 ? 0.75 - a * a : a < 1.5 ? (a - 1.5) * (a - 1.5) / 2 : 0;
        case rfBSpline:
            return a < 1 ? (3 * a * a * a - 6 * a * a + 4) / 6 : a < 2 ? std::pow(2 - a, 3) / 6 : 0;
        case rfLanczos3:
            return a < 3 ? sinc(a) * sinc(a / 3) : 0;
        case rfMitchell: {
            // Mitchell–Netravali with B = C = 1/3.
            const double B = 1.0 / 3, C = 1.0 / 3;
            if (a < 1) return ((12 - 9 * B - 6 * C) * a * a * a + (-18 + 12 * B + 6 * C) * a * a + (6 - 2 * B)) / 6;
            if (a < 2)
                return ((-B - 6 * C) * a * a * a + (6 * B + 30 * C) * a * a + (-12 * B - 48 * C) * a +
                        (8 * B + 24 * C)) /
                       6;
            return 0;
        }
        default:
            return 0;
    }
}
double RefSupport(TResampleFilter f) {
    return f == rfLanczos3 ? 3 : f == rfBSpline || f == rfMitchell ? 2 : f == rfBell ? 1.5 : 1;
}

// One axis of a filtered rescale in doubles: output i is centred on source
// position i × src / dst; on reduction the kernel is widened by the factor;
// positions past an edge are mirrored (−j before the start, 2n − 1 − j past
// the end); the weights are scaled to sum to 1.
std::vector<double> RefAxis(const std::vector<double>& in, int dst, TResampleFilter f) {
    const int n = int(in.size());
    const double scale = double(dst) / n, stretch = scale >= 1 ? 1 : scale;
    const double width = RefSupport(f) / stretch;
    std::vector<double> out(static_cast<std::size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const double centre = i / scale;
        double sum = 0, wsum = 0;
        for (int j = int(std::floor(centre - width)); j <= int(std::ceil(centre + width)); ++j) {
            const double w = RefKernel(f, (centre - j) * stretch);
            const int k = std::clamp(j < 0 ? -j : j >= n ? 2 * n - 1 - j : j, 0, n - 1);
            sum += w * in[std::size_t(k)];
            wsum += w;
        }
        out[std::size_t(i)] = sum / wsum;
    }
    return out;
}

// Horizontal pass, rounded to bytes, then the vertical pass.
TBitmap RefResample(const TBitmap& src, int dw, int dh, TResampleFilter f) {
    const int sw = src.Width(), sh = src.Height();
    auto toByte = [](double v) { return int(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    std::vector<std::vector<int>> mid(3, std::vector<int>(std::size_t(dw) * sh));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < sh; ++y) {
            std::vector<double> row(static_cast<std::size_t>(sw));
            for (int x = 0; x < sw; ++x) row[std::size_t(x)] = (src.GetPixel(x, y) >> (8 * c)) & 255;
            const auto r = RefAxis(row, dw, f);
            for (int x = 0; x < dw; ++x) mid[c][std::size_t(y) * dw + x] = toByte(r[std::size_t(x)]);
        }
    TBitmap out(dw, dh, pf24bit);
    std::vector<TColor> px(std::size_t(dw) * dh, 0);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < dw; ++x) {
            std::vector<double> col(static_cast<std::size_t>(sh));
            for (int y = 0; y < sh; ++y) col[std::size_t(y)] = mid[c][std::size_t(y) * dw + x];
            const auto r = RefAxis(col, dh, f);
            for (int y = 0; y < dh; ++y) px[std::size_t(y) * dw + x] |= TColor(toByte(r[std::size_t(y)])) << (8 * c);
        }
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) out.SetPixel(x, y, px[std::size_t(y) * dw + x]);
    return out;
}

// Hard edges: black and white blocks with a coloured bar and a lone dot.
TBitmap HardEdges(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, ((x / 6) + (y / 5)) % 2 ? clWhite : clBlack);
    for (int y = 0; y < h; ++y) b.SetPixel(w / 3, y, RGB2TColor(255, 0, 0));
    b.SetPixel(w - 5, h / 2, RGB2TColor(0, 255, 0));
    return b;
}

}  // namespace

TEST(OxGeom, EveryFilterHasItsShapeOnHardEdges) {
    // Enlarging shows the kernel's shape (ringing of Lanczos3 at three
    // pixels, overshoot of Mitchell, the smooth B-spline); reducing shows its
    // widened support. Within one level of the float reference (float sums).
    const TBitmap src = HardEdges(37, 29);
    for (TResampleFilter f : {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell})
        for (const auto& size : {std::pair{101, 83}, std::pair{13, 11}, std::pair{37, 29}}) {
            SCOPED_TRACE(testing::Message() << "filter " << f << " to " << size.first << "x" << size.second);
            TBitmap out(size.first, size.second, pf24bit);
            _Resample(src, out, f);
            EXPECT_EQ(CompareImages(out, RefResample(src, size.first, size.second, f), 1), "");
        }
}

TEST(OxGeom, KernelsAndSupports) {
    struct {
        TResampleFilter f;
        double x, k, support;
    } cases[] = {
        {rfTriangle, 0.25, 0.75, 1},  {rfHermite, 0.5, 0.5, 1},   {rfBell, 0.25, 0.6875, 1.5},
        {rfBell, 1.0, 0.125, 1.5},    {rfBSpline, 0, 2.0 / 3, 2}, {rfBSpline, 1.5, 0.125 / 6, 2},
        {rfLanczos3, 0, 1, 3},        {rfLanczos3, 1, 0, 3},      {rfMitchell, 0, 16.0 / 18, 2},
        {rfMitchell, 1, 1.0 / 18, 2}, {rfMitchell, 2, 0, 2},      {rfTriangle, -0.25, 0.75, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " at " << c.x);
        EXPECT_NEAR(OXFilterKernel(c.f, c.x), c.k, 1e-12);
        EXPECT_EQ(OXFilterSupport(c.f), c.support);
    }
    EXPECT_NEAR(OXFilterKernel(rfLanczos3, 0.5), std::sin(M_PI / 2) / (M_PI / 2) * std::sin(M_PI / 6) / (M_PI / 6),
                1e-12);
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
    // Worked by hand for 100 x 50 at 30°: t = tan 15° = 0.26795, s = sin 30° = 0.5.
    // Pass 1 is 50t + 101 = 114.40 → 114 wide; the vertical shear spans
    // 114s + 51 = 108 rows, less twice round((114 − 100)s) = 7 of empty corner
    // rows: 94 high; pass 3 is 94t + 114 + 1 − 2 × round((108 − 50 − 7)t = 13.67)
    // = 112.19 → 112 wide.
    EXPECT_EQ(b.Width(), 112);
    EXPECT_EQ(b.Height(), 94);
    const int W3 = 112, H2 = 94;
    EXPECT_EQ(b.GetPixel(0, 0), clBlue);             // corners are background
    EXPECT_EQ(b.GetPixel(W3 / 2, H2 / 2), clWhite);  // the centre is image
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
    // A quarter turn counter-clockwise takes the top-left corner to the bottom-left.
    int white = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 4; ++x) white += one.GetPixel(x, y) == clWhite;
    EXPECT_EQ(white, 1);
    EXPECT_EQ(one.GetPixel(0, 9), clWhite);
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
    // A 100 → 1 reduction: the widened kernel reaches far past both edges.
    const TBitmap wide = TestImage(100, 3);
    TBitmap one(1, 1, pf24bit);
    _Resample(wide, one, rfMitchell);
    EXPECT_EQ(CompareImages(one, RefResample(wide, 1, 1, rfMitchell), 1), "");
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
    proc.Resample(-1, -1, rfTriangle);  // nothing, but the undo copy is refreshed
    proc.Undo();
    EXPECT_EQ(b.Width(), 100);
    proc.Rotate(90, false);
    EXPECT_EQ(b.Width(), 50);
    const TBitmap beforeFlip(b);
    proc.Flip(fdVertical);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); x += 7) ASSERT_EQ(b.GetPixel(x, y), beforeFlip.GetPixel(x, b.Height() - 1 - y));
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
    // The same 2 x 2 reduction, as raw 24-bit rows of 8 bytes (6 padded to 4).
    const std::uint8_t* r = raw.get();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(r[y * 8 + x * 3 + c], (d.GetPixel(x, y) >> (8 * c)) & 255) << x << y;
    EXPECT_EQ(_SubResample1bitFilteredDIB(one.Bits(), 8, 8, 0, 0, 7, 7, 0, 2), nullptr);
}
