// Convolution (presets, kernel files, 64-bit sums), morphology against a
// direct scan of the window, the distortion effects, band independence, and
// the processing component's selection rules for them.
#include "proc/oxfilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "host/color.h"
#include "proc/ornelproc.h"
#include "proc/oxparallel.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

struct ForcedBands {
    explicit ForcedBands(int n) { OXSetMaxBands(n); }
    ~ForcedBands() { OXSetMaxBands(0); }
};

TProgressRec NoProgress() { return TProgressRec{}; }

// Random colours drawn from a few grey levels, so that windows hold ties
// between different colours of equal grey.
TBitmap Speckled(int w, int h, unsigned seed) {
    TBitmap b(w, h, pf24bit);
    std::mt19937 rng(seed);
    const TRGB palette[] = {CreateRGB(0, 0, 0),       CreateRGB(200, 10, 10),   CreateRGB(10, 200, 10),
                            CreateRGB(255, 255, 255), CreateRGB(100, 100, 100), CreateRGB(0, 0, 255),
                            CreateRGB(7, 0, 0)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB c = palette[rng() % 7];
            std::memcpy(b.ScanLine(y) + 3 * x, &c, 3);
        }
    return b;
}

TRGB Px(const TBitmap& b, int x, int y) {
    TRGB c;
    std::memcpy(&c, b.ScanLine(y) + 3 * x, 3);
    return c;
}

// The window scan as stated: rows from the top, left to right, coordinates
// clamped to the rectangle, the first strictly better grey wins.
void MorphReference(TBitmap& b, int size, int kind, int x1, int y1, int x2, int y2) {
    auto pass = [&](bool max) {
        const TBitmap src(b);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                int best = max ? 0 : 255;
                TRGB pick = Px(src, x, y);
                for (int wy = y - size; wy <= y + size; ++wy)
                    for (int wx = x - size; wx <= x + size; ++wx) {
                        const TRGB c = Px(src, std::clamp(wx, x1, x2 - 1), std::clamp(wy, y1, y2 - 1));
                        const int g = _RGBToGray(c);
                        if (max ? g > best : g < best) {
                            best = g;
                            pick = c;
                        }
                    }
                std::memcpy(b.ScanLine(y) + 3 * x, &pick, 3);
            }
    };
    if (size < 0) return;
    if (kind == 0) pass(true);
    if (kind == 1) pass(false);
    if (kind == 2) pass(false), pass(true);
    if (kind == 3) pass(true), pass(false);
}

// The convolution as stated, 64-bit sums, image-edge clamping.
void ConvReference(TBitmap& b, const TGraphFilter& f, int x1, int y1, int x2, int y2) {
    const TBitmap src(b);
    const std::int64_t d = f.Divisor == 0 ? 1 : f.Divisor;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            for (int c = 0; c < 3; ++c) {
                std::int64_t s = 0;
                for (int k = 0; k < 9; ++k) {
                    const int sx = std::clamp(x + k % 3 - 1, 0, b.Width() - 1);
                    const int sy = std::clamp(y + k / 3 - 1, 0, b.Height() - 1);
                    s += std::int64_t(f.Values[k]) * src.ScanLine(sy)[3 * sx + c];
                }
                b.ScanLine(y)[3 * x + c] = blimit(int(std::clamp<std::int64_t>(s / d, -1, 256)));
            }
}

}  // namespace

TEST(OxFilters, PresetKernelsAndDivisors) {
    const struct {
        TOXFilterPresets p;
        TGraphFilter f;
    } cases[] = {
        {fpNone, {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},          {fpBlur, {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
        {fpEdge, {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},         {fpEmboss, {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
        {fpHighPass1, {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}}, {fpHighPass2, {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
        {fpHighPass3, {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}}, {LowPass1, {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
        {LowPass2, {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
    };
    for (const auto& c : cases) EXPECT_EQ(OXFiltPres[c.p], c.f) << "preset " << int(c.p);
}

TEST(OxFilters, ConvolutionOnUniformImagesAndDivisors) {
    TBitmap b(7, 5, pf24bit);
    b.Canvas().Brush.Color = RGB2TColor(200, 200, 200);
    b.Canvas().FillRect(Rect(0, 0, 7, 5));
    const TBitmap uniform(b);
    TProgressRec rec = NoProgress();
    _ApplyFilter(b, OXFiltPres[fpNone], 0, 0, 7, 5, rec);
    EXPECT_EQ(CompareImages(b, uniform), "");
    _ApplyFilter(b, OXFiltPres[fpBlur], 0, 0, 7, 5, rec);
    EXPECT_EQ(CompareImages(b, uniform), "");
    _ApplyFilter(b, OXFiltPres[LowPass1], 0, 0, 7, 5, rec);
    EXPECT_EQ(b.GetPixel(3, 2), RGB2TColor(180, 180, 180));
    EXPECT_EQ(b.GetPixel(0, 0), RGB2TColor(180, 180, 180));  // edges repeat the border pixels
    // Divisor 0 acts as 1; a negative divisor negates (and clamps).
    TGraphFilter f = OXFiltPres[fpNone];
    TBitmap c(uniform);
    _ApplyFilter(c, f, 0, 0, 7, 5, rec);
    EXPECT_EQ(CompareImages(c, uniform), "");
    f.Divisor = -1;
    _ApplyFilter(c, f, 0, 0, 7, 5, rec);
    EXPECT_EQ(c.GetPixel(1, 1), clBlack);
    // 1-bit images are left alone.
    TBitmap one(9, 3, pf1bit);
    _ApplyFilter(one, OXFiltPres[fpEdge], 0, 0, 9, 3, rec);
}

TEST(OxFilters, ConvolutionMatchesTheFormulaIncludingSumsBeyond32Bits) {
    const TBitmap src = TestImage(37, 23);
    std::vector<TGraphFilter> kernels(OXFiltPres.begin(), OXFiltPres.end());
    // Sums that overflow 32 bits: an identity scaled by 2^30, and mixed huge weights.
    kernels.push_back({{0, 0, 0, 0, 1 << 30, 0, 0, 0, 0}, 1 << 30});
    kernels.push_back({{INT32_MAX, INT32_MIN, 3, -7, INT32_MAX, 11, 0, 0, INT32_MIN}, 123456789});
    kernels.push_back({{1, 2, 3, 4, 5, 6, 7, 8, 9}, -7});
    for (const TGraphFilter& f : kernels)
        for (const auto& r : std::vector<std::array<int, 4>>{{0, 0, 37, 23}, {5, 3, 20, 19}, {36, 22, 37, 23}}) {
            TBitmap expect(src), got(src);
            ConvReference(expect, f, r[0], r[1], r[2], r[3]);
            TProgressRec rec = NoProgress();
            _ApplyFilter(got, f, r[0], r[1], r[2], r[3], rec);
            EXPECT_EQ(CompareImages(got, expect), "") << "kernel centre " << f.Values[4] << " rect " << r[0];
        }
    TBitmap id(src);
    TProgressRec rec = NoProgress();
    _ApplyFilter(id, kernels[9], 0, 0, 37, 23, rec);
    EXPECT_EQ(CompareImages(id, src), "");
}

TEST(OxFilters, FilterFileRoundTripAndBadFiles) {
    const std::string name = TempPath(".flt");
    const TGraphFilter f{{1, -2, 3, -4, 5, -6, 7, -8, INT32_MIN}, 42};
    ASSERT_TRUE(SaveFilterToFile(name, f));
    const std::string bytes = ReadFile(name);
    ASSERT_EQ(bytes.size(), 43u);
    EXPECT_EQ(bytes.substr(0, 7), std::string("\x01\x03\x03\x01\x00\x00\x00", 7));
    EXPECT_EQ(bytes.substr(39), std::string("\x2a\x00\x00\x00", 4));
    TGraphFilter back;
    std::string err;
    ASSERT_TRUE(LoadFilterFromFile(name, back, &err)) << err;
    EXPECT_EQ(back, f);
    const struct {
        const char* what;
        std::string data;
    } bad[] = {
        {"wrong signature", std::string("\x01\x03\x04", 3) + bytes.substr(3)},
        {"signature only", bytes.substr(0, 3)},
        {"cut short", bytes.substr(0, 42)},
        {"empty", ""},
    };
    for (const auto& c : bad) {
        const std::string p = TempPath(".flt");
        WriteFile(p, c.data);
        back = f;
        EXPECT_FALSE(LoadFilterFromFile(p, back, &err)) << c.what;
        EXPECT_EQ(back, TGraphFilter{}) << c.what;
        EXPECT_FALSE(err.empty());
    }
    EXPECT_FALSE(LoadFilterFromFile(TempPath(".missing"), back));
    EXPECT_FALSE(SaveFilterToFile(TempPath("") + "/no/such/dir/x.flt", f, &err));
}

TEST(OxFilters, MorphologyMatchesTheWindowScan) {
    const TBitmap src = Speckled(23, 17, 7);
    for (int kind = 0; kind < 4; ++kind)
        for (int size : {-1, 0, 1, 2, 5, 40})
            for (const auto& r : std::vector<std::array<int, 4>>{{0, 0, 23, 17}, {3, 2, 15, 16}, {4, 4, 5, 12}}) {
                TBitmap expect(src), got(src);
                MorphReference(expect, std::min(size, 23), kind, r[0], r[1], r[2], r[3]);
                _MorphFilter(got, size, kind, r[0], r[1], r[2], r[3]);
                EXPECT_EQ(CompareImages(got, expect), "") << "kind " << kind << " size " << size << " rect " << r[0];
            }
}

TEST(OxFilters, MorphologyOnSmallPatterns) {
    TBitmap b(9, 9, pf24bit);
    b.SetPixel(4, 4, RGB2TColor(250, 250, 250));
    const TBitmap dot(b);
    _MorphFilter(b, 0, 0, 0, 0, 9, 9);
    EXPECT_EQ(CompareImages(b, dot), "");  // Maximum(0) changes nothing
    _MorphFilter(b, 1, 2, 0, 0, 9, 9);     // opening removes an isolated bright pixel
    EXPECT_EQ(b.GetPixel(4, 4), clBlack);
    b.Assign(dot);
    _MorphFilter(b, 1, 0, 0, 0, 9, 9);  // maximum grows it to 3 × 3
    int bright = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) bright += b.GetPixel(x, y) != clBlack;
    EXPECT_EQ(bright, 9);
    EXPECT_EQ(b.GetPixel(3, 5), RGB2TColor(250, 250, 250));
    _MorphFilter(b, 1, 3, 0, 0, 9, 9);  // closing keeps the square
    EXPECT_EQ(b.GetPixel(5, 3), RGB2TColor(250, 250, 250));
    EXPECT_EQ(b.GetPixel(6, 4), clBlack);
    // Progress: once per row and pass, rising, never above 100.
    std::vector<int> seen;
    _MorphFilter(b, 1, 2, 0, 0, 9, 9, [&](TObject*, int p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 18u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen[8], int(9 * (100 / 8.5) / 2));
    EXPECT_EQ(seen.back(), 100);
}

TEST(OxFilters, BumpLightTableAndLighting) {
    const std::uint8_t* t = OXBumpLightTable();
    EXPECT_EQ(t[128 * 256 + 128], 255);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[128 * 256 + 192], int((1 - 0.5) * 256));
    // A flat grey image lit from its own pixel: u = v = 128 there, full light.
    TBitmap b(5, 5, pf24bit);
    b.Canvas().Brush.Color = RGB2TColor(100, 100, 100);
    b.Canvas().FillRect(Rect(0, 0, 5, 5));
    TProgressRec rec = NoProgress();
    TBitmap unlit(b);
    _BumpMapping(unlit, 0, 0, 5, 5, 2, 2, 0, 10, 50, CreateRGB(255, 0, 0), rec);  // zero light width: nothing
    EXPECT_EQ(CompareImages(unlit, b), "");
    _BumpMapping(b, 0, 0, 5, 5, 2, 2, 10, 10, 50, CreateRGB(255, 0, 0), rec);
    // c·50/100 + 255·(50/100)·L/255 with L = 255 for red, 0 for the others.
    EXPECT_EQ(b.GetPixel(2, 2), RGB2TColor(50 + 128, 50, 50));
    // Further from the light, less of it (trunc(2/10·128) = 25 → table(103, 103)).
    const int far = int(std::nearbyint(50 + t[103 * 256 + 103] * 0.5));
    EXPECT_EQ(b.GetPixel(4, 4), RGB2TColor(far, 50, 50));
}

TEST(OxFilters, LensGeometry) {
    TBitmap src = TestImage(40, 30);
    TProgressRec rec = NoProgress();
    // Refraction 1 bends nothing.
    TBitmap b(src);
    _lens(b, 20, 15, 20, 16, 1.0, rec);
    EXPECT_EQ(CompareImages(b, src), "");
    // A strong lens magnifies around its centre and leaves everything outside its box.
    std::vector<int> seen;
    rec.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
    _lens(b, 20, 15, 20, 16, 3.0, rec);
    EXPECT_EQ(seen.size(), 20u);  // once per lens column
    EXPECT_LE(seen.back(), 100);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 10 || x >= 30 || y < 7 || y >= 23) ASSERT_EQ(b.GetPixel(x, y), src.GetPixel(x, y)) << x << "," << y;
    EXPECT_NE(CompareImages(b, src), "");
    // The pixel just right of the centre comes from closer to the centre (magnification).
    const int col = b.ScanLine(15)[3 * 25];  // blue = x·255/39
    EXPECT_LT(col, src.ScanLine(15)[3 * 25]);
    EXPECT_GE(col, src.ScanLine(15)[3 * 20]);
    // A lens box reaching past the image, and one of zero size, stay inside it.
    TBitmap edge(src);
    _lens(edge, 0, 0, 400, 300, 50.0, rec);
    _lens(edge, 5, 5, 0, 0, 2.0, rec);
}

TEST(OxFilters, WaveGeometry) {
    const TBitmap src = TestImage(31, 21);
    TProgressRec rec = NoProgress();
    TBitmap b(src);
    _wave(b, 0, 10, 0, false, rec);
    _wave(b, 5, 0, 0, true, rec);
    EXPECT_EQ(CompareImages(b, src), "");
    // The centre pixel of an odd-sized image is its own source (d = 0).
    _wave(b, 3, 7, 0, false, rec);
    EXPECT_EQ(b.GetPixel(15, 10), src.GetPixel(15, 10));
    EXPECT_NE(CompareImages(b, src), "");
    // Reflective waves at phase 0 with sin(angle) = 0 on the centre row pick that pixel again.
    // A huge amplitude sends the source far outside: the result is defined (edges or black).
    TBitmap wild(src);
    _wave(wild, 2000000000, 3, 45, false, rec);
    _wave(wild, -2000000000, 1, 10, true, rec);
    // Progress: trunc(row·100 / height), rows from 0.
    std::vector<int> seen;
    rec.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
    _wave(b, 2, 9, 30, true, rec);
    ASSERT_EQ(seen.size(), 21u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 20 * 100 / 21);
}

// The wave's formula written out plainly, pixel by pixel, for comparison.
TBitmap WaveByFormula(const TBitmap& src, int amplitude, int waveLength, int phase, bool reflective) {
    const int W = src.Width(), H = src.Height();
    TBitmap out(src);
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
    const double fx = H > W ? double(H) / W : 1.0, fy = W > H ? double(W) / H : 1.0;
    auto at = [&](int x, int y, int c) -> double {
        return x < 0 || x >= W || y < 0 || y >= H ? 0 : src.ScanLine(H - 1 - y)[3 * x + c];
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = (x - cx) * fx, dy = (y - cy) * fy, d = std::sqrt(dx * dx + dy * dy);
            const double angle = d / (2.0 * waveLength) * 2 * M_PI + phase * M_PI / 180;
            const double s = reflective ? std::abs(std::sin(angle)) * amplitude : std::sin(angle) * amplitude;
            const double sx = reflective ? cx + dx * s / fx : (s + dx) / fx + cx;
            const double sy = reflective ? cy + dy * s / fy : (s + dy) / fy + cy;
            const int ix = std::clamp(int(std::trunc(sx)), 0, W - 2), iy = std::clamp(int(std::trunc(sy)), 0, H - 2);
            double gx = sx - std::trunc(sx), gy = sy - std::trunc(sy);
            if (gx < 0) gx += 1;
            if (gy < 0) gy += 1;
            for (int c = 0; c < 3; ++c)
                out.ScanLine(H - 1 - y)[3 * x + c] = std::uint8_t(
                    int((1 - gy) * ((1 - gx) * at(ix, iy, c) + gx * at(ix + 1, iy, c)) +
                        gy * ((1 - gx) * at(ix, iy + 1, c) + gx * at(ix + 1, iy + 1, c))));
        }
    return out;
}

TEST(OxFilters, WaveFollowsItsFormula) {
    // Sources that fall a little outside the image keep their own fractions.
    const TBitmap src = TestImage(32, 24);
    const struct {
        int amplitude, waveLength, phase;
        bool reflective;
    } cases[] = {{3, 7, 0, false}, {2, 5, 30, true}, {9, 4, 90, false}, {-4, 6, 10, true}};
    TProgressRec rec = NoProgress();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.amplitude) + (c.reflective ? " reflective" : ""));
        TBitmap b(src);
        _wave(b, c.amplitude, c.waveLength, c.phase, c.reflective, rec);
        EXPECT_EQ(CompareImages(b, WaveByFormula(src, c.amplitude, c.waveLength, c.phase, c.reflective)), "");
    }
}

TEST(OxFilters, SeveralBandsGiveTheOneBandResult) {
    const TBitmap src = Speckled(301, 257, 3);
    const std::vector<std::pair<const char*, std::function<void(TBitmap&)>>> ops = {
        {"blur",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpBlur], 3, 2, 290, 250, r);
         }},
        {"edge",
         [](TBitmap& b) {
             TProgressRec r;
             _ApplyFilter(b, OXFiltPres[fpEdge], 0, 0, 301, 257, r);
         }},
        {"max5", [](TBitmap& b) { _MorphFilter(b, 5, 0, 0, 0, 301, 257); }},
        {"open2", [](TBitmap& b) { _MorphFilter(b, 2, 2, 10, 20, 200, 257); }},
        {"bump",
         [](TBitmap& b) {
             TProgressRec r;
             _BumpMapping(b, 0, 0, 301, 257, 100, 80, 150, 120, 40, CreateRGB(255, 255, 200), r);
         }},
        {"lens",
         [](TBitmap& b) {
             TProgressRec r;
             _lens(b, 150, 120, 200, 180, 2.5, r);
         }},
        {"wave",
         [](TBitmap& b) {
             TProgressRec r;
             _wave(b, 6, 20, 30, false, r);
         }},
    };
    for (const auto& [name, op] : ops) {
        TBitmap one(src);
        {
            ForcedBands f(1);
            op(one);
        }
        for (int bands : {3, 7}) {
            TBitmap many(src);
            ForcedBands f(bands);
            op(many);
            EXPECT_EQ(CompareImages(many, one), "") << name << " with " << bands << " bands";
        }
    }
}

TEST(OxFilters, ComponentSelectionRulesAndUndo) {
    const TBitmap src = TestImage(20, 16);
    TBitmap b(src);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    // A rectangle limits the convolution and the morphology...
    proc.Select(5, 4, 12, 10);
    proc.ApplyFilterPreset(fpEdge);
    TBitmap expect(src);
    ConvReference(expect, OXFiltPres[fpEdge], 5, 4, 12, 10);
    EXPECT_EQ(CompareImages(b, expect), "");
    proc.Undo();
    EXPECT_EQ(CompareImages(b, src), "");
    // ...but the lens and the wave take the whole image.
    proc.Wave(3, 5, 0, false);
    TBitmap whole(src);
    TProgressRec rec;
    _wave(whole, 3, 5, 0, false, rec);
    EXPECT_EQ(CompareImages(b, whole), "");
    proc.Undo();
    proc.Lens(10, 8, 12, 10, 2.0);
    whole.Assign(src);
    _lens(whole, 10, 8, 12, 10, 2.0, rec);
    EXPECT_EQ(CompareImages(b, whole), "");
    proc.Undo();
    // The bump mapping keeps to the rectangle.
    proc.BumpMapping(8, 7, 10, 10, 30, CreateRGB(255, 255, 255));
    EXPECT_EQ(b.GetPixel(0, 0), src.GetPixel(0, 0));
    EXPECT_NE(b.GetPixel(8, 7), src.GetPixel(8, 7));
    proc.Undo();
    // The morphology saves the undo point before it refuses a 1-bit image.
    TBitmap one(16, 4, pf1bit);
    proc.SelectAll();
    proc.SetAttachedBitmap(&one);
    proc.ClearUndo();
    proc.Maximum(1);
    EXPECT_TRUE(proc.CanUndo());
    proc.ClearUndo();
    proc.ApplyFilterPreset(fpBlur);
    EXPECT_FALSE(proc.CanUndo());
}
