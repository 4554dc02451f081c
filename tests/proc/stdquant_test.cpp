// Quantizers and black-and-white conversions.
#include "proc/stdquant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "host/canvas.h"
#include "host/color.h"
#include "proc/neurquant.h"
#include "proc/ornelproc.h"
#include "proc/oxparallel.h"
#include "proc/oxsimd.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
TBitmap Filled(int w, int h, TColor c) {
    TBitmap b(w, h, pf24bit);
    b.Canvas().Brush.Color = c;
    b.Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}
double Psnr(const TBitmap& a, const TBitmap& b) {
    double se = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x) {
            const double d = double(a.ScanLine(y)[x]) - b.ScanLine(y)[x];
            se += d * d;
        }
    const double mse = se / (3.0 * a.Width() * a.Height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
}  // namespace

TEST(StdQuant, FewColoursAreKeptExactly) {
    // 200 distinct colours asked to 256: the palette is exactly those colours.
    TBitmap b(20, 10, pf24bit);
    for (int i = 0; i < 200; ++i) b.SetPixel(i % 20, i / 20, RGB2TColor(i, 255 - i, (i * 7) % 256));
    const TBitmap before(b);
    std::vector<TRGB> pal(256);
    TOXQuantizer q(b, pal.data(), 256);
    EXPECT_EQ(q.ColorCount(), 200);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const TRGB c = TColor2TRGB(b.GetPixel(x, y));
            EXPECT_EQ(pal[std::size_t(q.GetRGBIndex(c))], c);
        }
    _ConvertTo(b, 256, nullptr, nullptr, nullptr);
    EXPECT_EQ(CompareImages(b, before), "");
}

TEST(StdQuant, MethodFollowsTheColourCount) {
    const TBitmap img = TestImage(64, 64);  // far more than 128 colours
    std::vector<TRGB> pal(256);
    EXPECT_EQ(TOXQuantizer(img, pal.data(), 127).Method(), 1);
    EXPECT_EQ(TOXQuantizer(img, pal.data(), 128).Method(), 0);
    EXPECT_EQ(TOXQuantizer(img, pal.data(), 16, -1, oxqNeuQuant).Method(), 0);
    EXPECT_EQ(TOXQuantizer(img, pal.data(), 200, -1, oxqMedianCut).Method(), 1);
    EXPECT_EQ(TNeuQuant::AutoSamplingFactor(1999), 1);
    EXPECT_EQ(TNeuQuant::AutoSamplingFactor(1000000), 30);
    EXPECT_EQ(TNeuQuant::AutoSamplingFactor(100000), 11);
}

TEST(StdQuant, MedianCutOfOneColourIsOneBox) {
    const TBitmap b = Filled(10, 10, RGB2TColor(201, 99, 37));
    TRGB pal[4] = {};
    TMedianCutContext* mc = CreateMedianCutQuantizer(b, pal, 4);
    EXPECT_EQ(pal[0], CreateRGB(206, 99, 33));  // the cell's level, bits repeated
    EXPECT_EQ(MedianCutFindIndex(mc, CreateRGB(201, 99, 37)), 0);
    FreeMedianCutQuantizer(mc);
}

TEST(StdQuant, WhiteStaysWhiteAndOneColourIsSafe) {
    TBitmap b = TestImage(40, 40);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect(Rect(0, 0, 40, 20));
    std::vector<TRGB> pal(16);
    TOXQuantizer q(b, pal.data(), 16);
    EXPECT_EQ(pal[std::size_t(q.GetRGBIndex(CreateRGB(255, 255, 255)))], CreateRGB(255, 255, 255));
    // One colour asked of a many-coloured image, by either method: one palette entry, index 0.
    for (int method : {oxqMedianCut, oxqNeuQuant}) {
        TRGB one[1];
        TOXQuantizer q1(b, one, 1, -1, method);
        EXPECT_EQ(q1.GetRGBIndex(CreateRGB(1, 2, 3)), 0);
        TBitmap c(b);
        _ConvertTo(c, 1, nullptr, nullptr, nullptr, method);
    }
}

TEST(StdQuant, QuantizedPhotoStaysClose) {
    // A smooth picture of many colours, like a photograph.
    TBitmap img(200, 150, pf24bit);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            img.SetPixel(x, y,
                         RGB2TColor(int(128 + 100 * std::sin(x / 23.0) * std::cos(y / 17.0)),
                                    int(128 + 90 * std::sin((x + y) / 30.0)),
                                    int(128 + 110 * std::cos(std::hypot(x - 100, y - 75) / 13.0))));
    for (int method : {oxqMedianCut, oxqNeuQuant}) {
        SCOPED_TRACE(method);
        TBitmap b(img);
        std::vector<TRGB> pal(256);
        _ConvertTo(b, 256, pal.data(), nullptr, nullptr, method);
        EXPECT_GT(Psnr(b, img), 26.0);  // about what ImageMagick reaches on such pictures
        std::set<TColor> used;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) used.insert(b.GetPixel(x, y));
        EXPECT_LE(used.size(), 256u);
    }
}

TEST(StdQuant, OrderedDitherPatternAndWhiteStaysWhite) {
    TBitmap grey = Filled(8, 8, 0x808080);  // level (128·99) div 400 = 31
    TProgressRec rec;
    std::atomic<bool> a{false};
    rec.Aborting = &a;
    _ConvertToBWOrdered(grey, rec);
    ASSERT_EQ(grey.PixelFormat(), pf1bit);
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) white += grey.GetPixel(x, y) == clWhite;
    EXPECT_EQ(white, 31);
    TBitmap w = Filled(16, 16, clWhite);
    _ConvertToBWOrdered(w, rec);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(w.GetPixel(x, y), clWhite) << x << "," << y;
}

TEST(StdQuant, TwoColourDetectionAndThreshold) {
    TBitmap b = Filled(9, 3, clWhite);
    b.SetPixel(0, 0, clWhite);
    b.SetPixel(4, 1, clBlack);
    TRGB c0, c1;
    auto one = _ConvertTo1bit(b, c0, c1);
    ASSERT_TRUE(one);
    EXPECT_EQ(c0, CreateRGB(0, 0, 0));  // darker first, whatever came first
    EXPECT_EQ(c1, CreateRGB(255, 255, 255));
    EXPECT_EQ(one->GetPixel(4, 1), clBlack);
    EXPECT_EQ(one->GetPixel(8, 2), clWhite);
    b.SetPixel(2, 2, clRed);
    EXPECT_FALSE(_ConvertTo1bit(b, c0, c1));
    EXPECT_FALSE(_ConvertTo1bit(Filled(3, 3, clRed), c0, c1));

    TBitmap two = Filled(4, 1, RGB2TColor(40, 40, 40));
    two.SetPixel(3, 0, RGB2TColor(200, 200, 200));
    TProgressRec rec;
    std::atomic<bool> a{false};
    rec.Aborting = &a;
    _ConvertToBWThreshold(two, -1, rec);
    EXPECT_EQ(two.GetPixel(0, 0), clBlack);
    EXPECT_EQ(two.GetPixel(3, 0), clWhite);

    TBitmap back;
    _Conv1to24(two, back, rec);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    EXPECT_EQ(back.GetPixel(3, 0), clWhite);
    TRGB pal[3] = {CreateRGB(0, 0, 0), CreateRGB(10, 10, 10), CreateRGB(20, 20, 20)};
    EXPECT_EQ(_GetSimilColor(pal, 3, CreateRGB(5, 5, 5)), 0);  // equally near: the earlier
    EXPECT_EQ(_GetSimilColor(pal, 0, CreateRGB(5, 5, 5)), 0);
}

TEST(StdQuant, ComponentConversions) {
    TBitmap b = TestImage(16, 16);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    std::vector<TRGB> pal;
    proc.ConvertToPalette(2, pal);
    EXPECT_EQ(b.PixelFormat(), pf1bit);
    EXPECT_EQ(pal.size(), 2u);
    proc.ConvertTo24Bit();
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    proc.Undo();
    EXPECT_EQ(b.PixelFormat(), pf1bit);
}

TEST(StdQuant, NeuQuantTablesFindWhatTheWalkFinds) {
    // A large image gets tables of every colour's index: up to 2M pixels for
    // the cells its colours fall in (the others fall back to the walk), above
    // for every cell. For every colour of a lattice through the cube (ties
    // included: flat areas make many neurons alike) they give the index the
    // walk from the green index gives. The image of few colours leaves most
    // of the lattice's cells unfilled.
    for (const auto& [w, h, few] :
         {std::tuple{640, 480, false}, std::tuple{1500, 1450, false}, std::tuple{640, 480, true}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << (few ? ", few colours" : ""));
        TBitmap img = few ? Few(w, h, 12) : TestImage(w, h);
        for (int y = 0; y < h / 4; ++y)
            for (int x = 0; x < w; ++x) img.SetPixel(x, y, RGB2TColor(std::uint8_t(x * 8 / w * 36), 128, 128));
        std::vector<TRGB> pal(256);
        TNeuQuant nq(img, pal.data(), 256, 50);
        ASSERT_TRUE(nq.HasColourTables());
        for (int b = 0; b < 256; b += 3)
            for (int g = 0; g < 256; g += 5) {
                // One row per (blue, green): 86 pixels, mapped whole with the
                // vector lookups and the portable ones.
                std::vector<std::uint8_t> row;
                for (int r = 0; r < 256; r += 3) {
                    const TRGB c{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
                    ASSERT_EQ(nq.FindIndex(c), nq.FindIndexByWalk(c)) << b << " " << g << " " << r;
                    row.insert(row.end(), {c.b, c.g, c.r});
                }
                const int n = int(row.size() / 3);
                // From the first pixel and from the ninth: groups of eight and the last pixels one by one.
                // The row ends where memory does: a read past its end faults.
                for (int skip : {0, 8}) {
                    GuardedBytes guarded(std::vector<std::uint8_t>(row.begin() + 3 * skip, row.end()));
                    for (bool portable : {false, true}) {
                        std::vector<std::uint8_t> index(std::size_t(n - skip), 0xEE);
                        OXPortableKernelsOnly() = portable;
                        ASSERT_TRUE(nq.MapRow(guarded.data(), n - skip, index.data()));
                        OXPortableKernelsOnly() = false;
                        for (int x = skip; x < n; ++x)
                            ASSERT_EQ(index[std::size_t(x - skip)],
                                      nq.FindIndexByWalk(TRGB{std::uint8_t(b), std::uint8_t(g), std::uint8_t(3 * x)}))
                                << b << " " << g << " " << 3 * x << (portable ? " portable" : "");
                    }
                }
            }
        // Every colour of the cells of 8 × 8 × 8 that hold a palette colour (where
        // blocks of the table are most often mixed, and where index 255 lies) and
        // of the cube's corners, as rows of 512 pixels and one by one.
        std::vector<int> cells = {0, 32767};
        for (const TRGB& c : pal) cells.push_back((c.b >> 3) << 10 | (c.g >> 3) << 5 | c.r >> 3);
        for (int cell : cells) {
            std::vector<std::uint8_t> row;
            for (int k = 0; k < 512; ++k)
                row.insert(row.end(), {std::uint8_t((cell >> 10) * 8 + (k >> 6)),
                                       std::uint8_t((cell >> 5 & 31) * 8 + (k >> 3 & 7)),
                                       std::uint8_t((cell & 31) * 8 + (k & 7))});
            for (bool portable : {false, true}) {
                std::vector<std::uint8_t> index(512, 0xEE);
                OXPortableKernelsOnly() = portable;
                ASSERT_TRUE(nq.MapRow(row.data(), 512, index.data()));
                OXPortableKernelsOnly() = false;
                for (int k = 0; k < 512; ++k) {
                    const TRGB c{row[std::size_t(3 * k)], row[std::size_t(3 * k + 1)], row[std::size_t(3 * k + 2)]};
                    const int walk = nq.FindIndexByWalk(c);
                    ASSERT_EQ(index[std::size_t(k)], walk) << int(c.b) << " " << int(c.g) << " " << int(c.r);
                    ASSERT_EQ(nq.FindIndex(c), walk) << int(c.b) << " " << int(c.g) << " " << int(c.r);
                }
            }
        }
    }
    // A small image has no tables: rows are not mapped directly.
    std::vector<TRGB> pal(256);
    const TBitmap small = TestImage(60, 40);
    TNeuQuant few(small, pal.data(), 256, 50);
    std::uint8_t px[3] = {1, 2, 3}, index = 0;
    EXPECT_FALSE(few.MapRow(px, 1, &index));
}

TEST(StdQuant, ConversionIsTheSameOnOneBandAndMany) {
    for (int method : {oxqMedianCut, oxqNeuQuant}) {
        const TBitmap src = TestImage(700, 401);
        TBitmap one(src), many(src);
        OXSetMaxBands(1);
        _ConvertTo(one, 256, nullptr, nullptr, nullptr, method);
        OXSetMaxBands(3);
        _ConvertTo(many, 256, nullptr, nullptr, nullptr, method);
        OXSetMaxBands(0);
        EXPECT_EQ(CompareImages(one, many), "") << method;
    }
}

TEST(StdQuant, ConversionIsTheSameWithTheVectorKernelsAndWithout) {
    // Row widths around the vector groups of eight (and their last two
    // pixels left to the scalar code), on images large enough for NeuQuant's
    // tables.
    for (int method : {oxqMedianCut, oxqNeuQuant})
        for (int w : {8, 9, 10, 11, 16, 17, 24, 641}) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", width " << w);
            const TBitmap src = TestImage(w, (1 << 18) / w + 1);
            TBitmap vec(src), portable(src);
            _ConvertTo(vec, 256, nullptr, nullptr, nullptr, method);
            OXPortableKernelsOnly() = true;
            _ConvertTo(portable, 256, nullptr, nullptr, nullptr, method);
            OXPortableKernelsOnly() = false;
            EXPECT_EQ(CompareImages(vec, portable), "");
        }
}

namespace {
// FNV-1a over the palette and the pixels, to pin a result exactly.
std::uint64_t Digest(const std::vector<TRGB>& pal, const TBitmap& b) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&](std::uint8_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const TRGB& c : pal) add(c.b), add(c.g), add(c.r);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < 3 * b.Width(); ++x) add(b.ScanLine(y)[x]);
    return h;
}
// Smooth colours with grain: a pseudo-random generator fixed in the test.
TBitmap Grainy(int w, int h) {
    TBitmap b(w, h, pf24bit);
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            const int n = int(s >> 27) - 16;
            b.SetPixel(x, y,
                       RGB2TColor(std::uint8_t(std::clamp(x * 255 / w + n, 0, 255)),
                                  std::uint8_t(std::clamp(y * 255 / h - n, 0, 255)),
                                  std::uint8_t(std::clamp((x + y) * 127 / (w + h) + 2 * n, 0, 255))));
        }
    return b;
}
}  // namespace

TEST(StdQuant, NeuQuantResultsArePinned) {
    // Palettes and mapped pixels of the network as it learns and searches
    // now: faster learning or mapping must give exactly these bytes, with
    // the vector kernels and with the portable code.
    struct {
        int w, h, ncol, quality;
        bool grainy;
        std::uint64_t digest;
    } cases[] = {
        {300, 200, 256, -1, false, 6582780111534351215ull},  {300, 200, 200, 100, true, 9000073925811349718ull},
        {640, 480, 256, -1, true, 9713631035064679329ull},   {97, 31, 130, 70, true, 14082163409173673475ull},
        {640, 480, 256, 90, false, 14581874034097788361ull},
    };
    for (const auto& c : cases)
        for (bool portable : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.ncol << " colours, quality " << c.quality
                                            << (portable ? ", portable" : ""));
            OXPortableKernelsOnly() = portable;
            TBitmap img = c.grainy ? Grainy(c.w, c.h) : TestImage(c.w, c.h);
            std::vector<TRGB> pal(std::size_t(c.ncol));
            TNeuQuant nq(img, pal.data(), c.ncol, c.quality);
            for (int y = 0; y < img.Height(); ++y) {
                std::uint8_t* p = img.ScanLine(y);
                for (int x = 0; x < img.Width(); ++x, p += 3) {
                    const TRGB o = pal[std::size_t(nq.FindIndex(TRGB{p[0], p[1], p[2]}))];
                    p[0] = o.b, p[1] = o.g, p[2] = o.r;
                }
            }
            OXPortableKernelsOnly() = false;
            EXPECT_EQ(Digest(pal, img), c.digest);
        }
}

TEST(StdQuant, NeuQuantVectorLearningMatchesThePortableCode) {
    // Network sizes around the vector width of 16 (a partial last vector,
    // one vector, none whole) learn the same palettes with the vector
    // contest and neighbour moves as with the scalar code.
    const TBitmap img = Grainy(320, 240);
    for (int ncol : {2, 5, 15, 16, 17, 31, 64, 100}) {
        SCOPED_TRACE(testing::Message() << ncol << " colours");
        std::vector<TRGB> vec(static_cast<std::size_t>(ncol)), portable(static_cast<std::size_t>(ncol));
        TNeuQuant a(img, vec.data(), ncol, 100);
        OXPortableKernelsOnly() = true;
        TNeuQuant b(img, portable.data(), ncol, 100);
        OXPortableKernelsOnly() = false;
        for (int i = 0; i < ncol; ++i) {
            EXPECT_EQ(vec[std::size_t(i)].b, portable[std::size_t(i)].b) << i;
            EXPECT_EQ(vec[std::size_t(i)].g, portable[std::size_t(i)].g) << i;
            EXPECT_EQ(vec[std::size_t(i)].r, portable[std::size_t(i)].r) << i;
        }
    }
}
