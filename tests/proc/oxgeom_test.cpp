// Geometry: kernels, contributor weights, flips, quarter turns, three-shear
// rotation, resizing and resampling, 1-bit reductions.
#include "proc/oxgeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/canvas.h"
#include "host/color.h"
#include "proc/ornelproc.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"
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

// Rotation by the three shears written out pass by pass into full-size
// buffers, one thread, as the description of the operation reads.
TBitmap RefRotate(const TBitmap& src, int angle, bool aa, TColor background) {
    TBitmap work(src);
    angle %= 360;
    while (angle > 45) _Rot90(work, work), angle -= 90;
    while (angle < -45) _Rot90o(work, work), angle += 90;
    if (angle == 0) return work;
    const double theta = angle * M_PI / 180, t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::fabs(std::sin(theta));
    const int w = work.Width(), h = work.Height();
    const std::uint8_t bg[3] = {std::uint8_t(background >> 16), std::uint8_t(background >> 8),
                                std::uint8_t(background)};
    auto rnd = [](double v) { return std::nearbyint(v); };
    const int W1 = int(rnd(h * t + w + 1)), L = int(rnd((W1 - w) * s)), M = int(rnd(W1 * s + h + 1));
    const int N = int(rnd((M - h - L) * t)), H2 = M - 2 * L, W3 = int(rnd(H2 * t + W1 + 1 - 2 * N));
    auto blend = [](std::uint8_t* o, const std::uint8_t* p, const std::uint8_t* c, int f) {
        for (int k = 0; k < 3; ++k)
            o[k] = std::uint8_t(std::clamp((p[k] * f + c[k] * (4096 - f) + 2048) >> 12, 0, 255));
    };
    auto fill = [&](TBitmap& b) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) std::memcpy(b.ScanLine(y) + 3 * x, bg, 3);
    };
    TBitmap p1(W1, h, pf24bit), p2(W1, H2, pf24bit), out(W3, H2, pf24bit);
    fill(p1), fill(p2), fill(out);
    for (int r = 0; r < h; ++r) {
        const double skew = (theta > 0 ? r : h - r) * t;
        const int g = int(rnd(skew)), f = int(std::trunc((skew - g) * 4096));
        const std::uint8_t* prev = bg;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* cur = work.ScanLine(r) + 3 * x;
            if (g + x >= 0 && g + x < W1) {
                if (aa)
                    blend(p1.ScanLine(r) + 3 * (g + x), prev, cur, f);
                else
                    std::memcpy(p1.ScanLine(r) + 3 * (g + x), cur, 3);
            }
            prev = cur;
        }
        if (aa && f > 0 && g + w < W1 && g + w >= 0) blend(p1.ScanLine(r) + 3 * (g + w), prev, bg, f);
    }
    for (int v = 0; v < W1; ++v) {
        const double skew = (theta > 0 ? W1 - v : v) * s;
        int g = int(rnd(skew));
        const int f = int(rnd((skew - g) * 4096));
        g -= L;
        const std::uint8_t* prev = bg;
        for (int e = 0; e < h; ++e) {
            if (e + g < 0 || e + g >= H2) continue;
            const std::uint8_t* cur = p1.ScanLine(e) + 3 * v;
            if (aa)
                blend(p2.ScanLine(e + g) + 3 * v, prev, cur, f);
            else
                std::memcpy(p2.ScanLine(e + g) + 3 * v, cur, 3);
            prev = cur;
        }
        if (aa && f > 0 && g + h < H2 && g + h >= 0) blend(p2.ScanLine(g + h) + 3 * v, prev, bg, f);
    }
    for (int r = 0; r < H2; ++r) {
        const double skew = (theta > 0 ? r : H2 - r) * t;
        int g = int(rnd(skew));
        const int f = int(rnd((skew - g) * 4096));
        g -= N;
        const std::uint8_t* prev = bg;
        int v = std::max(0, -g);
        for (; v < W1 && g + v < W3; ++v) {
            const std::uint8_t* cur = p2.ScanLine(r) + 3 * v;
            if (aa)
                blend(out.ScanLine(r) + 3 * (g + v), prev, cur, f);
            else
                std::memcpy(out.ScanLine(r) + 3 * (g + v), cur, 3);
            prev = cur;
        }
        if (aa && f > 0 && g + W1 < W3 && g + W1 >= 0) blend(out.ScanLine(r) + 3 * (g + W1), prev, bg, f);
    }
    return out;
}

// Runs fn with the pool forced to `bands` bands and, when asked, the portable kernels only.
template <class Fn>
void WithKernels(int bands, bool portable, Fn&& fn) {
    OXSetMaxBands(bands);
    OXPortableKernelsOnly() = portable;
    fn();
    OXPortableKernelsOnly() = false;
    OXSetMaxBands(0);
}

}  // namespace

TEST(OxGeom, RotationEqualsTheThreePassesOnAnyBandsAndKernels) {
    // Every pixel equals the pass-by-pass result: small and odd sizes, both
    // signs, angles that take quarter turns first, with and without
    // antialiasing, on one band and on three uneven ones.
    for (const auto& size : {std::pair{37, 23}, std::pair{5, 9}, std::pair{1, 1}, std::pair{64, 3}})
        for (int angle : {30, -30, 1, -1, 45, -45, 17, 100, -137, 200})
            for (bool aa : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << size.first << "x" << size.second << " angle " << angle << " aa " << aa);
                const TBitmap src = TestImage(size.first, size.second);
                const TBitmap expect = RefRotate(src, angle, aa, RGB2TColor(250, 3, 128));
                for (int bands : {1, 3}) {
                    TBitmap b(src);
                    WithKernels(bands, false, [&] { _RotateRGB(b, angle, aa, RGB2TColor(250, 3, 128)); });
                    ASSERT_EQ(CompareImages(b, expect), "") << bands << " bands";
                }
            }
}

TEST(OxGeom, ResampleSameOnOneBandManyBandsAndEveryKernel) {
    // The integer arithmetic makes the vector kernels, the portable ones and
    // any split into bands give the same bytes; sizes cover windows that
    // reach both edges and rows shorter than a vector.
    const TBitmap src = TestImage(203, 71);
    for (auto f : {rfLanczos3, rfMitchell, rfTriangle, rfBSpline})
        for (const auto& size : {std::pair{41, 13}, std::pair{517, 150}, std::pair{7, 200}, std::pair{203, 3}})
            for (bool quick : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << f << " to " << size.first << "x" << size.second << " quick " << quick);
                auto run = [&](int bands, bool portable) {
                    TBitmap out(size.first, size.second, pf24bit);
                    WithKernels(bands, portable, [&] {
                        if (quick)
                            _QuickResample(src, out, f);
                        else
                            _Resample(src, out, f);
                    });
                    return out;
                };
                const TBitmap one = run(1, false);
                EXPECT_EQ(CompareImages(run(3, false), one), "");
                EXPECT_EQ(CompareImages(run(2, true), one), "");
                EXPECT_EQ(CompareImages(run(1, true), one), "");
            }
}

TEST(OxGeom, ResampleKernelsMatchThePortableCodeAtNarrowWidths) {
    // Source rows barely wider than a window, so that outputs fall back to
    // the scalar pixel near the right edge, and heights that leave one to
    // three rows for the last horizontal group; reductions (16-bit weights),
    // enlargements (split weights) and windows that are not a multiple of four taps.
    for (const auto& in : {std::pair{5, 7}, std::pair{9, 4}, std::pair{13, 11}, std::pair{18, 6}, std::pair{31, 9}})
        for (const auto& out : {std::pair{2, 3}, std::pair{3, 2}, std::pair{7, 5}, std::pair{29, 14}, std::pair{64, 1}})
            for (auto f : {rfLanczos3, rfMitchell, rfBell}) {
                SCOPED_TRACE(testing::Message() << in.first << "x" << in.second << " to " << out.first << "x"
                                                << out.second << " filter " << f);
                const TBitmap src = TestImage(in.first, in.second);
                auto run = [&](bool portable) {
                    TBitmap dst(out.first, out.second, pf24bit);
                    WithKernels(1, portable, [&] { _Resample(src, dst, f); });
                    return dst;
                };
                ASSERT_EQ(CompareImages(run(false), run(true)), "");
            }
}

TEST(OxGeom, LargeReductionsAndEnlargementsStayWithinOneLevel) {
    // Strong reductions use many taps of small weights, enlargements few of
    // large ones: both within one level of the float reference, and a flat
    // image stays exactly flat.
    const TBitmap src = HardEdges(250, 40);
    for (TResampleFilter f : {rfLanczos3, rfMitchell, rfBell})
        for (const auto& size : {std::pair{49, 9}, std::pair{11, 3}, std::pair{523, 81}}) {
            SCOPED_TRACE(testing::Message() << f << " to " << size.first << "x" << size.second);
            TBitmap out(size.first, size.second, pf24bit);
            _Resample(src, out, f);
            EXPECT_EQ(CompareImages(out, RefResample(src, size.first, size.second, f), 1), "");
            TBitmap flat(250, 40, pf24bit), flatOut(size.first, size.second, pf24bit);
            flat.Canvas().Brush.Color = RGB2TColor(1, 254, 77);
            flat.Canvas().FillRect(Rect(0, 0, 250, 40));
            _Resample(flat, flatOut, f);
            for (int y = 0; y < flatOut.Height(); ++y)
                for (int x = 0; x < flatOut.Width(); ++x) ASSERT_EQ(flatOut.GetPixel(x, y), RGB2TColor(1, 254, 77));
        }
}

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

TEST(OxGeom, OneBitBoxReductionCountsEveryBitOfItsBox) {
    // Against the box filter written out bit by bit: boxes narrower and wider
    // than a machine word, rectangles starting inside a byte, reaching the
    // last column of a row that does not end on a byte, enlargements (boxes
    // of one bit), a destination larger than the rectangle on one axis only.
    TBitmap src(203, 61, pf1bit);
    src.SetBottomUp(false);  // raw row y is row y
    std::uint32_t s = 99;
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            s = s * 1664525u + 1013904223u;
            if (int(s >> 29) < 3 + (x / 40) % 3) src.SetPixel(x, y, clWhite);
        }
    auto expected = [&](int x1, int y1, int x2, int y2, int dw, int dh, int x, int y) {
        const double fy = double(y2 - y1 + 1) / dh, fx = double(x2 - x1 + 1) / dw;
        const int ya = y1 + int(std::trunc(fy * y)), xa = x1 + int(std::trunc(fx * x));
        const int yb = y1 + std::max(int(std::trunc(fy * y + std::trunc(fy) - 1)), int(std::trunc(fy * y)));
        const int xb = x1 + std::max(int(std::trunc(fx * x + std::trunc(fx) - 1)), int(std::trunc(fx * x)));
        int set = 0, n = 0;
        for (int v = ya; v <= yb; ++v)
            for (int u = xa; u <= xb; ++u, ++n) set += src.GetPixel(u, v) != clBlack;
        return 255 * set / n;
    };
    struct {
        int x1, y1, x2, y2, dw, dh;
    } cases[] = {
        {0, 0, 202, 60, 50, 15}, {0, 0, 202, 60, 2, 1},    {3, 5, 202, 60, 7, 9}, {13, 1, 190, 59, 400, 100},
        {0, 0, 202, 60, 1, 1},   {5, 7, 11, 9, 3, 2},      {1, 0, 202, 0, 3, 1},  {0, 0, 202, 60, 203, 61},
        {64, 2, 127, 40, 1, 3},  {7, 3, 200, 50, 90, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2 << " into " << c.dw
                                        << "x" << c.dh);
        TBitmap d(c.dw, c.dh, pf24bit);
        _SubResample1bitFiltered(src, c.x1, c.y1, c.x2, c.y2, d);
        auto raw =
            _SubResample1bitFilteredDIB(src.Bits(), src.Width(), src.Height(), c.x1, c.y1, c.x2, c.y2, c.dw, c.dh);
        ASSERT_TRUE(raw);
        const std::int64_t stride = _BitmapRowLen(c.dw, 24);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                const int v = expected(c.x1, c.y1, c.x2, c.y2, c.dw, c.dh, x, y);
                ASSERT_EQ(d.GetPixel(x, y), RGB2TColor(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)))
                    << x << "," << y;
                ASSERT_EQ(raw[std::size_t(y * stride + 3 * x)], v) << x << "," << y;
            }
    }
}
