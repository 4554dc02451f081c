// BMP writer and reader details: RLE codes, palettes, polarity, bit fields,
// hostile headers; icons and cursors.
#include "codecs/bmpfilt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/canvas.h"
#include "host/color.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
std::vector<std::uint8_t> Write(TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr) {
    CodecResult r;
    std::vector<std::uint8_t> out = WriteBytes(ioBMP, b, p, &r);
    if (reason) *reason = r.reason;
    return out;
}
bool Read(const std::vector<std::uint8_t>& d, TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr) {
    const CodecResult r = ReadBytes(ioBMP, d, b, p);
    if (reason) *reason = r.reason;
    return r.ok;
}
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t o) {
    return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (std::uint32_t(d[o + 3]) << 24);
}
// A minimal BMP: file header, 40-byte info header, palette, pixel bytes.
std::vector<std::uint8_t> MakeBmp(int w, int h, int bits, int compression, const std::vector<std::uint8_t>& palette,
                                  const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> d(54, 0);
    d[0] = 'B', d[1] = 'M';
    auto put = [&](std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d[o + i] = std::uint8_t(v >> (8 * i));
    };
    put(10, std::uint32_t(54 + palette.size()));
    put(14, 40), put(18, std::uint32_t(w)), put(22, std::uint32_t(h));
    d[26] = 1, d[28] = std::uint8_t(bits);
    put(30, std::uint32_t(compression));
    d.insert(d.end(), palette.begin(), palette.end());
    d.insert(d.end(), pixels.begin(), pixels.end());
    put(2, std::uint32_t(d.size()));
    return d;
}
}  // namespace

TEST(BmpWrite, Rle8RowsAndCodes) {
    TBitmap b(300, 2, pf24bit);
    b.Canvas().Brush.Color = clRed;
    b.Canvas().FillRect(Rect(0, 0, 300, 2));
    b.SetPixel(0, 0, clBlue), b.SetPixel(1, 0, clLime), b.SetPixel(2, 0, clBlack);  // a 3-pixel literal on top
    TIOParamsVals p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.BMP_Compression = ioBMP_RLE;
    const auto d = Write(b, p);
    EXPECT_EQ(U32(d, 30), 1u);    // RLE8
    EXPECT_EQ(U32(d, 46), 256u);  // colours used
    const std::size_t off = U32(d, 10);
    // Bottom row first: 300 equal pixels are (255, v), (45, v), (0, 0).
    EXPECT_EQ(d[off], 255);
    EXPECT_EQ(d[off + 2], 45);
    EXPECT_EQ(d[off + 4], 0);
    EXPECT_EQ(d[off + 5], 0);
    // Top row: the literal (0, 3, a, b, c, 0), then the run of 297.
    EXPECT_EQ(d[off + 6], 0);
    EXPECT_EQ(d[off + 7], 3);
    EXPECT_EQ(d[off + 11], 0);
    EXPECT_EQ(d[d.size() - 2], 0);  // end of bitmap
    EXPECT_EQ(d[d.size() - 1], 1);
    TBitmap r;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(d, r, rp));
    EXPECT_EQ(CompareImages(r, b), "");
}

TEST(BmpWrite, Rle4ShortLiteralsAreNotDeltas) {
    // Indexes 1 2 3 4 4: a three-pixel literal then a run; (0, 2) would be a delta.
    TBitmap b(5, 1, pf24bit);
    const TColor cols[4] = {clRed, clLime, clBlue, clYellow};
    for (int x = 0; x < 5; ++x) b.SetPixel(x, 0, cols[std::min(x, 3)]);
    b.SetPixel(4, 0, clYellow);
    TIOParamsVals p;
    p.BitsPerSample = 4, p.SamplesPerPixel = 1, p.BMP_Compression = ioBMP_RLE;
    const auto d = Write(b, p);
    const std::size_t off = U32(d, 10);
    EXPECT_NE(d[off], 0);  // a run, not an escape
    TBitmap r;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(d, r, rp));
    EXPECT_EQ(CompareImages(r, b), "");
    TBitmap pil;
    const std::string name = TempPath(".bmp");
    WriteFile(name, std::string(d.begin(), d.end()));
    if (HavePeer("/usr/bin/python3")) {
        ASSERT_TRUE(LoadWithPillow(name, pil));
        EXPECT_EQ(CompareImages(pil, b), "");
    }
}

TEST(BmpWrite, EveryDepthRoundTrips) {
    TBitmap few(21, 5, pf24bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x) few.SetPixel(x, y, RGB2TColor((x * 40) % 256, y * 50, 9));  // 5 colours... per row
    const struct {
        int bits, spp;
        TIOBMPVersion v;
        TIOBMPCompression c;
    } cases[] = {
        {8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED}, {8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED},
        {8, 1, ioBMP_BMOS2V2, ioBMP_RLE},      {8, 1, ioBMP_BMOS2V1, ioBMP_RLE},  // OS/2 v1 never compresses
        {4, 1, ioBMP_BM3, ioBMP_RLE},          {4, 1, ioBMP_BM, ioBMP_UNCOMPRESSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "/" << c.spp << " v" << int(c.v) << " c" << int(c.c));
        TBitmap src(few);
        if (c.bits == 4) {
            // At most 16 colours so the palette holds them all.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 21; ++x) src.SetPixel(x, y, RGB2TColor((x % 4) * 60, (y % 4) * 50, 9));
        }
        TIOParamsVals p;
        p.BitsPerSample = c.bits, p.SamplesPerPixel = c.spp, p.BMP_Version = c.v, p.BMP_Compression = c.c;
        const auto d = Write(src, p);
        TBitmap r;
        TIOParamsVals rp;
        ASSERT_TRUE(Read(d, r, rp));
        EXPECT_EQ(CompareImages(r, src), "");
        // A 40-byte header reads back as version 3 whatever variant asked for it.
        EXPECT_EQ(rp.BMP_Version, c.v == ioBMP_BM ? ioBMP_BM3 : c.v);
        if (c.v == ioBMP_BMOS2V1) {
            EXPECT_EQ(rp.BMP_Compression, ioBMP_UNCOMPRESSED);
        }
    }
    // 1 bit: a 1-bit image as stored; a two-colour image with the darker colour first.
    TBitmap one(10, 2, pf1bit);
    one.SetPixel(3, 1, clWhite);
    TIOParamsVals p1;
    p1.BitsPerSample = 1;
    TBitmap r1;
    TIOParamsVals rp1;
    ASSERT_TRUE(Read(Write(one, p1), r1, rp1));
    EXPECT_EQ(r1.PixelFormat(), pf1bit);
    EXPECT_EQ(CompareImages(r1, one), "");
    TBitmap two(6, 1, pf24bit);
    two.Canvas().Brush.Color = clYellow;
    two.Canvas().FillRect(Rect(0, 0, 6, 1));
    two.SetPixel(2, 0, clNavy);
    ASSERT_TRUE(Read(Write(two, p1), r1, rp1));
    EXPECT_EQ(CompareImages(r1, two), "");
    ASSERT_EQ(rp1.ColorMapCount(), 2);
    EXPECT_EQ(rp1.ColorMap[0], TColor2TRGB(clNavy));
}

TEST(BmpRead, PolarityBitFieldsAndTopDown) {
    // 2 colours, white then black: read as 1-bit with set bits white.
    const std::vector<std::uint8_t> wb = {255, 255, 255, 0, 0, 0, 0, 0};
    TBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(Read(MakeBmp(8, 1, 1, 0, wb, {0x0F, 0, 0, 0}), b, p));
    EXPECT_EQ(b.PixelFormat(), pf1bit);
    EXPECT_EQ(b.GetPixel(0, 0), clWhite);  // bit 0 with palette entry 0 = white
    EXPECT_EQ(b.GetPixel(7, 0), clBlack);
    // 16 bits 5-5-5: 0x7FFF is white.
    ASSERT_TRUE(Read(MakeBmp(1, 1, 16, 0, {}, {0xFF, 0x7F, 0, 0}), b, p));
    EXPECT_EQ(b.GetPixel(0, 0), clWhite);
    EXPECT_EQ(p.BitsPerSample, 5);
    // 32 bits with masks red 0xFF00, green 0xFF, blue 0xFF000000.
    ASSERT_TRUE(Read(MakeBmp(1, 1, 32, 3, {0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}, {0x10, 0x20, 0, 0x30}), b, p));
    EXPECT_EQ(b.GetPixel(0, 0), RGB2TColor(0x20, 0x10, 0x30));
    // Negative height: top-down rows.
    auto td = MakeBmp(1, 2, 24, 0, {}, {0, 0, 255, 0, 0, 0, 0, 0});
    td[22] = 0xFE, td[23] = td[24] = td[25] = 0xFF;
    ASSERT_TRUE(Read(td, b, p));
    EXPECT_EQ(b.GetPixel(0, 0), clRed);
    EXPECT_EQ(b.GetPixel(0, 1), clBlack);
}

TEST(BmpRead, RleSkippedPixelsShowTheFirstColour) {
    // 3 x 3 RLE8: the bottom row is three pixels of index 1, a delta then moves
    // to (1, top row), one pixel of index 1, end of bitmap. The middle row and
    // the rest of the top row are skipped and show palette entry 0, black or not.
    const std::vector<std::uint8_t> codes = {3, 1, 0, 0, 0, 2, 1, 1, 1, 1, 0, 1};
    for (const TRGB entry0 : {TRGB{200, 100, 50}, TRGB{0, 0, 0}}) {  // blue, green, red
        const TColor first = RGB2TColor(entry0.r, entry0.g, entry0.b);
        SCOPED_TRACE(first);
        std::vector<std::uint8_t> pal(1024, 0);
        pal[0] = entry0.b, pal[1] = entry0.g, pal[2] = entry0.r;
        pal[6] = 255;  // entry 1 red
        TBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(Read(MakeBmp(3, 3, 8, 1, pal, codes), b, p));
        const char* expect[3] = {"010", "000", "111"};  // top row first; 1 = red, 0 = entry 0
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(b.GetPixel(x, y), expect[y][x] == '1' ? clRed : first) << x << "," << y;
    }
}

TEST(BmpRead, RleDataCutShortKeepWhatWasDecodedWithAWarning) {
    // 4 x 3, entry 0 blue, entry 1 red, entry 2 green (RLE8), or the same
    // colours as nibbles (RLE4). The data end in the middle row: inside a
    // literal, after a run, or inside a delta. The bottom row and what the
    // middle row got stay; the pixels not reached show entry 0.
    std::vector<std::uint8_t> pal(1024, 0);
    pal[0] = 255, pal[6] = 255, pal[9] = 255;
    struct Case {
        const char* name;
        int bits;
        std::vector<std::uint8_t> codes;
        const char* middle;  // the middle row after reading: r red, g green, b blue
    };
    const Case cases[] = {
        {"RLE8 literal cut", 8, {4, 1, 0, 0, 0, 4, 2, 1}, "grbb"},
        {"RLE8 run then end", 8, {4, 1, 0, 0, 3, 2}, "gggb"},
        {"RLE8 delta cut", 8, {4, 1, 0, 0, 1, 2, 0, 2, 1}, "gbbb"},
        {"RLE4 literal cut", 4, {4, 0x11, 0, 0, 0, 4, 0x21}, "grbb"},
        {"RLE4 no end code", 4, {4, 0x11, 0, 0, 2, 0x22}, "ggbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        TIOParamsVals p;
        const CodecResult r = ReadBytes(ioBMP, MakeBmp(4, 3, c.bits, c.bits == 8 ? 1 : 2, pal, c.codes), b, p);
        ASSERT_TRUE(r.ok) << r.reason;
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_NE(r.warnings[0].find("RLE"), std::string::npos) << r.warnings[0];
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(b.GetPixel(x, 2), clRed) << x;
            EXPECT_EQ(b.GetPixel(x, 1), c.middle[x] == 'r' ? clRed : c.middle[x] == 'g' ? clLime : clBlue) << x;
            EXPECT_EQ(b.GetPixel(x, 0), clBlue) << x;
        }
    }
}

TEST(BmpRead, HostileFilesAreRefusedWithReasons) {
    const std::vector<std::uint8_t> pal2 = {0, 0, 0, 0, 255, 255, 255, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    auto rle = [&](std::vector<std::uint8_t> codes) {
        return MakeBmp(4, 2, 8, 1, std::vector<std::uint8_t>(1024, 0), codes);
    };
    auto topDownRle = rle({0, 1});
    topDownRle[22] = 0xFE, topDownRle[23] = topDownRle[24] = topDownRle[25] = 0xFF;
    const Case cases[] = {
        {"not BM", {'X', 'Y', 0, 0}},
        {"zero width", MakeBmp(0, 1, 24, 0, {}, {0, 0, 0, 0})},
        {"unknown depth", MakeBmp(1, 1, 7, 0, {}, {0, 0, 0, 0})},
        {"JPEG inside", MakeBmp(1, 1, 24, 4, {}, {0, 0, 0, 0})},
        {"rows missing", MakeBmp(100, 100, 24, 0, {}, std::vector<std::uint8_t>(300, 0))},
        {"huge size", MakeBmp(0x7FFFFFF, 0x7FFFFFF, 24, 0, {}, {})},
        {"RLE top-down", topDownRle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        TIOParamsVals p;
        std::string why;
        EXPECT_FALSE(Read(c.data, b, p, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_LE(std::int64_t(b.Width()) * b.Height(), 10000);
    }
    // Runs and deltas past the right edge or top are clipped, not written outside.
    TBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(Read(rle({255, 1, 0, 2, 200, 200, 3, 1, 0, 0, 0, 1}), b, p));
    EXPECT_EQ(b.Width(), 4);
    // A palette index past a short palette reads black.
    EXPECT_TRUE(Read(MakeBmp(2, 1, 8, 0, pal2, {1, 200, 0, 0}), b, p));
    EXPECT_EQ(b.GetPixel(0, 0), clWhite);
    EXPECT_EQ(b.GetPixel(1, 0), clBlack);
}

TEST(IconRead, DepthsMaskAndAlpha) {
    // One 2 x 2 icon entry per depth, built by hand: header, palette, XOR rows, AND rows.
    auto icon = [](int bits, std::vector<std::uint8_t> palette, std::vector<std::uint8_t> xorRows,
                   std::vector<std::uint8_t> andRows, int entryColours) {
        std::vector<std::uint8_t> img(40, 0);
        img[0] = 40, img[4] = 2, img[8] = 4, img[12] = 1, img[14] = std::uint8_t(bits);
        img.insert(img.end(), palette.begin(), palette.end());
        img.insert(img.end(), xorRows.begin(), xorRows.end());
        img.insert(img.end(), andRows.begin(), andRows.end());
        std::vector<std::uint8_t> f = {0, 0, 1, 0, 1, 0, 2, 2, std::uint8_t(entryColours), 0, 1, 0, std::uint8_t(bits),
                                       0};
        const std::uint32_t size = std::uint32_t(img.size()), off = 22;
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(size >> (8 * i)));
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(off >> (8 * i)));
        f.insert(f.end(), img.begin(), img.end());
        return f;
    };
    auto read = [](const std::vector<std::uint8_t>& d, TBitmap& b, TIOParamsVals& p) {
        TMemoryStream m;
        m.WriteBuffer(d.data(), std::int64_t(d.size()));
        m.SetPosition(0);
        std::atomic<bool> a{false};
        TProgressRec r;
        r.Aborting = &a;
        EXPECT_TRUE(ICOTryStream(m));
        ICOReadStream(m, b, p, false, r);
        return !a;
    };
    TBitmap b;
    TIOParamsVals p;
    p.ICO_Background = CreateRGB(0, 255, 0);
    // 8 bits, entry says 2 colours: the format follows the bit count (24-bit), not the colour count.
    std::vector<std::uint8_t> pal8(1024, 0);
    pal8[4] = 255;  // entry 1 blue
    ASSERT_TRUE(read(icon(8, pal8, {1, 0, 0, 0, 0, 1, 0, 0}, {0x40, 0, 0, 0, 0, 0, 0, 0}, 2), b, p));
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.GetPixel(0, 1), clBlue);  // bottom row first
    EXPECT_EQ(b.GetPixel(1, 1), clLime);  // masked: the background
    EXPECT_EQ(b.GetPixel(1, 0), clBlue);
    // 32 bits: alpha composited over the background.
    ASSERT_TRUE(read(icon(32, {}, {0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 128, 0, 0, 0, 0}, {}, 0), b, p));
    EXPECT_EQ(b.GetPixel(0, 1), clRed);
    EXPECT_EQ(b.GetPixel(1, 1), clLime);
    EXPECT_EQ(b.GetPixel(0, 0), RGB2TColor(128, 127, 0));
    // An index past the directory leaves the image alone and says so.
    p.ICO_ImageIndex = 3;
    TBitmap keep(1, 1, pf24bit);
    EXPECT_FALSE(read(icon(8, pal8, {1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0), keep, p));
    EXPECT_EQ(keep.Width(), 1);
}

TEST(CursorRead, ColourCursorsHotspotsAndDepth) {
    // A one-entry 2 x 2 cursor whose hot spot is (1, 0), built by hand.
    auto cursor = [](int bits, std::vector<std::uint8_t> xorRows, std::vector<std::uint8_t> andRows) {
        std::vector<std::uint8_t> img(40, 0);
        img[0] = 40, img[4] = 2, img[8] = 4, img[12] = 1, img[14] = std::uint8_t(bits);
        img.insert(img.end(), xorRows.begin(), xorRows.end());
        img.insert(img.end(), andRows.begin(), andRows.end());
        std::vector<std::uint8_t> f = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 0, 0};
        const std::uint32_t size = std::uint32_t(img.size()), off = 22;
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(size >> (8 * i)));
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(off >> (8 * i)));
        f.insert(f.end(), img.begin(), img.end());
        return f;
    };
    struct Case {
        const char* name;
        int bits;
        std::vector<std::uint8_t> xorRows, andRows;
        TColor bottomLeft, bottomRight;
    };
    const Case cases[] = {
        // 24 bits: rows padded to 8 bytes; the right pixel of the bottom row is masked.
        {"24 bits",
         24,
         {0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0},
         {0x40, 0, 0, 0, 0, 0, 0, 0},
         clRed,
         clYellow},
        // 32 bits: the second pixel transparent (alpha 0).
        {"32 bits", 32, {0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 255, 0, 0, 255}, {}, clRed, clYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = cursor(c.bits, c.xorRows, c.andRows);
        TMemoryStream m;
        m.WriteBuffer(data.data(), std::int64_t(data.size()));
        m.SetPosition(0);
        TBitmap b;
        TIOParamsVals p;
        p.CUR_Background = CreateRGB(255, 255, 0);
        std::atomic<bool> a{false};
        TProgressRec r;
        r.Aborting = &a;
        EXPECT_TRUE(CURTryStream(m));
        CURReadStream(m, b, p, false, r);
        ASSERT_FALSE(a) << r.AbortReason;
        EXPECT_EQ(p.CUR_XHotSpot, 1);
        EXPECT_EQ(p.CUR_YHotSpot, 0);
        EXPECT_EQ(p.BitsPerSample, 8);
        EXPECT_EQ(p.SamplesPerPixel, 3);
        EXPECT_EQ(b.GetPixel(0, 1), c.bottomLeft);
        EXPECT_EQ(b.GetPixel(1, 1), c.bottomRight);
    }
}

TEST(BmpRead, TruncatedHeadersSayTruncated) {
    const auto full = MakeBmp(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16, 0));
    for (std::size_t cut : {std::size_t(5), std::size_t(20), std::size_t(40)}) {
        SCOPED_TRACE(cut);
        TBitmap b;
        TIOParamsVals p;
        std::string why;
        EXPECT_FALSE(Read(std::vector<std::uint8_t>(full.begin(), full.begin() + long(cut)), b, p, &why));
        EXPECT_NE(why.find("truncated"), std::string::npos) << why;
    }
}

TEST(IconRead, CursorHotspotIndexAndBackground) {
    // A cursor of two 8-bit images built by hand: 2 x 2 with hotspot (1, 0)
    // and 4 x 2 with hotspot (3, 1); x and y differ in both, so a swap shows.
    // Palette entry k is blue k, green k + 1, red k + 2; the pixel in column
    // x of stored row k (bottom row first) has index shade + x + 10k.
    auto image = [](int w, int h, std::uint8_t shade, std::uint8_t andBits) {
        std::vector<std::uint8_t> img(40, 0);
        img[0] = 40, img[4] = std::uint8_t(w), img[8] = std::uint8_t(2 * h), img[12] = 1, img[14] = 8;
        for (int k = 0; k < 256; ++k)
            img.insert(img.end(), {std::uint8_t(k), std::uint8_t(k + 1), std::uint8_t(k + 2), 0});
        const int xorLen = (w + 3) / 4 * 4;
        for (int k = 0; k < h; ++k)
            for (int i = 0; i < xorLen; ++i) img.push_back(i < w ? std::uint8_t(shade + i + 10 * k) : 0);
        for (int k = 0; k < h; ++k) img.insert(img.end(), {andBits, 0, 0, 0});
        return img;
    };
    const std::vector<std::uint8_t> imgs[2] = {image(2, 2, 10, 0), image(4, 2, 100, 0x10)};
    const int hot[2][2] = {{1, 0}, {3, 1}};
    std::vector<std::uint8_t> f = {0, 0, 2, 0, 2, 0};
    std::uint32_t off = 6 + 2 * 16;
    for (int k = 0; k < 2; ++k) {
        const std::uint8_t w = imgs[k][4];
        f.insert(f.end(), {w, 2, 0, 0, std::uint8_t(hot[k][0]), 0, std::uint8_t(hot[k][1]), 0});
        const std::uint32_t size = std::uint32_t(imgs[k].size());
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(size >> (8 * i)));
        for (int i = 0; i < 4; ++i) f.push_back(std::uint8_t(off >> (8 * i)));
        off += size;
    }
    for (const auto& img : imgs) f.insert(f.end(), img.begin(), img.end());

    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        TMemoryStream m;
        m.WriteBuffer(f.data(), std::int64_t(f.size()));
        m.SetPosition(0);
        ASSERT_TRUE(CURTryStream(m));
        std::atomic<bool> a{false};
        TProgressRec r;
        r.Aborting = &a;
        TBitmap b;
        TIOParamsVals p;
        p.CUR_ImageIndex = index;
        p.CUR_Background = CreateRGB(1, 2, 3);
        CURReadStream(m, b, p, false, r);
        ASSERT_FALSE(a) << r.AbortReason;
        EXPECT_EQ(b.Width(), index ? 4 : 2);
        EXPECT_EQ(p.CUR_XHotSpot, hot[index][0]);
        EXPECT_EQ(p.CUR_YHotSpot, hot[index][1]);
        const int shade = index ? 100 : 10;
        auto colour = [](int k) { return RGB2TColor(k + 2, k + 1, k); };
        EXPECT_EQ(b.GetPixel(0, 0), colour(shade + 10));  // the top row is stored last
        EXPECT_EQ(b.GetPixel(1, 1), colour(shade + 1));
        if (index == 1) {
            // The AND mask marks pixel 3 of every row: it shows the background.
            EXPECT_EQ(b.GetPixel(3, 0), RGB2TColor(1, 2, 3));
            EXPECT_EQ(b.GetPixel(3, 1), RGB2TColor(1, 2, 3));
            EXPECT_EQ(b.GetPixel(2, 1), colour(shade + 2));
        }
    }
}

TEST(BmpRead, HeaderVersionsAreNamed) {
    // Files with 40-, 108- and 124-byte headers (the larger ones zero past 40).
    for (const auto& [size, name] : {std::pair<int, const char*>{40, " ver.3"}, {108, " ver.4"}, {124, " ver.5"}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> d = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
        d.insert(d.begin() + 54, std::size_t(size - 40), 0);
        d[14] = std::uint8_t(size);
        d[10] = std::uint8_t(14 + size);
        TBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(Read(d, b, p));
        p.FileType = ioBMP;
        const std::string text = p.GetFileTypeStr();
        EXPECT_EQ(text.substr(text.size() - std::string(name).size()), name) << text;
    }
}

TEST(BmpRead, RleRunsAndDeltasPastTheEdgesAreClipped) {
    // 4 x 2 RLE8, entry 0 blue, entry 1 red. Cases: codes, then the expected
    // rows, top row first (r = red, b = the first colour).
    std::vector<std::uint8_t> pal(1024, 0);
    pal[0] = 255;  // entry 0 blue
    pal[6] = 255;  // entry 1 red
    struct Case {
        const char* name;
        std::vector<std::uint8_t> codes;
        const char* top;
        const char* bottom;
    };
    const Case cases[] = {
        {"a run of 255 stops at the right edge", {255, 1, 0, 0, 0, 1}, "bbbb", "rrrr"},
        {"a run continues after a delta to the right edge",
         {1, 1, 0, 2, 200, 0, 3, 1, 0, 0, 2, 1, 0, 1},
         "rrbb",
         "rbbb"},
        {"a delta past the top ends the picture", {2, 1, 0, 2, 0, 200, 3, 1, 0, 0, 0, 1}, "bbbb", "rrbb"},
        {"a literal past the right edge", {0, 6, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1}, "rbbb", "rrrr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        TIOParamsVals p;
        std::string why;
        ASSERT_TRUE(Read(MakeBmp(4, 2, 8, 1, pal, c.codes), b, p, &why)) << why;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(b.GetPixel(x, 0), c.top[x] == 'r' ? clRed : clBlue) << "top " << x;
            EXPECT_EQ(b.GetPixel(x, 1), c.bottom[x] == 'r' ? clRed : clBlue) << "bottom " << x;
        }
    }
}
