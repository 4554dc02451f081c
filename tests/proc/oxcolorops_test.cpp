// Colour adjustments and statistics: exact formulas on tables of pixels, the
// vectorised kernels against the scalar colour-space definitions over every
// 24-bit colour, rectangles, progress and the degenerate inputs.
#include "proc/oxcolorops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/oxlists.h"
#include "proc/oxcolor.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"

using namespace ornel;

namespace {

TRGB Px(const TBitmap& b, int x, int y) {
    const std::uint8_t* p = b.ScanLine(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

void SetPx(TBitmap& b, int x, int y, TRGB c) {
    std::uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

TBitmap Filled(int w, int h, TRGB c) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPx(b, x, y, c);
    return b;
}

TBitmap Noise(int w, int h, std::uint32_t seed = 1) {
    TBitmap b(w, h, pf24bit);
    std::uint32_t s = seed;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int i = 0; i < 3 * w; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = std::uint8_t(s >> 24);
        }
    }
    return b;
}

// A row of pixels with the given colours.
TBitmap Row(const std::vector<TRGB>& colours) {
    TBitmap b(int(colours.size()), 1, pf24bit);
    for (int x = 0; x < int(colours.size()); ++x) SetPx(b, x, 0, colours[x]);
    return b;
}

// Rows `firstRow`.. of the 4096 × 4096 image holding every 24-bit colour once:
// pixel (x, y) has the colour y·4096 + x (red in the high byte).
TBitmap AllColours(int firstRow = 0, int rows = 4096) {
    TBitmap b(4096, rows, pf24bit);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        const std::uint32_t base = std::uint32_t(firstRow + y) << 12;
        for (int x = 0; x < 4096; ++x, p += 3) {
            const std::uint32_t k = base | std::uint32_t(x);
            p[0] = std::uint8_t(k);
            p[1] = std::uint8_t(k >> 8);
            p[2] = std::uint8_t(k >> 16);
        }
    }
    return b;
}

TRGB Colour(std::uint32_t key) { return CreateRGB(std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)); }

std::vector<std::uint8_t> RawRows(const TBitmap& b) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.RowLen());
    return v;
}

}  // namespace

// ---- rectangles, formats, progress --------------------------------------------

TEST(OxColorOps, RectangleIsOrderedAndClipped) {
    struct Case {
        int x1, y1, x2, y2;      // given
        int ex1, ey1, ex2, ey2;  // processed
    } cases[] = {
        {1, 1, 3, 3, 1, 1, 3, 3}, {3, 3, 1, 1, 1, 1, 3, 3}, {-5, -5, 2, 10, 0, 0, 2, 4}, {4, 0, 100, 2, 4, 0, 6, 2},
        {0, 0, 6, 4, 0, 0, 6, 4}, {2, 2, 2, 4, 0, 0, 0, 0}, {7, 0, 9, 4, 0, 0, 0, 0},    {0, -3, 6, -1, 0, 0, 0, 0},
    };
    const TBitmap original = Noise(6, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        TBitmap b(original);
        _Negative(b, c.x1, c.y1, c.x2, c.y2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= c.ex1 && x < c.ex2 && y >= c.ey1 && y < c.ey2;
                const TRGB o = Px(original, x, y), n = Px(b, x, y);
                const TRGB want = inside ? CreateRGB(255 - o.r, 255 - o.g, 255 - o.b) : o;
                ASSERT_EQ(n, want) << x << "," << y;
            }
    }
}

TEST(OxColorOps, OtherPixelFormatsAreLeftAlone) {
    const TRGB k = CreateRGB(10, 20, 30), w = CreateRGB(255, 255, 255);
    const std::vector<std::pair<std::string, std::function<void(TBitmap&)>>> ops = {
        {"contrast", [](TBitmap& b) { _ContrastRGB(b, 50, 10, 10, 10, 0, 0, 99, 99); }},
        {"intensity", [](TBitmap& b) { _IntensityRGBall(b, 9, 9, 9, 0, 0, 99, 99); }},
        {"hsv", [](TBitmap& b) { _HSVvar(b, 9, 9, 9, 0, 0, 99, 99); }},
        {"hsl", [](TBitmap& b) { _HSLvar(b, 9, 9, 9, 0, 0, 99, 99); }},
        {"grey", [](TBitmap& b) { _ConvertToGray(b, 0, 0, 99, 99); }},
        {"threshold", [&](TBitmap& b) { _Threshold(b, k, k, w, w, 0, 0, 99, 99); }},
        {"cast", [&](TBitmap& b) { _CastColorRange(b, TRGB{}, w, k, 0, 0, 99, 99); }},
        {"merge", [](TBitmap& b) { _Merge(b, Noise(3, 3), 0, 0, 0, 99, 99); }},
        {"autoequalize", [](TBitmap& b) { _HistAutoEqualize(b, 0, 0, 99, 99); }},
        {"equalize", [&](TBitmap& b) { _HistEqualize(b, k, w, 0, 0, 99, 99); }},
        {"negative", [](TBitmap& b) { _Negative(b, 0, 0, 99, 99); }},
    };
    for (TPixelFormat pf : {pf8bit, pf32bit, pf1bit}) {
        TBitmap b(40, 20, pf);
        for (int y = 0; y < b.Height(); ++y)
            for (int i = 0; i < b.RowLen(); ++i) b.ScanLine(y)[i] = std::uint8_t(i * 7 + y);
        const auto before = RawRows(b);
        for (const auto& [name, op] : ops) {
            if (pf == pf1bit && name == "negative") continue;  // 1-bit images can be inverted
            op(b);
            EXPECT_EQ(RawRows(b), before) << name << " on format " << pf;
        }
    }
    TBitmap empty;
    _Negative(empty, 0, 0, 5, 5);
    _HistAutoEqualize(empty, 0, 0, 5, 5);
    EXPECT_TRUE(empty.Empty());
}

TEST(OxColorOps, ProgressPerRowNeverPassesOneHundred) {
    TBitmap b = Noise(8, 6);
    TObject sender;
    std::vector<int> seen;
    TOXProgressEvent ev = [&](TObject* s, int per) {
        EXPECT_EQ(s, &sender);
        seen.push_back(per);
    };
    _ConvertToGray(b, 2, 1, 7, 4, ev, &sender);
    EXPECT_EQ(seen, (std::vector<int>{40, 80, 100}));  // the last row would give 300 / 2.5 = 120
    seen.clear();
    _Negative(b, 0, 5, 8, 6, ev, &sender);
    EXPECT_EQ(seen, (std::vector<int>{100}));
    seen.clear();
    _Negative(b, 0, 0, 0, 6, ev, &sender);  // empty rectangle: no rows, no events
    EXPECT_TRUE(seen.empty());
}

TEST(OxColorOps, ProgressOfLargeImagesComesInOrderFromTheCallingThread) {
    TBitmap b = Noise(500, 400);
    const auto caller = std::this_thread::get_id();
    std::vector<int> seen;
    TOXProgressEvent ev = [&](TObject*, int per) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        seen.push_back(per);
    };
    for (const auto& op : std::vector<std::function<void()>>{
             [&] { _HSVvar(b, 5, 5, 5, 0, 0, 500, 400, ev); },
             [&] { _HistAutoEqualize(b, 0, 0, 500, 400, ev); },
             [&] { _ContrastRGB(b, 5, 128, 128, 128, 0, 0, 500, 400, ev); },
         }) {
        seen.clear();
        op();
        ASSERT_EQ(seen.size(), 400u);
        for (int k = 0; k < 400; ++k) ASSERT_EQ(seen[k], std::min(100, int((k + 1) * 100 / 399.5))) << k;
    }
}

// ---- negative -----------------------------------------------------------------------

TEST(OxColorOps, NegativeOneBitInvertsTheRectangleBits) {
    TBitmap b(20, 3, pf1bit);  // rows of 4 bytes, 12 padding bits
    for (int y = 0; y < 3; ++y) std::memset(b.ScanLine(y), 0x5A, 4);
    _Negative(b, 3, 1, 13, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 32; ++x) {
            const int original = (0x5A >> (7 - (x & 7))) & 1;
            const bool inside = y == 1 && x >= 3 && x < 13;
            ASSERT_EQ(_GetPixelbw(b.ScanLine(y), x), inside ? 1 - original : original) << x << "," << y;
        }
    // A rectangle inside one byte.
    TBitmap c(8, 1, pf1bit);
    _Negative(c, 2, 0, 5, 1);
    EXPECT_EQ(c.ScanLine(0)[0], 0x38);

    // The whole-image form inverts every byte of every row, padding included.
    const auto before = RawRows(b);
    _Negative1Bit(b);
    const auto after = RawRows(b);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], std::uint8_t(~before[i])) << i;
}

// ---- contrast and means ------------------------------------------------------------

TEST(OxColorOps, ContrastFormula) {
    struct Case {
        int value, c, want;
    } cases[] = {
        // f = 2 around the mean 100.
        {10, 150, 200},
        {10, 30, 0},
        {10, 100, 100},
        {10, 160, 220},
        {10, 200, 255},
        // f = 1 − sqrt(25)/10 = 0.5: (c − m)·f truncates toward zero.
        {-25, 151, 125},
        {-25, 49, 75},
        {-25, 0, 50},
        {-25, 255, 177},
        // f = 0: every level becomes the mean.
        {-100, 0, 100},
        {-100, 255, 100},
        // f = 1.3
        {3, 110, 113},
        {3, 90, 87},
        // Extreme values saturate instead of overflowing; below −100 the image inverts.
        {INT_MAX, 101, 255},
        {INT_MAX, 99, 0},
        {INT_MAX, 100, 100},
        {INT_MIN, 101, 0},
        {INT_MIN, 99, 255},
        {-400, 110, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " level " << c.c);
        // Long enough for the full row loop, not only its tail.
        TBitmap b = Row(std::vector<TRGB>(40, CreateRGB(std::uint8_t(c.c), std::uint8_t(c.c), std::uint8_t(c.c))));
        _Contrast(b, c.value, 100, 0, 0, 40, 1);
        for (int x = 0; x < 40; ++x) ASSERT_EQ(Px(b, x, 0), CreateRGB(c.want, c.want, c.want));
    }
    // One mean per channel.
    TBitmap b = Row({CreateRGB(60, 60, 60)});
    _ContrastRGB(b, 10, 50, 100, 200, 0, 0, 1, 1);
    EXPECT_EQ(Px(b, 0, 0), CreateRGB(70, 20, 0));
    // Contrast 0 changes nothing.
    const TBitmap original = Noise(70, 9);
    TBitmap n(original);
    _ContrastRGB(n, 0, 17, 128, 240, 0, 0, 70, 9);
    EXPECT_TRUE(_BitmapCompareX(n, original));
}

TEST(OxColorOps, MeanLevelsDivideByThePixelCount) {
    TBitmap b(2, 2, pf24bit);
    SetPx(b, 0, 0, CreateRGB(10, 255, 0));
    SetPx(b, 1, 0, CreateRGB(20, 255, 0));
    SetPx(b, 0, 1, CreateRGB(30, 255, 0));
    SetPx(b, 1, 1, CreateRGB(40, 255, 1));
    int r, g, bl;
    _GetMediaContrastRGB(b, r, g, bl);
    EXPECT_EQ(r, 25);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(bl, 0);
    EXPECT_EQ(_GetMediaContrast(b), (100 + 1020 + 1) / 12);

    // One pixel wide: the real mean, not a fallback.
    TBitmap col = Filled(1, 3, CreateRGB(0, 0, 0));
    SetPx(col, 0, 0, CreateRGB(30, 3, 3));
    SetPx(col, 0, 1, CreateRGB(60, 3, 3));
    SetPx(col, 0, 2, CreateRGB(90, 3, 3));
    _GetMediaContrastRGB(col, r, g, bl);
    EXPECT_EQ(r, 60);
    EXPECT_EQ(g, 3);
    EXPECT_EQ(_GetMediaContrast(col), (180 + 18) / 9);

    // 3 million white pixels: the sums pass 2^31.
    const TBitmap white = Filled(2000, 1500, CreateRGB(255, 255, 255));
    _GetMediaContrastRGB(white, r, g, bl);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(bl, 255);
    EXPECT_EQ(_GetMediaContrast(white), 255);

    TBitmap grey8(4, 4, pf8bit), empty;
    _GetMediaContrastRGB(grey8, r, g, bl);
    EXPECT_EQ(r + g + bl, 3 * 128);
    EXPECT_EQ(_GetMediaContrast(empty), 128);
}

TEST(OxColorOps, ChannelOffsetsClamp) {
    TBitmap b = Row({CreateRGB(10, 100, 250), CreateRGB(0, 255, 128)});
    _IntensityRGBall(b, 20, -150, 10, 0, 0, 2, 1);
    EXPECT_EQ(Px(b, 0, 0), CreateRGB(30, 0, 255));
    EXPECT_EQ(Px(b, 1, 0), CreateRGB(20, 105, 138));
    _IntensityRGBall(b, INT_MAX, INT_MIN, 0, 0, 0, 2, 1);
    EXPECT_EQ(Px(b, 0, 0), CreateRGB(255, 0, 255));

    // Long rows starting at an odd column: each byte keeps its own channel's table.
    const TBitmap original = Noise(97, 5, 11);
    TBitmap n(original);
    _IntensityRGBall(n, 40, -30, 7, 3, 1, 96, 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 97; ++x) {
            const TRGB o = Px(original, x, y);
            const bool inside = x >= 3 && x < 96 && y >= 1 && y < 4;
            const TRGB want = inside ? CreateRGB(blimit(o.r + 40), blimit(o.g - 30), blimit(o.b + 7)) : o;
            ASSERT_EQ(Px(n, x, y), want) << x << "," << y;
        }
}

// ---- HSV, HSL, grey: the fast kernels against the definitions over every colour ------------

TEST(OxColorOps, HSVVariationMatchesTheColourSpaceForEveryColour) {
    struct Offsets {
        int h, s, v;
    } offsets[] = {{0, 0, 0}, {35, -20, 10}, {-400, 200, -7}, {170, 45, -30}};
    for (const auto& o : offsets) {
        SCOPED_TRACE(testing::Message() << o.h << "," << o.s << "," << o.v);
        TBitmap b = AllColours();
        _HSVvar(b, o.h, o.s, o.v, 0, 0, 4096, 4096);
        // The 256-bit kernel (which runs where the byte permutes don't) gives the same pixels.
        TBitmap without = AllColours();
        OXBytePermuteOff() = true;
        _HSVvar(without, o.h, o.s, o.v, 0, 0, 4096, 4096);
        OXBytePermuteOff() = false;
        ASSERT_TRUE(RawRows(without) == RawRows(b));
        for (int y = 0; y < 4096; ++y)
            for (int x = 0; x < 4096; ++x) {
                const TRGB c = Colour(std::uint32_t(y) << 12 | std::uint32_t(x));
                int h, s, v;
                RGB2HSV(c, h, s, v);
                TRGB want;
                HSV2RGB(want, h + o.h, s + o.s, v + o.v);
                ASSERT_EQ(Px(b, x, y), want) << "colour " << int(c.r) << "," << int(c.g) << "," << int(c.b);
            }
    }
}

TEST(OxColorOps, HSVVariationDoesNotWrapHue) {
    TRGB c;
    HSV2RGB(c, 350, 99, 99);
    int h, s, v;
    RGB2HSV(c, h, s, v);
    ASSERT_EQ(h, 350);
    TBitmap b = Row({c});
    _HSVvar(b, 20, 0, 0, 0, 0, 1, 1);
    TRGB at359, at10;
    HSV2RGB(at359, 359, s, v);
    HSV2RGB(at10, 10, s, v);
    EXPECT_EQ(Px(b, 0, 0), at359);
    EXPECT_NE(Px(b, 0, 0), at10);
    // Huge offsets clamp like any other out-of-range sum.
    TBitmap m = Row({CreateRGB(200, 100, 50)});
    _HSVvar(m, INT_MIN, INT_MAX, INT_MAX, 0, 0, 1, 1);
    TRGB want;
    HSV2RGB(want, 0, 99, 99);
    EXPECT_EQ(Px(m, 0, 0), want);
}

TEST(OxColorOps, HSLVariationWithZeroOffsetsKeepsEveryColour) {
    TBitmap b = AllColours();
    const TBitmap original(b);
    _HSLvar(b, 0, 0, 0, 0, 0, 4096, 4096);
    EXPECT_TRUE(_BitmapCompareX(b, original));
}

TEST(OxColorOps, HSLVariationOffsets) {
    struct Case {
        TRGB in;
        double h, s, l;
        TRGB want;
    } cases[] = {
        {CreateRGB(200, 100, 50), 0, 0, 100, CreateRGB(255, 255, 255)},
        {CreateRGB(200, 100, 50), 0, 0, -100, CreateRGB(0, 0, 0)},
        // No saturation left: grey of lightness (200 + 50) / 2.
        {CreateRGB(200, 100, 50), 0, -100, 0, CreateRGB(125, 125, 125)},
        // Hue 0.9 + 0.5 clamps to 1 (the red end), not 0.4.
        {CreateRGB(255, 0, 153), 180, 0, 0, CreateRGB(255, 0, 0)},
        {CreateRGB(255, 0, 0), 120, 0, 0, CreateRGB(0, 255, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.l);
        TBitmap b = Row({c.in});
        _HSLvar(b, c.h, c.s, c.l, 0, 0, 1, 1);
        EXPECT_EQ(Px(b, 0, 0), c.want);
    }
}

TEST(OxColorOps, GreyOfEveryColour) {
    TBitmap b = AllColours();
    _ConvertToGray(b, 0, 0, 4096, 4096);
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x) {
            const int g = _RGBToGray(Colour(std::uint32_t(y) << 12 | std::uint32_t(x)));
            ASSERT_EQ(Px(b, x, y), CreateRGB(std::uint8_t(g), std::uint8_t(g), std::uint8_t(g))) << x << "," << y;
        }
}

// ---- threshold, colour range, merge ------------------------------------------------

TEST(OxColorOps, ThresholdReplacesInOrderPerChannel) {
    const TRGB down = CreateRGB(100, 50, 10), up = CreateRGB(200, 150, 250);
    const TRGB downVal = CreateRGB(250, 1, 2), upVal = CreateRGB(0, 255, 3);
    struct Case {
        TRGB in, want;
    } cases[] = {
        // Red: at or below 100 becomes 250, which is then above 200 and becomes 0.
        {CreateRGB(100, 50, 10), CreateRGB(0, 1, 2)},         {CreateRGB(101, 51, 11), CreateRGB(101, 51, 11)},
        {CreateRGB(200, 150, 250), CreateRGB(200, 150, 250)}, {CreateRGB(201, 151, 251), CreateRGB(0, 255, 3)},
        {CreateRGB(150, 200, 5), CreateRGB(150, 255, 2)},
    };
    std::vector<TRGB> in;
    for (int k = 0; k < 8; ++k)
        for (const auto& c : cases) in.push_back(c.in);
    TBitmap b = Row(in);
    _Threshold(b, down, up, downVal, upVal, 0, 0, b.Width(), 1);
    for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(Px(b, x, 0), cases[x % 5].want) << x;

    // Black and white limits: nothing happens, whatever the replacement colours.
    const TBitmap original = Noise(30, 5);
    TBitmap n(original);
    _Threshold(n, CreateRGB(0, 0, 0), CreateRGB(255, 255, 255), CreateRGB(9, 9, 9), CreateRGB(7, 7, 7), 0, 0, 30, 5);
    EXPECT_TRUE(_BitmapCompareX(n, original));
}

TEST(OxColorOps, CastColorRangeIsInclusivePerChannel) {
    const TRGB lo = CreateRGB(10, 20, 30), hi = CreateRGB(20, 40, 60), cast = CreateRGB(1, 2, 3);
    struct Case {
        TRGB in;
        bool inside;
    } cases[] = {
        {CreateRGB(10, 20, 30), true},  {CreateRGB(20, 40, 60), true},  {CreateRGB(15, 30, 45), true},
        {CreateRGB(21, 30, 45), false}, {CreateRGB(15, 19, 45), false}, {CreateRGB(15, 30, 61), false},
        {CreateRGB(9, 30, 45), false},
    };
    std::vector<TRGB> in;
    for (int k = 0; k < 11; ++k)
        for (const auto& c : cases) in.push_back(c.in);
    TBitmap b = Row(in);
    TBitmap untouched(b);
    _CastColorRange(b, lo, hi, cast, 0, 0, b.Width(), 1);
    for (int x = 0; x < b.Width(); ++x) {
        const auto& c = cases[x % 7];
        EXPECT_EQ(Px(b, x, 0), c.inside ? cast : c.in) << x;
    }
    // Begin above end: nothing is in range.
    _CastColorRange(untouched, hi, lo, cast, 0, 0, b.Width(), 1);
    for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(Px(untouched, x, 0), cases[x % 7].in);
}

TEST(OxColorOps, MergeRoundsExactlyTiesToEven) {
    struct Case {
        int p;
        std::uint8_t c, m, want;
    } cases[] = {
        {50, 1, 0, 0},
        {50, 3, 0, 2},
        {50, 1, 2, 2},
        {50, 254, 255, 254},
        {50, 0, 255, 128},
        {50, 255, 0, 128},
        {25, 2, 0, 0},
        {25, 6, 0, 2},
        {25, 0, 2, 2},
        {33, 100, 200, 167},
        {100, 7, 200, 7},
        {0, 7, 200, 200},
        {150, 200, 100, 250},
        {150, 200, 0, 255},
        {150, 0, 100, 0},
        // Extreme weights extrapolate and clamp without overflowing; equal levels stay.
        {INT_MAX, 200, 100, 255},
        {INT_MIN, 200, 100, 0},
        {INT_MIN, 9, 9, 9},
    };
    std::vector<TRGB> target, source;
    for (const auto& c : cases) {
        target.push_back(CreateRGB(c.c, c.c, c.c));
        source.push_back(CreateRGB(c.m, c.m, c.m));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << "P " << c.p << " c " << int(c.c) << " m " << int(c.m));
        TBitmap b = Row({target[i]});
        _Merge(b, Row({source[i]}), c.p, 0, 0, 1, 1);
        EXPECT_EQ(Px(b, 0, 0), CreateRGB(c.want, c.want, c.want));
    }
}

TEST(OxColorOps, MergeStretchesTheSourceIntoTheRectangle) {
    TBitmap src(2, 2, pf24bit);
    const TRGB q[4] = {CreateRGB(1, 2, 3), CreateRGB(4, 5, 6), CreateRGB(7, 8, 9), CreateRGB(10, 11, 12)};
    SetPx(src, 0, 0, q[0]);
    SetPx(src, 1, 0, q[1]);
    SetPx(src, 0, 1, q[2]);
    SetPx(src, 1, 1, q[3]);
    const TBitmap original = Noise(8, 8);
    TBitmap b(original);
    _Merge(b, src, 0, 2, 2, 6, 6);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            const TRGB want = inside ? q[(y - 2) / 2 * 2 + (x - 2) / 2] : Px(original, x, y);
            ASSERT_EQ(Px(b, x, y), want) << x << "," << y;
        }
    TBitmap same(original);
    _Merge(same, src, 100, 0, 0, 8, 8);
    EXPECT_TRUE(_BitmapCompareX(same, original));
    _Merge(same, TBitmap(), 0, 0, 0, 8, 8);  // empty source: nothing to merge
    EXPECT_TRUE(_BitmapCompareX(same, original));

    // The image merged with itself, shrunk into its top-left quarter.
    TBitmap self(original);
    _Merge(self, self, 0, 0, 0, 4, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Px(self, x, y), x < 4 && y < 4 ? Px(original, 2 * x, 2 * y) : Px(original, x, y));

    // A 1-bit source is read through its palette.
    TBitmap bw(2, 1, pf1bit);
    _SetPixelbw(bw.ScanLine(0), 1, 1);
    TBitmap dst = Noise(4, 1);
    _Merge(dst, bw, 0, 0, 0, 4, 1);
    EXPECT_EQ(Px(dst, 1, 0), CreateRGB(0, 0, 0));
    EXPECT_EQ(Px(dst, 2, 0), CreateRGB(255, 255, 255));
}

// ---- equalisation ------------------------------------------------------------------------

// 64 × 8, left half black, right half white, with an isolated white pixel in
// the black half, an isolated black pixel in the white half and one pixel of
// level 101 (grey 99) in the black half. 512 pixels: a share of 2 per level.
// Grey counts: 0 → 255, 99 → 1, 252 → 256. The tables become
//   left:  0 for level 0, 127 for levels 1..252, 255 above;
//   right: 127 for levels 0..251, 255 from 252.
TEST(OxColorOps, AutoEqualizeHandChecked) {
    const TRGB black = CreateRGB(0, 0, 0), white = CreateRGB(255, 255, 255), grey = CreateRGB(101, 101, 101);
    auto make = [&] {
        TBitmap b(64, 8, pf24bit);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) SetPx(b, x, y, x < 32 ? black : white);
        SetPx(b, 4, 4, white);
        SetPx(b, 48, 4, black);
        SetPx(b, 10, 2, grey);
        return b;
    };
    TBitmap b = make();
    _HistAutoEqualize(b, 0, 0, 64, 8);
    const TRGB mid = CreateRGB(127, 127, 127);
    struct Case {
        int x, y;
        TRGB want;
    } cases[] = {
        // White among black: neighbourhood grey 27 is below left[252] = 127: left[255] = 255.
        {4, 4, white},
        // Black among white: neighbourhood grey 223 is above right[0] = 127: right[0] = 127.
        {48, 4, mid},
        // Grey 99 has left = right = 127: each channel becomes left[101] = 127.
        {10, 2, mid},
        // Inside the tables' range: the neighbourhood mean.
        {20, 6, black},
        {31, 6, CreateRGB(85, 85, 85)},     // one white column in the 3 × 3
        {32, 6, CreateRGB(170, 170, 170)},  // two white columns
        {63, 7, white},                     // corner: edge pixels repeated
        {0, 0, black},
        {32, 0, CreateRGB(170, 170, 170)},
    };
    for (const auto& c : cases) EXPECT_EQ(Px(b, c.x, c.y), c.want) << c.x << "," << c.y;

    // Limited to the white half: the black half, read as neighbours, stays as it was.
    TBitmap half = make();
    _HistAutoEqualize(half, 32, 0, 64, 8);
    EXPECT_EQ(Px(half, 48, 4), mid);
    EXPECT_EQ(Px(half, 32, 6), CreateRGB(170, 170, 170));
    EXPECT_EQ(Px(half, 31, 6), black);
    EXPECT_EQ(Px(half, 10, 2), grey);
}

TEST(OxColorOps, AutoEqualizeSmallImagesAreLeftUnchanged) {
    // 255 pixels: no level can receive a whole share; the routine must return.
    const TBitmap original = Noise(15, 17);
    TBitmap b(original);
    _HistAutoEqualize(b, 0, 0, 15, 17);
    EXPECT_TRUE(_BitmapCompareX(b, original));
    // 256 pixels already work.
    TBitmap c = Noise(16, 16);
    const TBitmap c0(c);
    _HistAutoEqualize(c, 0, 0, 16, 16);
    EXPECT_FALSE(_BitmapCompareX(c, c0));
}

TEST(OxColorOps, AutoEqualizeInBandsEqualsRowByRow) {
    // Large enough to be split over threads; each one-row rectangle runs alone.
    const TBitmap original = Noise(300, 240, 7);
    TBitmap whole(original);
    _HistAutoEqualize(whole, 0, 0, 300, 240);
    for (int y = 0; y < 240; ++y) {
        TBitmap one(original);
        _HistAutoEqualize(one, 0, y, 300, y + 1);
        ASSERT_EQ(std::memcmp(one.ScanLine(y), whole.ScanLine(y), 900), 0) << "row " << y;
    }
}

TEST(OxColorOps, HistEqualizeTables) {
    struct Case {
        TRGB lo, hi;
        std::uint8_t v, want;
    } cases[] = {
        {CreateRGB(0, 0, 0), CreateRGB(128, 128, 128), 1, 2},
        {CreateRGB(0, 0, 0), CreateRGB(128, 128, 128), 64, 128},  // 127.5: ties to even
        {CreateRGB(0, 0, 0), CreateRGB(128, 128, 128), 200, 255},
        {CreateRGB(0, 0, 0), CreateRGB(6, 6, 6), 1, 42},  // 42.5: ties to even
        {CreateRGB(0, 0, 0), CreateRGB(6, 6, 6), 3, 128},
        {CreateRGB(100, 100, 100), CreateRGB(255, 255, 255), 50, 0},
        {CreateRGB(100, 100, 100), CreateRGB(255, 255, 255), 131, 51},
        {CreateRGB(100, 100, 100), CreateRGB(255, 255, 255), 177, 127},
        {CreateRGB(100, 100, 100), CreateRGB(255, 255, 255), 255, 255},
        {CreateRGB(253, 253, 253), CreateRGB(255, 255, 255), 254, 128},
        {CreateRGB(255, 255, 255), CreateRGB(254, 254, 254), 255, 0},  // D = 1
        // A zero HiColor channel is raised to 1.
        {CreateRGB(0, 0, 0), CreateRGB(0, 0, 0), 1, 255},
        {CreateRGB(0, 0, 0), CreateRGB(0, 0, 0), 0, 0},
        // Raised to 1, HiColor equals LoColor: nothing happens.
        {CreateRGB(1, 1, 1), CreateRGB(0, 0, 0), 77, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lo " << int(c.lo.r) << " hi " << int(c.hi.r) << " v " << int(c.v));
        TBitmap b = Row(std::vector<TRGB>(20, CreateRGB(c.v, c.v, c.v)));
        _HistEqualize(b, c.lo, c.hi, 0, 0, 20, 1);
        EXPECT_EQ(Px(b, 19, 0), CreateRGB(c.want, c.want, c.want));
    }
    // Channels are independent.
    TBitmap b = Row({CreateRGB(1, 177, 77)});
    _HistEqualize(b, CreateRGB(0, 100, 0), CreateRGB(6, 255, 255), 0, 0, 1, 1);
    EXPECT_EQ(Px(b, 0, 0), CreateRGB(42, 127, 77));
    // The full range is the identity.
    const TBitmap original = Noise(50, 10);
    TBitmap n(original);
    _HistEqualize(n, CreateRGB(0, 0, 0), CreateRGB(255, 255, 255), 0, 0, 50, 10);
    EXPECT_TRUE(_BitmapCompareX(n, original));
}

// ---- statistics -----------------------------------------------------------------------------

TEST(OxColorOps, HistogramCountsChannelsAndGrey) {
    // Two halves: (10, 20, 30) has grey 18, (200, 20, 0) grey 56.
    const TRGB a = CreateRGB(10, 20, 30), c = CreateRGB(200, 20, 0);
    TBitmap b(400, 300, pf24bit);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) SetPx(b, x, y, x < 200 ? a : c);
    THistogram h;
    h.fill(THistogramItem{9, 9, 9, 9});
    _GetHistogram(b, h, 0, 0, 400, 300);
    THistogram want{};
    want[10].R = want[200].R = 60000;
    want[20].G = 120000;
    want[30].B = want[0].B = 60000;
    want[18].Grey = want[56].Grey = 60000;
    EXPECT_EQ(h, want);

    _GetHistogram(b, h, 250, 10, 150, 0);  // reversed corners: 100 × 10, half of each colour
    want = THistogram{};
    want[10].R = want[200].R = 500;
    want[20].G = 1000;
    want[30].B = want[0].B = 500;
    want[18].Grey = want[56].Grey = 500;
    EXPECT_EQ(h, want);

    _GetHistogram(TBitmap(4, 4, pf8bit), h, 0, 0, 4, 4);
    EXPECT_EQ(h, THistogram{});
}

TEST(OxColorOps, ColourCount) {
    EXPECT_EQ(_GetImageNumColors(Filled(5, 5, CreateRGB(1, 2, 3)), 0, 0, 5, 5), 1);
    EXPECT_EQ(_GetImageNumColors(Filled(300, 300, CreateRGB(1, 2, 3)), 0, 0, 300, 300), 1);
    EXPECT_EQ(_GetImageNumColors(Filled(5, 5, CreateRGB(1, 2, 3)), 2, 2, 2, 5), 0);
    EXPECT_EQ(_GetImageNumColors(TBitmap(5, 5, pf1bit), 0, 0, 5, 5), 0);

    const TBitmap all = AllColours();
    EXPECT_EQ(_GetImageNumColors(all, 0, 0, 4096, 4096), 1 << 24);
    EXPECT_EQ(_GetImageNumColors(all, 100, 7, 4000, 9), 2 * 3900);
    EXPECT_EQ(_GetImageNumColors(all, 0, 0, 1, 4096), 4096);

    // Small and large rectangles count as the hash set does.
    const TBitmap noise = Noise(400, 400, 3);
    for (int side : {50, 400}) {
        THash1 set(13);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const TRGB p = Px(noise, x, y);
                set.Insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
            }
        EXPECT_EQ(_GetImageNumColors(noise, 0, 0, side, side), set.count()) << side;
    }
}

// ---- channel extraction -----------------------------------------------------------------------

TEST(OxColorOps, RGBChannels) {
    const TBitmap src = Row({CreateRGB(10, 20, 30), CreateRGB(200, 100, 50)});
    struct Case {
        int channel;
        std::uint8_t want0, want1;
    } cases[] = {{0, 30, 50}, {1, 20, 100}, {2, 10, 200}, {7, 10, 200}, {-3, 30, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        TBitmap d;
        ASSERT_TRUE(_GetRGBChannel(src, d, c.channel));
        ASSERT_EQ(d.Width(), 2);
        ASSERT_EQ(d.Height(), 1);
        ASSERT_EQ(d.PixelFormat(), pf24bit);
        EXPECT_EQ(Px(d, 0, 0), CreateRGB(c.want0, c.want0, c.want0));
        EXPECT_EQ(Px(d, 1, 0), CreateRGB(c.want1, c.want1, c.want1));
    }
    TBitmap r, g, b;
    ASSERT_TRUE(_GetRGBChannelAll(src, r, g, b));
    EXPECT_EQ(Px(r, 1, 0), CreateRGB(200, 200, 200));
    EXPECT_EQ(Px(g, 1, 0), CreateRGB(100, 100, 100));
    EXPECT_EQ(Px(b, 1, 0), CreateRGB(50, 50, 50));

    // The source may be its own destination.
    TBitmap self(src);
    ASSERT_TRUE(_GetRGBChannel(self, self, 2));
    EXPECT_EQ(Px(self, 1, 0), CreateRGB(200, 200, 200));

    // Not 24-bit: false, the destination untouched.
    TBitmap keep = Noise(3, 3);
    const TBitmap keep0(keep);
    EXPECT_FALSE(_GetRGBChannel(TBitmap(3, 3, pf8bit), keep, 0));
    EXPECT_FALSE(_GetHSVChannelAll(TBitmap(3, 3, pf1bit), keep, keep, keep));
    EXPECT_TRUE(_BitmapCompareX(keep, keep0));
}

TEST(OxColorOps, HSVChannelsScaleTruncated) {
    const TBitmap src = Row({CreateRGB(255, 0, 0), CreateRGB(200, 50, 100), CreateRGB(255, 170, 170)});
    struct Case {
        int channel;
        std::uint8_t want[3];
    } cases[] = {
        {0, {0, 241, 0}},     // H 340: 86700 / 359 = 241.5
        {1, {255, 190, 85}},  // S 74 and 33: 33·255/99 is exactly 85
        {2, {255, 200, 255}},
        {-1, {0, 241, 0}},  // other values: hue
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        TBitmap d;
        ASSERT_TRUE(_GetHSVChannel(src, d, c.channel));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(d, x, 0), CreateRGB(c.want[x], c.want[x], c.want[x])) << x;
    }
}

TEST(OxColorOps, HSVChannelsOfEveryColour) {
    for (int slice = 0; slice < 4; ++slice) {
        const TBitmap src = AllColours(slice * 1024, 1024);
        TBitmap h, s, v;
        ASSERT_TRUE(_GetHSVChannelAll(src, h, s, v));
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 4096; ++x) {
                int hh, ss, vv;
                RGB2HSV(Px(src, x, y), hh, ss, vv);
                ASSERT_EQ(Px(h, x, y).g, hh * 255 / 359) << x << "," << y;
                ASSERT_EQ(Px(s, x, y).r, ss * 255 / 99) << x << "," << y;
                ASSERT_EQ(Px(v, x, y).b, vv * 255 / 99) << x << "," << y;
            }
    }
}

TEST(OxColorOps, ChannelProgressCountsRowsFromZero) {
    std::vector<int> seen;
    TBitmap d;
    _GetRGBChannel(Noise(5, 4), d, 1, [&](TObject*, int per) { seen.push_back(per); });
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
}

// ---- comparison --------------------------------------------------------------------------------

TEST(OxColorOps, CompareLooksAtPixelBytesOnly) {
    const TBitmap a = Noise(7, 5);
    TBitmap b(a);
    EXPECT_TRUE(_BitmapCompareX(a, b));
    b.ScanLine(4)[20] ^= 1;
    EXPECT_FALSE(_BitmapCompareX(a, b));
    EXPECT_FALSE(_BitmapCompareX(a, Noise(7, 4)));
    EXPECT_FALSE(_BitmapCompareX(TBitmap(4, 4, pf24bit), TBitmap(4, 4, pf8bit)));
    EXPECT_TRUE(_BitmapCompareX(TBitmap(), TBitmap()));

    // Row padding: a 1-pixel 24-bit row has one padding byte.
    TBitmap p1(1, 3, pf24bit), p2(1, 3, pf24bit);
    p2.ScanLine(1)[3] = 0xAB;
    EXPECT_TRUE(_BitmapCompareX(p1, p2));
    // Unused bits of a 1-bit row's last byte.
    TBitmap m1(3, 2, pf1bit), m2(3, 2, pf1bit);
    m2.ScanLine(0)[0] = 0x1F;
    EXPECT_TRUE(_BitmapCompareX(m1, m2));
    m2.ScanLine(0)[0] = 0x20;
    EXPECT_FALSE(_BitmapCompareX(m1, m2));
    // Row order in memory does not matter.
    TBitmap flipped(a);
    flipped.SetBottomUp(!a.BottomUp());
    EXPECT_TRUE(_BitmapCompareX(a, flipped));
}

// ---- fixed results of the fast statistics and HSV kernels ----------------------------------------

namespace {

// FNV-1a over bytes, continued from h.
std::uint64_t Fnv(const void* data, std::size_t n, std::uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::uint64_t PixelDigest(const TBitmap& b) {
    std::uint64_t h = Fnv(nullptr, 0);
    for (int y = 0; y < b.Height(); ++y) h = Fnv(b.ScanLine(y), std::size_t(b.Width()) * 3, h);
    return h;
}

// A photograph-like image in integers only: smooth colour ramps that cross
// every hue, dark and bright areas, a grey band, and noise of about ±16.
TBitmap PhotoLike(int w, int h) {
    TBitmap b(w, h, pf24bit);
    std::uint32_t s = 99;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            s = s * 1664525u + 1013904223u;
            const int n = int(s >> 27) - 16;
            const int r = (x * 300 / w + y * 80 / h) % 256, g = std::abs(255 - 2 * (x * 255 / w)) * y / h;
            const int bl = (y * 255 / h + x * 37 / w) % 256;
            const bool grey = y % 97 < 9;
            p[0] = blimit((grey ? r : bl) + n);
            p[1] = blimit((grey ? r : g) + n / 2);
            p[2] = blimit(r - n);
        }
    }
    return b;
}

}  // namespace

// The hand-written kernels work on blocks of 16, 32 or 64 pixels: every
// length of the last, partial block, at an odd first column, gives what the
// portable code gives, and the HSV variation changes nothing beside its
// rectangle; the byte-permute kernels and, with them switched off, the
// 256-bit ones. The automatic equalisation takes its grey levels from the
// same kernels. From 55 columns on, the 1200 rows take the colour count past
// its hash set to the bit set.
TEST(OxColorOps, KernelsMatchThePortableCodeAtEveryWidth) {
    const TBitmap original = Noise(140, 1200, 5);
    // The results with the byte permutes, without them, and of the portable code.
    const auto everyWay = [](const std::function<std::uint64_t()>& run) {
        std::vector<std::uint64_t> r;
        r.push_back(run());
        OXBytePermuteOff() = true;
        r.push_back(run());
        OXBytePermuteOff() = false;
        OXPortableKernelsOnly() = true;
        r.push_back(run());
        OXPortableKernelsOnly() = false;
        return r;
    };
    const auto agree = [](const std::vector<std::uint64_t>& r) {
        EXPECT_EQ(r[0], r[2]) << "byte permutes";
        EXPECT_EQ(r[1], r[2]) << "without byte permutes";
    };
    for (int w = 1; w <= 133; ++w) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        const auto hsv = everyWay([&] {
            TBitmap b(original);
            _HSVvar(b, 25, -15, 12, 3, 1, 3 + w, 499);
            for (int y = 0; y < 1200; ++y)
                for (int x = 0; x < 140; ++x) {
                    if (y < 1 || y >= 499 || x < 3 || x >= 3 + w) {
                        EXPECT_EQ(Px(b, x, y), Px(original, x, y));
                    }
                }
            return PixelDigest(b);
        });
        agree(hsv);
        agree(everyWay([&] {
            THistogram h;
            _GetHistogram(original, h, 3, 1, 3 + w, 499);
            return Fnv(h.data(), sizeof h);
        }));
        agree(everyWay([&] { return std::uint64_t(_GetImageNumColors(original, 3, 0, 3 + w, 1200)); }));
        agree(everyWay([&] {
            TBitmap b(original);
            _HistAutoEqualize(b, 3, 1, 3 + w, 41);
            return PixelDigest(b);
        }));
    }
}

// The HSV variation, the histogram and the colour count give these results,
// whatever the number of bands and whether the hand-written kernels run.
TEST(OxColorOps, StatisticsAndHSVKeepTheirResultsOnEveryPath) {
    const TBitmap photo = PhotoLike(1031, 517), noise = Noise(613, 211, 7), few = PhotoLike(40, 30);
    struct Case {
        std::string name;
        std::function<std::uint64_t()> run;
        std::uint64_t want;
    };
    auto hsv = [](const TBitmap& src, int h, int s, int v, int x1, int y1, int x2, int y2) {
        TBitmap b(src);
        _HSVvar(b, h, s, v, x1, y1, x2, y2);
        return PixelDigest(b);
    };
    auto hist = [](const TBitmap& src, int x1, int y1, int x2, int y2) {
        THistogram h;
        _GetHistogram(src, h, x1, y1, x2, y2);
        return Fnv(h.data(), sizeof h);
    };
    auto count = [](const TBitmap& src, int x1, int y1, int x2, int y2) {
        return std::uint64_t(_GetImageNumColors(src, x1, y1, x2, y2));
    };
    const std::vector<Case> cases = {
        {"hsv photo", [&] { return hsv(photo, 10, 10, 5, 0, 0, 1031, 517); }, 15767662556210186676u},
        {"hsv photo rect", [&] { return hsv(photo, -40, -30, 20, 3, 5, 1000, 500); }, 4241788700995577944u},
        {"hsv noise", [&] { return hsv(noise, 200, 0, -50, 0, 0, 613, 211); }, 5093818678465602270u},
        {"hsv small", [&] { return hsv(few, 7, -3, 3, 1, 1, 39, 29); }, 5725656832340438909u},
        {"hist photo", [&] { return hist(photo, 0, 0, 1031, 517); }, 12123164144557002665u},
        {"hist photo rect", [&] { return hist(photo, 1, 2, 1030, 511); }, 13441874922552683125u},
        {"hist noise", [&] { return hist(noise, 0, 0, 613, 211); }, 17340286044317187429u},
        {"hist small", [&] { return hist(few, 0, 0, 40, 30); }, 12974481931988086675u},
        {"count photo", [&] { return count(photo, 0, 0, 1031, 517); }, 393659},
        {"count photo rect", [&] { return count(photo, 5, 1, 1001, 516); }, 380967},
        {"count noise", [&] { return count(noise, 0, 0, 613, 211); }, 128849},
        {"count small", [&] { return count(few, 0, 0, 40, 30); }, 1195},
    };
    enum Path { fastest, noPermute, portable };
    const char* const pathNames[] = {"", ", without byte permutes", ", portable"};
    for (Path path : {fastest, noPermute, portable})
        for (int bands : {1, 0, 2, 7}) {
            OXBytePermuteOff() = path == noPermute;
            OXPortableKernelsOnly() = path == portable;
            OXSetMaxBands(bands);
            for (const Case& c : cases) EXPECT_EQ(c.run(), c.want) << c.name << ", bands " << bands << pathNames[path];
        }
    OXBytePermuteOff() = false;
    OXPortableKernelsOnly() = false;
    OXSetMaxBands(0);
}
