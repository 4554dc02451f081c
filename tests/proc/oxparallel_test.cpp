// The row-band helper: its pool of workers, and every routine split into
// row bands giving the one-band result with several (even and uneven) bands.
#include "proc/oxparallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/color.h"
#include "proc/oxcolorops.h"
#include "proc/oxgeom.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Forces a band count for one scope.
struct ForcedBands {
    // Sets the band cap for as long as this object lives. The destructor puts 0 back, so one
    // test's forced count never carries into the next, even when an ASSERT returns early.
    explicit ForcedBands(int n) { OXSetMaxBands(n); }
    ~ForcedBands() { OXSetMaxBands(0); }
};

// A picture with hard edges and every channel different, so a skipped,
// repeated or shifted row shows.
TBitmap Busy(int w, int h) {
    // Starts from the shared test image and paints 9 × 7 cells on every third diagonal. Pixel
    // (0,0) has cell sum 0 and is painted; (9,0) has sum 1 and is left alone. A painted pixel's
    // green follows its column, so a shifted band changes values.
    TBitmap b = TestImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (((x / 9) + (y / 7)) % 3 == 0) b.SetPixel(x, y, RGB2TColor(250, (x * 5) & 255, 10));
    return b;
}

}  // namespace

TEST(OxParallel, BandsCoverEveryRowOnceAndBandZeroRunsOnTheCaller) {
    // Band counts run from one to far more than the rows (40 bands over 1 or 5 rows). Some row
    // counts do not divide evenly, such as 301 in 7.
    for (int bands : {1, 2, 3, 7, 16, 40}) {
        for (int rows : {1, 5, 100, 301}) {
            SCOPED_TRACE(testing::Message() << bands << " bands over " << rows << " rows");
            // The counters are atomic because bands may write from several threads at once. Each
            // row must end at exactly 1, so a gap or an overlap between bands fails.
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
            std::thread::id band0;
            OXRunBands(0, rows, bands, [&](int b, int y0, int y1) {
                // Records which thread ran band 0; the check after the call requires it to be the
                // calling thread.
                if (b == 0) band0 = std::this_thread::get_id();
                for (int y = y0; y < y1; ++y) ++seen[std::size_t(y)];
            });
            for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[std::size_t(y)], 1) << "row " << y;
            EXPECT_EQ(band0, std::this_thread::get_id());
        }
    }
}

TEST(OxParallel, ForcedBandCount) {
    // Unforced, a small second argument gives one band. A single row also gives one band, even
    // with a second argument of 2^30.
    EXPECT_EQ(OXBandsFor(1000, 10), 1);  // too little work for threads
    EXPECT_EQ(OXBandsFor(1, std::int64_t(1) << 30), 1);
    ForcedBands forced(7);
    EXPECT_EQ(OXBandsFor(1000, 10), 7);
    // With 7 forced, 5 rows still get only 5 bands.
    EXPECT_EQ(OXBandsFor(5, 10), 5);  // never more bands than rows
    // A cap of 1 wins over any amount of work.
    OXSetMaxBands(1);
    EXPECT_EQ(OXBandsFor(1000, std::int64_t(1) << 30), 1);
}

TEST(OxParallel, NestedAndConcurrentCallsFinish) {
    // A band that splits its own rows runs them inline; callers on several
    // threads at once share the pool; neither waits forever.
    std::atomic<long> total{0};
    auto nested = [&] {
        OXRunBands(0, 64, 8, [&](int, int y0, int y1) {
            // Each outer band runs a nested split of 10 rows for every row it owns, adding 10 to
            // the total each time.
            for (int y = y0; y < y1; ++y) OXRunBands(0, 10, 4, [&](int, int a, int b) { total += b - a; });
        });
    };
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k)
        callers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) nested();
        });
    for (auto& t : callers) t.join();
    // 4 callers × 20 runs × 64 outer rows × 10 inner rows = 51200, so a lost or doubled band
    // changes the sum.
    EXPECT_EQ(total, 4L * 20 * 64 * 10);
}

TEST(OxParallel, AFailingBandFailsTheCallAfterTheOthersFinish) {
    std::atomic<int> finished{0};
    EXPECT_THROW(OXRunBands(0, 80, 8,
                            [&](int b, int, int) {
                                // Band 3 throws at once while the others sleep 2 ms, so they are
                                // still running when it fails. finished must still reach 7, every
                                // band but 3, which shows the call waits for them before
                                // rethrowing.
                                if (b == 3) throw std::runtime_error("band 3");
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                ++finished;
                            }),
                 std::runtime_error);
    EXPECT_EQ(finished, 7);
    // The pool still works afterwards.
    std::atomic<int> rows{0};
    // A second full run over the same 80 rows must cover them all, so the pool still takes work
    // after a failed call.
    OXRunBands(0, 80, 8, [&](int, int y0, int y1) { rows += y1 - y0; });
    EXPECT_EQ(rows, 80);
}

// Each banded routine, run on one band and on several; the results must be identical.
TEST(OxParallel, EveryBandedRoutineMatchesOneBand) {
    using Op = std::function<TBitmap(const TBitmap&)>;
    // Wraps an in-place routine as copy-then-modify, so every run starts from the same untouched
    // source.
    auto inPlace = [](std::function<void(TBitmap&)> f) {
        return [f](const TBitmap& s) {
            TBitmap b(s);
            f(b);
            return b;
        };
    };
    // Builds a resize case that writes into a fresh 24-bit destination of the given size; quick
    // picks _QuickResample over _Resample.
    auto scaled = [](int w, int h, bool quick, TResampleFilter f) {
        return [=](const TBitmap& s) {
            TBitmap d(w, h, pf24bit);
            if (quick)
                _QuickResample(s, d, f);
            else
                _Resample(s, d, f);
            return d;
        };
    };
    struct Case {
        const char* name;
        Op op;
    };
    // Resizes, rotations and colour adjustments run on whole images and on sub-rectangles.
    // Routines whose outputs are channels or counts are each turned into one bitmap, so a single
    // comparison covers them.
    const Case cases[] = {
        {"resample 400x300 -> 300x200 Lanczos3", scaled(300, 200, false, rfLanczos3)},
        {"resample enlarge Mitchell", scaled(523, 457, false, rfMitchell)},
        {"resample reduce triangle", scaled(97, 61, false, rfTriangle)},
        {"quick resample reduce", scaled(300, 200, true, rfLanczos3)},
        {"quick resample enlarge", scaled(611, 433, true, rfBSpline)},
        {"rotate 30 antialiased", inPlace([](TBitmap& b) { _RotateRGB(b, 30, true, clBlue); })},
        {"rotate -17 plain", inPlace([](TBitmap& b) { _RotateRGB(b, -17, false, clRed); })},
        {"contrast", inPlace([](TBitmap& b) { _Contrast(b, 40, 128, 0, 0, b.Width(), b.Height()); })},
        {"contrast RGB part", inPlace([](TBitmap& b) { _ContrastRGB(b, -30, 90, 100, 110, 13, 7, 380, 290); })},
        {"intensity", inPlace([](TBitmap& b) { _IntensityRGBall(b, 20, -30, 40, 0, 0, b.Width(), b.Height()); })},
        {"HSV", inPlace([](TBitmap& b) { _HSVvar(b, 40, -20, 10, 0, 0, b.Width(), b.Height()); })},
        {"HSL", inPlace([](TBitmap& b) { _HSLvar(b, 30, 10, -15, 0, 0, b.Width(), b.Height()); })},
        {"grey", inPlace([](TBitmap& b) { _ConvertToGray(b, 5, 3, b.Width(), b.Height() - 1); })},
        {"negative", inPlace([](TBitmap& b) { _Negative(b, 0, 0, b.Width(), b.Height()); })},
        {"threshold", inPlace([](TBitmap& b) {
             _Threshold(b, CreateRGB(60, 60, 60), CreateRGB(200, 200, 200), CreateRGB(0, 0, 0),
                        CreateRGB(255, 255, 255), 0, 0, b.Width(), b.Height());
         })},
        {"cast colour range", inPlace([](TBitmap& b) {
             _CastColorRange(b, CreateRGB(0, 0, 0), CreateRGB(128, 255, 128), CreateRGB(9, 99, 199), 0, 0, b.Width(),
                             b.Height());
         })},
        {"merge", inPlace([](TBitmap& b) {
             const TBitmap other = TestImage(b.Width(), b.Height());
             _Merge(b, other, 35, 0, 0, b.Width(), b.Height());
         })},
        {"auto equalize", inPlace([](TBitmap& b) { _HistAutoEqualize(b, 0, 0, b.Width(), b.Height()); })},
        {"auto equalize part", inPlace([](TBitmap& b) { _HistAutoEqualize(b, 11, 17, 301, 263); })},
        {"equalize", inPlace([](TBitmap& b) {
             _HistEqualize(b, CreateRGB(20, 30, 40), CreateRGB(220, 230, 240), 0, 0, b.Width(), b.Height());
         })},
        {"RGB channels",
         [](const TBitmap& s) {
             TBitmap r, g, b;
             _GetRGBChannelAll(s, r, g, b);
             // Packs the low byte of the red result, the second byte of the green and the third of
             // the blue into one image. One comparison then checks all three channel outputs.
             TBitmap out(r);
             for (int y = 0; y < out.Height(); ++y)
                 for (int x = 0; x < out.Width(); ++x)
                     out.SetPixel(
                         x, y, (r.GetPixel(x, y) & 0xFF) | (g.GetPixel(x, y) & 0xFF00) | (b.GetPixel(x, y) & 0xFF0000));
             return out;
         }},
        {"HSV channels",
         [](const TBitmap& s) {
             TBitmap h, sat, v;
             _GetHSVChannelAll(s, h, sat, v);
             TBitmap out(h);
             for (int y = 0; y < out.Height(); ++y)
                 for (int x = 0; x < out.Width(); ++x)
                     out.SetPixel(
                         x, y,
                         (h.GetPixel(x, y) & 0xFF) | (sat.GetPixel(x, y) & 0xFF00) | (v.GetPixel(x, y) & 0xFF0000));
             return out;
         }},
        {"histogram and colour count",
         [](const TBitmap& s) {
             // The counts written into a small image, so the comparison below checks them.
             THistogram hist;
             _GetHistogram(s, hist, 0, 0, s.Width(), s.Height());
             TBitmap out(256, 2, pf24bit);
             for (int v = 0; v < 256; ++v) {
                 // Grey counts go in row 0 and a mix of the red and blue counts in row 1, each
                 // kept to 24 bits.
                 out.SetPixel(v, 0, TColor(hist[std::size_t(v)].Grey) & 0xFFFFFF);
                 out.SetPixel(v, 1, (TColor(hist[std::size_t(v)].R) * 7 + hist[std::size_t(v)].B) & 0xFFFFFF);
             }
             // The colour count overwrites pixel (0,1), and the median contrast goes to (1,1).
             out.SetPixel(0, 1, TColor(_GetImageNumColors(s, 0, 0, s.Width(), s.Height())));
             int r, g, b;
             _GetMediaContrastRGB(s, r, g, b);
             out.SetPixel(1, 1, RGB2TColor(r, g, b));
             return out;
         }},
    };
    // 400 x 300 and an odd size, so bands of 300 rows in 7 are uneven (42 or 43 rows).
    for (const auto& size : {std::pair{400, 300}, std::pair{401, 299}}) {
        // The source is built once per size and only read, since each case copies it or writes to
        // a new bitmap.
        const TBitmap src = Busy(size.first, size.second);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << size.first << "x" << size.second);
            TBitmap one;
            {
                // The one-band reference is made in its own scope, so its ForcedBands resets
                // before the loop forces each larger count.
                ForcedBands forced(1);
                one = c.op(src);
            }
            // The reference must hold pixels, so the comparisons below are not between empty
            // images.
            ASSERT_FALSE(one.Empty());
            for (int bands : {2, 3, 7, 16}) {
                ForcedBands forced(bands);
                // An empty string from CompareImages means the two images match.
                EXPECT_EQ(CompareImages(c.op(src), one), "") << bands << " bands";
            }
        }
    }
}
