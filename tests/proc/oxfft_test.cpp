// The image Fourier transform: sizes and offsets, the one-dimensional
// transform against a direct sum, round trips, zone clearing, the spectrum,
// limits and copies.
#include "proc/oxfft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "host/color.h"
#include "host/limits.h"
#include "proc/ornelproc.h"
#include "proc/oxparallel.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Walks every cell of the Size() × Size() square and counts those whose grey-plane real and
// imaginary parts are both exactly zero; the other planes are not read, so the count only means
// something for grayscale transforms.
int CountCleared(TOXFtImage& ft) {
    int n = 0;
    for (int y = 0; y < ft.Size(); ++y)
        for (int x = 0; x < ft.Size(); ++x) {
            float* re[4];
            float* im[4];
            ft.GetComplexImage(x, y, re, im);
            n += *re[TOXFtImage::PlaneGrey] == 0 && *im[TOXFtImage::PlaneGrey] == 0;
        }
    return n;
}

// The image stretched channel by channel as the inverse transform gives it:
// v / max over the square (black padding included), stretched lo..hi to 0..255.
TBitmap Stretched(const TBitmap& src, bool padded) {
    // Copies the source, then rewrites each of the three bytes per pixel from that channel's own
    // minimum and maximum. Example, padded: lo is forced to 0, so with hi = 200 a value of 100
    // becomes 100·255/200 = 127 after integer truncation.
    TBitmap out(src);
    for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) {
                lo = std::min<int>(lo, src.ScanLine(y)[3 * x + c]);
                hi = std::max<int>(hi, src.ScanLine(y)[3 * x + c]);
            }
        // A non-square source sits inside black padding, so the square's minimum is 0 whatever the
        // image itself holds.
        if (padded) lo = 0;
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) {
                const int v = src.ScanLine(y)[3 * x + c];
                // A flat channel (hi == lo) maps to 0 rather than dividing by zero.
                out.ScanLine(y)[3 * x + c] = std::uint8_t(hi == lo ? 0 : (v - lo) * 255 / (hi - lo));
            }
    }
    return out;
}

}  // namespace

// Size is the smallest power of two not below the larger side, and the offsets centre the image
// with truncation. Example: 3 × 65 gives 128, (128 − 3)/2 = 62 and (128 − 65)/2 = 31.
TEST(OxFFT, SizesAndOffsets) {
    const struct {
        int w, h, n, ox, oy;
    } cases[] = {{100, 60, 128, 14, 34}, {1, 1, 1, 0, 0}, {2, 1, 2, 0, 0}, {64, 64, 64, 0, 0}, {3, 65, 128, 62, 31}};
    for (const auto& c : cases) {
        TOXFtImage ft;
        ASSERT_TRUE(ft.BuildFT(TestImage(c.w, c.h), oxitGrayscale)) << c.w << "x" << c.h;
        EXPECT_EQ(ft.Size(), c.n);
        EXPECT_EQ(ft.OffsetX(), c.ox);
        EXPECT_EQ(ft.OffsetY(), c.oy);
        EXPECT_EQ(ft.ImageType(), oxitGrayscale);
    }
    // Other formats and types build nothing.
    TOXFtImage ft;
    // A refused build leaves the object empty (Size 0).
    EXPECT_FALSE(ft.BuildFT(TBitmap(8, 8, pf1bit), oxitRGB));
    EXPECT_FALSE(ft.BuildFT(TestImage(8, 8), oxitUnknown));
    EXPECT_EQ(ft.Size(), 0);
    TBitmap untouched = TestImage(3, 3);
    // With no transform built, BuildBitmap leaves the target bitmap as it was.
    ft.BuildBitmap(untouched);
    EXPECT_EQ(untouched.Width(), 3);
}

// The forward transform (sign −1) is compared with the direct DFT divided by √n, and the inverse
// (sign +1) must then restore the input.
TEST(OxFFT, OneDimensionalTransformMatchesTheDirectSum) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n : {1, 2, 4, 8, 64}) {
        std::vector<float> re(n), im(n);
        for (int i = 0; i < n; ++i) re[i] = u(rng), im[i] = u(rng);
        const std::vector<float> re0 = re, im0 = im;
        OXFFT1D(re.data(), im.data(), n, -1);
        for (int k = 0; k < n; ++k) {
            std::complex<double> s = 0;
            for (int j = 0; j < n; ++j)
                s += std::complex<double>(re0[j], im0[j]) * std::polar(1.0, -2 * std::numbers::pi * j * k / n);
            // Scaling by 1/√n in each direction is what lets forward followed by inverse return
            // the input with no extra factor.
            s /= std::sqrt(double(n));
            EXPECT_NEAR(re[k], s.real(), 1e-4) << "n " << n << " k " << k;
            EXPECT_NEAR(im[k], s.imag(), 1e-4) << "n " << n << " k " << k;
        }
        OXFFT1D(re.data(), im.data(), n, +1);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(re[i], re0[i], 1e-5);
    }
}

TEST(OxFFT, SpectrumMatchesTheDirectTwoDimensionalSum) {
    // Grey values centred in the power-of-two square, divided by the largest,
    // negated where x + y is odd, transformed and scaled by 1 / N: every
    // frequency against the direct sum, for odd and even sizes.
    std::mt19937 rng(11);
    for (const auto [w, h] : {std::pair{7, 5}, std::pair{16, 13}, std::pair{2, 2}, std::pair{1, 1}}) {
        TBitmap b(w, h, pf24bit);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB2TColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
        TOXFtImage ft;
        ASSERT_TRUE(ft.BuildFT(b, oxitGrayscale));
        // These offsets use the same truncating centring that SizesAndOffsets checks.
        const int n = ft.Size(), ox = (n - w) / 2, oy = (n - h) / 2;
        std::vector<double> f(std::size_t(n) * n, 0.0);
        // Starting at 1 keeps the division below defined when every grey value is 0.
        int largest = 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = b.ScanLine(y) + 3 * x;
                // Grey is 21, 71 and 7 hundredths of bytes 2, 1 and 0, integer-divided. Example:
                // bytes (0, 0, 255) give 255·21/100 = 53.
                const int v = (p[2] * 21 + p[1] * 71 + p[0] * 7) / 100;
                f[std::size_t(oy + y) * n + ox + x] = v;
                largest = std::max(largest, v);
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) f[std::size_t(y) * n + x] *= ((x + y) & 1 ? -1.0 : 1.0) / largest;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                std::complex<double> sum = 0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        sum += f[std::size_t(y) * n + x] * std::polar(1.0, -2 * std::numbers::pi * (u * x + v * y) / n);
                // For the 2-D transform, dividing by n is the 1/√n factor applied once per axis.
                sum /= n;
                float* re[4];
                float* im[4];
                ft.GetComplexImage(u, v, re, im);
                EXPECT_NEAR(*re[TOXFtImage::PlaneGrey], sum.real(), 1e-5) << w << "x" << h << " at " << u << "," << v;
                EXPECT_NEAR(*im[TOXFtImage::PlaneGrey], sum.imag(), 1e-5) << w << "x" << h << " at " << u << "," << v;
            }
    }
}

// Building and then inverting must reproduce each channel contrast-stretched as Stretched computes
// it, within 1.
TEST(OxFFT, RoundTripGivesTheContrastStretchedImage) {
    const struct {
        int w, h;
        TOXFtImageType type;
    } cases[] = {{64, 64, oxitRGB}, {100, 60, oxitRGB}, {2, 2, oxitRGB}, {2, 1, oxitRGB}, {37, 50, oxitGrayscale}};
    for (const auto& c : cases) {
        TBitmap src = TestImage(c.w, c.h);
        if (c.w == 2) src.SetPixel(0, 0, RGB2TColor(40, 90, 200));
        if (c.type == oxitGrayscale)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    std::uint8_t* p = src.ScanLine(y) + 3 * x;
                    // Writing the grey value into all three bytes lets the channel-by-channel
                    // comparison hold against the single grey plane.
                    p[0] = p[1] = p[2] = std::uint8_t((p[2] * 21 + p[1] * 71 + p[0] * 7) / 100);
                }
        TOXFtImage ft;
        ASSERT_TRUE(ft.BuildFT(src, c.type));
        TBitmap back;
        ft.BuildBitmap(back);
        // Only square images have no padding; the 2 × 1 case is padded to a 2 × 2 square.
        const bool padded = c.w != c.h;
        EXPECT_EQ(CompareImages(back, Stretched(src, padded), 1), "") << c.w << "x" << c.h;
    }
}

TEST(OxFFT, ZoneClearing) {
    TOXFtImage ft;
    ASSERT_TRUE(ft.BuildFT(TestImage(30, 20), oxitGrayscale));
    const int n = ft.Size();
    // This is the baseline: cells that are already zero before any clearing.
    const int before = CountCleared(ft);
    TOXFtImage saved(ft);
    // A radius equal to the full side reaches every cell, so nothing is cleared.
    ft.LoPass(n);  // clears nothing
    EXPECT_EQ(CountCleared(ft), before);
    ft.ClearZone(5, 5, 4, 9);  // empty zone
    EXPECT_EQ(CountCleared(ft), before);
    ft.HiPass(0);  // exactly the centre (the mean)
    float* re[4];
    float* im[4];
    // After the checkerboard shift, the mean sits at (n/2, n/2).
    ft.GetComplexImage(n / 2, n / 2, re, im);
    EXPECT_EQ(*re[TOXFtImage::PlaneGrey], 0.0f);
    // A grayscale transform has no colour planes, so their pointers come back null.
    EXPECT_EQ(re[TOXFtImage::PlaneRed], nullptr);
    EXPECT_EQ(CountCleared(ft), before + 1);
    // Zones reaching outside the square are clipped to it; cells outside have no address.
    ft.ClearZone(-100, -100, 1, 0);
    EXPECT_EQ(CountCleared(ft), before + 1 + 2);
    // Clipped to the square, this zone reaches only the corner cell (n−1, n−1): one more cleared
    // cell.
    ft.ClearZone(n - 1, n - 1, 1 << 30, 1 << 30);
    ft.GetComplexImage(n, 0, re, im);
    EXPECT_EQ(re[TOXFtImage::PlaneGrey], nullptr);
    ft.GetComplexImage(-1, 3, re, im);
    EXPECT_EQ(im[TOXFtImage::PlaneGrey], nullptr);
    // The saved copy is untouched (Assign copies the planes).
    EXPECT_EQ(CountCleared(saved), before);
    // HiPass(n) clears every cell, so the count becomes n².
    saved.HiPass(n);
    EXPECT_EQ(CountCleared(saved), n * n);
    // The four cells are the centre, the two at the top-left and the corner.
    EXPECT_EQ(CountCleared(ft), before + 4);
}

TEST(OxFFT, LowPassRemovesAHighFrequencyPattern) {
    // A smooth horizontal ramp with a one-pixel checkerboard on top.
    TBitmap b(64, 64, pf24bit);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The checkerboard adds 40 on alternate pixels, so neighbours differ by 38 or 42, a
            // mean of 40, against 2 from the ramp alone.
            const int v = 60 + x * 2 + (((x + y) & 1) ? 40 : 0);
            b.SetPixel(x, y, RGB2TColor(v, v, v));
        }
    auto checker = [](const TBitmap& img) {
        // Mean difference between a pixel and its right neighbour, less the ramp.
        double s = 0;
        for (int y = 8; y < 56; ++y)
            for (int x = 8; x < 56; ++x) s += std::abs(int(img.ScanLine(y)[3 * x + 3]) - img.ScanLine(y)[3 * x]);
        return s / (48 * 48);
    };
    EXPECT_GT(checker(b), 30);
    TOXFtImage ft;
    ASSERT_TRUE(ft.BuildFT(b, oxitGrayscale));
    // The one-pixel checkerboard is the highest frequency on both axes, which the centred layout
    // puts at the square's corners, far outside radius 16.
    ft.LoPass(16);
    TBitmap out;
    ft.BuildBitmap(out);
    EXPECT_LT(checker(out), 6);
    // The ramp survives: the right side is brighter than the left.
    EXPECT_GT(out.ScanLine(32)[3 * 50], out.ScanLine(32)[3 * 12] + 40);
}

// A uniform image has energy only at zero frequency, so the spectrum is white at the centre (8, 8)
// and black elsewhere.
TEST(OxFFT, SpectrumOfAUniformImageIsItsCentre) {
    TBitmap b(16, 16, pf24bit);
    b.Canvas().Brush.Color = RGB2TColor(90, 90, 90);
    b.Canvas().FillRect(Rect(0, 0, 16, 16));
    TOXFtImage ft;
    ASSERT_TRUE(ft.BuildFT(b, oxitRGB));
    TBitmap spec;
    ft.GetFTImage(spec);
    ASSERT_EQ(spec.Width(), 16);
    EXPECT_EQ(spec.GetPixel(8, 8), clWhite);
    EXPECT_EQ(spec.GetPixel(3, 8), clBlack);
    EXPECT_EQ(spec.GetPixel(8, 0), clBlack);
}

TEST(OxFFT, SquaresBeyondThePixelLimitAreRefusedBeforeAllocation) {
    // 20000 × 100 asks for a 32768² square: 2^30 cells, past the default limit.
    TBitmap wide(20000, 100, pf24bit);
    TOXFtImage ft;
    // The limit check fails before any plane is allocated, so Size stays 0 and the type stays
    // unknown.
    EXPECT_FALSE(ft.BuildFT(wide, oxitRGB));
    EXPECT_EQ(ft.Size(), 0);
    EXPECT_EQ(ft.ImageType(), oxitUnknown);
    TBitmap out(3, 3, pf24bit);
    // With nothing built, GetFTImage leaves its target alone.
    ft.GetFTImage(out);
    EXPECT_EQ(out.Width(), 3);
}

TEST(OxFFT, SeveralBandsGiveTheOneBandResultAndProgressRises) {
    const TBitmap src = TestImage(150, 130);
    TBitmap one, many;
    std::vector<int> seen;
    {
        OXSetMaxBands(1);
        TOXFtImage ft;
        // The sender passed to the progress callback must be the transform itself.
        ft.OnProgress = [&](TObject* s, int p) {
            EXPECT_EQ(s, &ft);
            seen.push_back(p);
        };
        ft.BuildFT(src, oxitRGB);
        ft.LoPass(40);
        ft.BuildBitmap(one);
    }
    {
        OXSetMaxBands(5);
        TOXFtImage ft;
        ft.BuildFT(src, oxitRGB);
        ft.LoPass(40);
        ft.BuildBitmap(many);
    }
    OXSetMaxBands(0);
    EXPECT_EQ(CompareImages(one, many), "");
    // A 150 × 130 source gives a 256 square, and 768 = 3 planes × 256 rows of reports. The last is
    // (255 + 2·256)·100/768 = 99.87, truncated to 99.
    ASSERT_EQ(seen.size(), 3u * 256);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), int(100.0 / 768 * 255 + 100.0 / 768 * 2 * 256));
}

TEST(OxFFT, ComponentMethods) {
    TBitmap b = TestImage(40, 24);
    TOrnelProc proc;
    // With no attached bitmap there is nothing to transform, so the result is null.
    EXPECT_EQ(proc.FTCreateImage(oxitRGB), nullptr);  // no target
    proc.SetAttachedBitmap(&b);
    auto ft = proc.FTCreateImage(oxitGrayscale);
    ASSERT_TRUE(ft);
    // The larger side, 40, rounds up to 64.
    EXPECT_EQ(ft->Size(), 64);
    // −1 keeps the aspect ratio: 24·20/40 = 12.
    auto small = proc.FTCreateImage(oxitRGB, 20, -1);  // stretched to 20 × 12 first
    ASSERT_TRUE(small);
    EXPECT_EQ(small->SourceWidth(), 20);
    EXPECT_EQ(small->SourceHeight(), 12);
    // Displaying puts the 64-wide square into the bitmap; converting puts back the 20 × 12 source
    // size.
    proc.FTDisplayFrom(*ft);
    EXPECT_EQ(b.Width(), 64);
    proc.FTConvertFrom(*small);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 12);
    EXPECT_FALSE(proc.CanUndo());  // neither saves undo
}
