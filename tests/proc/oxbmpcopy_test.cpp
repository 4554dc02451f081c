// Bitmap, rectangle, bit-run and polygon copies; packed DIBs.
#include "proc/oxbmpcopy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/oxmask.h"
#include "host/color.h"
#include "proc/oxdib.h"

using namespace ornel;

namespace {
// Builds every test image the same way: pixels are drawn in 24-bit and only then converted, so a
// 1-bit pattern is the conversion of the coloured one. Because 37 and 11 are both odd, the white
// test is true exactly where x + y is odd, which gives a checkerboard.
TBitmap Pattern(int w, int h, TPixelFormat pf) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, ((x * 37 + y * 11) & 1) ? clWhite : RGB2TColor(x * 20, y * 30, 7));
    if (pf != pf24bit) b.SetPixelFormat(pf);
    return b;
}
// Compares through GetPixel rather than raw rows, so bitmaps with different row padding or formats
// can still compare equal. It returns false at the first size or pixel difference.
bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}
}  // namespace

TEST(OxBmpCopy, WholeAndRectangleCopies) {
    // A 0×0 source is expected to give a 1-pixel-wide copy that keeps its 1-bit format, not an
    // empty bitmap.
    TBitmap empty(0, 0, pf1bit), d;
    OXCopyBitmap(empty, d);
    EXPECT_EQ(d.Width(), 1);
    EXPECT_EQ(d.PixelFormat(), pf1bit);
    for (TPixelFormat pf : {pf24bit, pf1bit}) {
        SCOPED_TRACE(pf);
        const TBitmap src = Pattern(13, 5, pf);
        auto clone = OXCloneBitmap(src);
        EXPECT_TRUE(Same(*clone, src));
        TBitmap r;
        // Zero width and height run to the far edges: 13 − 3 = 10 columns and 5 − 1 = 4 rows.
        _CopyBitmapRect(src, r, 3, 1, 0, 0);  // 0 = to the edge
        ASSERT_EQ(r.Width(), 10);
        ASSERT_EQ(r.Height(), 4);
        EXPECT_EQ(r.GetPixel(0, 0), src.GetPixel(3, 1));
        EXPECT_EQ(r.GetPixel(9, 3), src.GetPixel(12, 4));
        // The requested 100×100 is cut to what is left from (5, 2): 13 − 5 = 8 columns.
        _CopyBitmapRect(src, r, 5, 2, 100, 100);  // clipped
        EXPECT_EQ(r.Width(), 8);
    }
}

TEST(OxBmpCopy, CopyBitsKeepsNeighbours) {
    std::uint8_t src[3] = {0xFF, 0xFF, 0xFF}, dst[3] = {0, 0, 0};
    // A 10-bit run starting at bit 3 of dst, counted from the most significant bit, fills bits 3–7
    // of byte 0 (0x1F) and the top 5 bits of byte 1 (0xF8). Byte 2 stays 0.
    _CopyBits(dst, src, 3, 10, 5);
    EXPECT_EQ(dst[0], 0x1F);
    EXPECT_EQ(dst[1], 0xF8);
    EXPECT_EQ(dst[2], 0x00);
    std::uint8_t s2[2] = {0xA5, 0x3C}, d2[2] = {0xFF, 0xFF};
    _CopyBits(d2, s2, 0, 16, 0);
    EXPECT_EQ(d2[0], 0xA5);
    EXPECT_EQ(d2[1], 0x3C);
}

TEST(OxBmpCopy, PolygonCopiesClipToThePolygons) {
    const TBitmap src = Pattern(10, 10, pf24bit);
    TBitmap dst(10, 10, pf24bit);
    const std::vector<TPoint> tri = {{0, 0}, {6, 0}, {0, 6}};
    // The polygon is in source coordinates and is drawn shifted by (2, 2). So dst (5, 5) maps to
    // src (3, 3), which lies on the hypotenuse x + y = 6 and is expected to stay unfilled.
    _CopyPolygonBitmap(dst, src, 2, 2, tri.data(), int(tri.size()));
    EXPECT_EQ(dst.GetPixel(2, 2), src.GetPixel(0, 0));  // inside, shifted by (2, 2)
    EXPECT_EQ(dst.GetPixel(5, 5), clBlack);             // outside the triangle

    TBitmap poly;
    // The rectangle 2..8 sets the result to 6 pixels wide, and the result is indexed from (2, 2).
    // Result (5, 5) is src (7, 7), which is outside the triangle.
    _CopyBitmapPoly(src, poly, 2, 2, 8, 8, std::vector<TPoint>{{2, 2}, {8, 2}, {2, 8}}.data(), 3);
    EXPECT_EQ(poly.Width(), 6);
    EXPECT_EQ(poly.GetPixel(0, 0), src.GetPixel(2, 2));
    EXPECT_EQ(poly.GetPixel(5, 5), clBlack);

    TBitmap moved(2, 2, pf24bit);
    const std::vector<TPoint> square = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    // The square's top-left (1, 1) lands on (5, 6), an offset of (4, 5), so moved (7, 8) holds src
    // (3, 3). The 2×2 destination has to grow to hold it.
    _CopyPolygonToPoint(src, square.data(), 4, Point(5, 6), moved);
    EXPECT_GE(moved.Width(), 9);
    EXPECT_GE(moved.Height(), 10);
    EXPECT_EQ(moved.GetPixel(5, 6), src.GetPixel(1, 1));
    EXPECT_EQ(moved.GetPixel(7, 8), src.GetPixel(3, 3));
    TBitmap back(1, 1, pf24bit);
    // This is the reverse move: pixels are read at (5, 6) in moved and written back at the
    // polygon's own place. The 1×1 target must grow for (2, 2) to be checked.
    _CopyPointToPolygon(moved, square.data(), 4, Point(5, 6), back);
    EXPECT_EQ(back.GetPixel(2, 2), src.GetPixel(2, 2));
    const TBitmap before(back);
    _CopyPolygonToPoint(src, square.data(), 2, Point(0, 0), back);  // fewer than 3 points: nothing
    EXPECT_TRUE(Same(back, before));
}

TEST(OxDib, RoundTripsAndDecodesEveryDepth) {
    for (TPixelFormat pf : {pf24bit, pf1bit}) {
        SCOPED_TRACE(pf);
        const TBitmap src = Pattern(11, 7, pf);
        const auto dib = _CopyBitmaptoDIB(src, 0, 0, 0, 0);
        TBitmap back;
        EXPECT_EQ(_CopyDIB2Bitmap(dib.data(), dib.size(), back), pf == pf1bit ? 1 : 24);
        EXPECT_EQ(back.PixelFormat(), pf);
        EXPECT_TRUE(Same(back, src));
    }
    // A 16-bit DIB, compression 0, pixel 7FFF: white (5-bit channels scaled to the full range).
    std::vector<std::uint8_t> d16(40 + 4, 0);
    // The header bytes follow the BITMAPINFOHEADER layout: size at 0, width at 4, height at 8,
    // planes at 12, bit count at 14, compression at 16 and colours used at 32. Pixel rows follow
    // the 40 bytes, each padded to 4 bytes, hence 40 + 4 for one 16-bit pixel.
    d16[0] = 40;
    d16[4] = 1;
    d16[8] = 1;
    d16[12] = 1;
    d16[14] = 16;
    d16[40] = 0xFF;
    d16[41] = 0x7F;
    TBitmap b16;
    EXPECT_EQ(_CopyDIB2Bitmap(d16.data(), d16.size(), b16), 16);
    EXPECT_EQ(b16.GetPixel(0, 0), 0xFFFFFF);
    // 5-6-5 masks give the colours the masks define.
    std::vector<std::uint8_t> m565(40 + 12 + 4, 0);
    m565[0] = 40;
    m565[4] = 1;
    m565[8] = 1;
    m565[12] = 1;
    m565[14] = 16;
    // Compression 3 means the three 32-bit channel masks follow the header at bytes 40–51. The
    // pixel then sits at 52, stored little-endian, so 0x07E0 is written as E0 07.
    m565[16] = 3;
    const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(&m565[40], masks, 12);
    m565[52] = 0xE0;
    m565[53] = 0x07;  // pure green
    EXPECT_EQ(_CopyDIB2Bitmap(m565.data(), m565.size(), b16), 16);
    EXPECT_EQ(b16.GetPixel(0, 0), 0x00FF00);
    // Negative height: rows are top-down.
    std::vector<std::uint8_t> td(40 + 8, 0);
    td[0] = 40;
    td[4] = 1;
    // Bytes FE FF FF FF give a height of −2, which means two top-down rows of 4 bytes each (3 + 1
    // padding). Byte 42 is the third byte of the first pixel, red in the BGR order.
    td[8] = 0xFE;
    td[9] = td[10] = td[11] = 0xFF;
    td[12] = 1;
    td[14] = 24;
    td[40 + 2] = 0xFF;  // first stored row: red
    TBitmap t;
    EXPECT_EQ(_CopyDIB2Bitmap(td.data(), td.size(), t), 24);
    EXPECT_EQ(t.GetPixel(0, 0), clRed);
    EXPECT_EQ(t.GetPixel(0, 1), clBlack);
    // A 1-bit palette with white first: bits are inverted so that 1 stays white.
    const TBitmap one = Pattern(9, 3, pf1bit);
    auto dib1 = _CopyBitmaptoDIB(one, 0, 0, 0, 0);
    // Swapping the two 4-byte palette entries and inverting every data byte from 48 on describes
    // the same picture with white as entry 0.
    for (int i = 0; i < 4; ++i) std::swap(dib1[40 + i], dib1[44 + i]);
    for (std::size_t i = 48; i < dib1.size(); ++i) dib1[i] = std::uint8_t(~dib1[i]);
    TBitmap inv;
    _CopyDIB2Bitmap(dib1.data(), dib1.size(), inv);
    EXPECT_TRUE(Same(inv, one));
    // A 1-bit DIB with coloured entries keeps its colours.
    auto red = _CopyBitmaptoDIB(one, 0, 0, 0, 0);
    // Palette bytes are in BGR order, so byte 42 is the red of entry 0. A non-black/white table
    // makes the decoder return a 24-bit bitmap.
    red[40] = 0, red[41] = 0, red[42] = 255;  // entry 0 red
    TBitmap rb;
    EXPECT_EQ(_CopyDIB2Bitmap(red.data(), red.size(), rb), 1);
    EXPECT_EQ(rb.PixelFormat(), pf24bit);
    EXPECT_EQ(rb.GetPixel(1, 0), one.GetPixel(1, 0) == clWhite ? clWhite : clRed);
    // A 24-bit DIB that carries a colour table reads its rows after the table.
    TBitmap px(1, 1, pf24bit);
    px.SetPixel(0, 0, clLime);
    auto withTable = _CopyBitmaptoDIB(px, 0, 0, 0, 0);
    // Offset 32 is the colours-used count. Eight bytes, two 4-byte entries, are inserted after the
    // header, so the rows must be read from byte 48.
    withTable[32] = 2;  // two colours used
    withTable.insert(withTable.begin() + 40, 8, 0x77);
    TBitmap wt;
    EXPECT_EQ(_CopyDIB2Bitmap(withTable.data(), withTable.size(), wt), 24);
    EXPECT_EQ(wt.GetPixel(0, 0), clLime);
}

TEST(OxDib, UnsupportedFormatsGiveNoBlock) {
    TBitmap b8(4, 4, pf8bit);
    EXPECT_TRUE(_CopyBitmaptoDIB(b8, 0, 0, 0, 0).empty());
    TBitmap b24(4, 4, pf24bit);
    EXPECT_TRUE(_CopyBitmaptoDIB(b24, 2, 2, 2, 3).empty());  // empty rectangle
    // 40 header bytes plus 4 rows of 12 bytes (4 pixels × 3, already a multiple of 4) and no
    // colour table.
    EXPECT_EQ(_CopyBitmaptoDIB(b24, 0, 0, 0, 0).size(), 40u + 12u * 4u);
}

TEST(OxDib, HostileHeadersAreRefusedAndLeaveTheBitmap) {
    const TBitmap src = Pattern(4, 4, pf24bit);
    const auto good = _CopyBitmaptoDIB(src, 0, 0, 0, 0);
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        std::size_t size;
    };
    const Case cases[] = {
        {"truncated rows", 0, 40, good.size() - 1},
        {"huge width", 4, 0x7FFFFFFF, good.size()},
        {"zero height", 8, 0, good.size()},
        {"header size past the block", 0, 4000, good.size()},
        {"RLE8", 16, 1, good.size()},
        {"unknown depth", 14, 7, good.size()},
        {"too many colours", 32, 300, good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = good;
        // The bit count at offset 14 is a 2-byte field, so only 2 bytes are patched there. All
        // other fields take 4.
        std::memcpy(&d[c.offset], &c.value, c.offset == 14 ? 2 : 4);
        // With an 8-bit depth a table holds at most 256 entries, so 300 colours used is out of
        // range.
        if (std::string(c.name) == "too many colours") d[14] = 8;
        TBitmap keep(2, 2, pf24bit);
        keep.SetPixel(1, 1, clRed);
        // A refused block returns 0 and must leave the destination's size and pixels as they were.
        EXPECT_EQ(_CopyDIB2Bitmap(d.data(), c.size, keep), 0);
        EXPECT_EQ(keep.Width(), 2);
        EXPECT_EQ(keep.GetPixel(1, 1), clRed);
    }
    TBitmap k;
    EXPECT_EQ(_CopyDIB2Bitmap(good.data(), 39, k), 0);
    EXPECT_EQ(_CopyDIB2Bitmap(nullptr, 100, k), 0);
    // An 8-bit DIB with a 2-colour table: indexes past the table read black.
    std::vector<std::uint8_t> d8(40 + 8 + 4, 0);
    d8[0] = 40;
    d8[4] = 2;
    d8[8] = 1;
    d8[12] = 1;
    d8[14] = 8;
    d8[32] = 2;
    d8[44] = 0xFF;
    d8[45] = 0xFF;
    d8[46] = 0xFF;  // entry 1 white
    d8[48] = 1;
    d8[49] = 200;
    TBitmap p8;
    EXPECT_EQ(_CopyDIB2Bitmap(d8.data(), d8.size(), p8), 8);
    EXPECT_EQ(p8.GetPixel(0, 0), clWhite);
    EXPECT_EQ(p8.GetPixel(1, 0), clBlack);
}

TEST(OxDib, DrawEmulationAndBlockCopies) {
    const TBitmap src = Pattern(6, 4, pf24bit);
    const auto dib = _CopyBitmaptoDIB(src, 0, 0, 0, 0);
    TBitmap canvasBmp(12, 8, pf24bit);
    // The 6×4 source is stretched onto 12×8, so the corner (11, 7) comes from src (5, 3).
    EXPECT_TRUE(DrawDibDrawEmu(0, canvasBmp.Canvas(), 0, 0, 12, 8, dib.data(), dib.size(), 0, 0, 6, 4));
    EXPECT_EQ(canvasBmp.GetPixel(11, 7), src.GetPixel(5, 3));
    EXPECT_FALSE(DrawDibDrawEmu(7, canvasBmp.Canvas(), 0, 0, 12, 8, dib.data(), dib.size(), 0, 0, 6, 4));

    // A 24-bit bitmap into a bottom-up 24-bit block and back, clipped at the block's edge.
    std::vector<std::uint8_t> block(std::size_t(_BitmapRowLen(5, 24)) * 3, 0);
    TBitmap b(src);
    // With true the bitmap area from (1, 1) is written into the block from (2, 1). The 10×10
    // request is cut to the block's remaining 3 columns and 2 rows, so bitmap (4, 2) is never
    // copied.
    OXBitmapMapXCopy(b, 1, 1, block.data(), 5, 3, 24, 2, 1, 10, 10, true);
    TBitmap back(6, 4, pf24bit);
    OXBitmapMapXCopy(back, 1, 1, block.data(), 5, 3, 24, 2, 1, 3, 2, false);
    EXPECT_EQ(back.GetPixel(1, 1), src.GetPixel(1, 1));
    EXPECT_EQ(back.GetPixel(3, 2), src.GetPixel(3, 2));
    EXPECT_EQ(back.GetPixel(4, 2), clBlack);  // past the block's width
    // A 1-bit bitmap into a 24-bit block: white bits become white pixels.
    TBitmap one(3, 1, pf1bit);
    one.SetPixel(1, 0, clWhite);
    std::vector<std::uint8_t> rgb(12, 7);
    // The 12-byte buffer is one 24-bit row of 3 pixels, 9 bytes padded to 12. Byte 3 starts pixel
    // 1 and byte 0 starts pixel 0, and both overwrite the initial 7s.
    OXBitmapMapXCopy(one, 0, 0, rgb.data(), 3, 1, 24, 0, 0, 3, 1, true);
    EXPECT_EQ(rgb[3], 255);
    EXPECT_EQ(rgb[0], 0);
}
