// PNG adapter: depths and colour types, 1-bit palettes, backgrounds at the
// file's own depth, what the writer produces, damaged files, icons holding PNGs.
#include "codecs/pngfilt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "codecs/bmpfilt.h"
#include "io/ornelio.h"
#include "host/color.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
// A PNG built chunk by chunk: IHDR, optional PLTE/tRNS/bKGD, one IDAT of the
// given raw rows (each with its filter byte), IEND.
struct PngSpec {
    // type is the PNG colour type (0 grey, 2 RGB, 3 palette, 6 RGBA); an empty plte, trns or bkgd
    // leaves that chunk out; rows are uncompressed scanlines, each starting with its filter byte.
    int w, h, depth, type;
    std::string plte, trns, bkgd;
    std::string rows;
};
// Big-endian, most significant byte first: 13 becomes 00 00 00 0D.
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
}
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, std::uint32_t(data.size()));
    // Exactly four characters of type are taken, so the tag must be four letters. The CRC below
    // covers the type and the data but not the length, as PNG requires.
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}
std::string MakePng(const PngSpec& s) {
    std::string out("\x89PNG\r\n\x1a\n", 8), ihdr;
    Put32(ihdr, std::uint32_t(s.w));
    Put32(ihdr, std::uint32_t(s.h));
    // Bit depth, colour type, then compression, filter and interlace methods all 0.
    ihdr += char(s.depth), ihdr += char(s.type), ihdr += std::string(3, '\0');
    Chunk(out, "IHDR", ihdr);
    if (!s.plte.empty()) Chunk(out, "PLTE", s.plte);
    if (!s.trns.empty()) Chunk(out, "tRNS", s.trns);
    if (!s.bkgd.empty()) Chunk(out, "bKGD", s.bkgd);
    // compressBound gives the worst-case size; compress then sets n to the real length, which the
    // substr for IDAT uses.
    uLongf n = compressBound(uLong(s.rows.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(s.rows.data()),
             uLong(s.rows.size()));
    Chunk(out, "IDAT", z.substr(0, n));
    Chunk(out, "IEND", "");
    return out;
}
struct Decoded {
    TBitmap bmp;
    TIOParamsVals params;
    bool aborted = false;
    std::string reason;
};
// The bytes go into a memory stream rewound to 0, the read's abort flag points at a local atomic,
// and the flag and reason are copied into d; preview is passed through to the reader.
void Decode(const std::string& data, Decoded& d, bool preview = false) {
    TMemoryStream m;
    m.WriteBuffer(data.data(), std::int64_t(data.size()));
    m.SetPosition(0);
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    ReadPNGStream(m, d.bmp, d.params, rec, preview);
    d.aborted = abort;
    d.reason = rec.AbortReason;
}
// A writer abort fails the running test through EXPECT, but the bytes written so far are still
// returned.
std::string Encode(TBitmap& b, TIOParamsVals& p) {
    TMemoryStream m;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    WritePNGStream(m, b, p, rec);
    EXPECT_FALSE(abort) << rec.AbortReason;
    return std::string(m.Bytes().begin(), m.Bytes().end());
}
// The data of the first chunk of `type`, or "" when there is none.
std::string ChunkData(const std::string& png, const char* type) {
    // Chunks start after the 8-byte signature, and each spans 12 + n bytes (length, type, data,
    // CRC); the walk stops when fewer than 8 bytes remain.
    for (std::size_t i = 8; i + 8 <= png.size();) {
        const std::uint32_t n = (std::uint8_t(png[i]) << 24) | (std::uint8_t(png[i + 1]) << 16) |
                                (std::uint8_t(png[i + 2]) << 8) | std::uint8_t(png[i + 3]);
        if (png.compare(i + 4, 4, type) == 0) return png.substr(i + 8, n);
        i += 12 + n;
    }
    return {};
}
// Bits are most significant first, so 0x40 sets the second pixel of row 0 and 0x80 the first pixel
// of row 1; each row begins with filter byte 0.
const std::string kBits = std::string("\0\x40", 2) + std::string("\0\x80", 2);  // 2 x 2: pixel (1,0) and (0,1) set
}  // namespace

TEST(PngRead, OneBitPalettes) {
    struct Case {
        const char* name;
        std::string plte;
        TPixelFormat format;
        TColor set, clear;
    };
    // Black then white stays 1-bit as stored, white then black stays 1-bit with the colours
    // swapped, and any other pair becomes 24-bit colour.
    const Case cases[] = {
        {"black, white: as stored", std::string("\0\0\0\xff\xff\xff", 6), pf1bit, clWhite, clBlack},
        {"white, black: inverted", std::string("\xff\xff\xff\0\0\0", 6), pf1bit, clBlack, clWhite},
        {"red, blue: colour", std::string("\xff\0\0\0\0\xff", 6), pf24bit, clBlue, clRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        // Depth 1, colour type 3: a 2 x 2 palette image using the case's palette.
        Decode(MakePng({2, 2, 1, 3, c.plte, "", "", kBits}), d);
        ASSERT_FALSE(d.aborted) << d.reason;
        EXPECT_EQ(d.bmp.PixelFormat(), c.format);
        // Pixel (1, 0) is index 1, the second palette entry; in the red, blue case that is blue.
        EXPECT_EQ(d.bmp.GetPixel(1, 0), c.set);
        EXPECT_EQ(d.bmp.GetPixel(0, 0), c.clear);
        EXPECT_EQ(d.params.ColorMap.size(), 2u);
    }
    // 1-bit grey: 1 is white.
    Decoded g;
    // Colour type 0 with no palette, so set bits are white and clear bits black.
    Decode(MakePng({2, 2, 1, 0, "", "", "", kBits}), g);
    EXPECT_EQ(g.bmp.PixelFormat(), pf1bit);
    EXPECT_EQ(g.bmp.GetPixel(0, 1), clWhite);
}

TEST(PngRead, TransparencyOverTheFileOrTheDefaultBackground) {
    // 8-bit RGBA 1 x 1, half transparent red.
    const std::string rgba = std::string("\0\xff\0\0\x80", 5);
    struct Case {
        const char* name;
        std::string bkgd;
        TRGB preset, expectBg;
        TColor pixel;
    };
    // Half-transparent red over blue: red 255 × 128 / 255 = 128 and blue 255 × 127 / 255 = 127,
    // which the tolerance of 1 below absorbs.
    const Case cases[] = {
        {"no bKGD: PNG_Background", "", CreateRGB(0, 0, 255), CreateRGB(0, 0, 255), RGB2TColor(128, 0, 127)},
        {"bKGD at the file's depth", std::string("\0\0\0\xff\0\0", 6), CreateRGB(0, 0, 0), CreateRGB(0, 255, 0),
         RGB2TColor(128, 127, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        d.params.PNG_Background = c.preset;
        Decode(MakePng({1, 1, 8, 6, "", "", c.bkgd, rgba}), d);
        ASSERT_FALSE(d.aborted) << d.reason;
        // The file's bKGD replaces the preset PNG_Background; without one the preset stays.
        EXPECT_TRUE(EqualRGB(d.params.PNG_Background, c.expectBg));
        EXPECT_EQ(d.params.BitsPerSample, 8);
        EXPECT_EQ(d.params.SamplesPerPixel, 4);
        const TColor px = d.bmp.GetPixel(0, 0);
        // The three 8-bit channels of the TColor (shifts 0, 8 and 16) are each compared within 1,
        // so rounding of the blend passes.
        for (int k = 0; k < 24; k += 8) EXPECT_NEAR(int((px >> k) & 255), int((c.pixel >> k) & 255), 1);
    }
    // A bKGD written with the colour in the upper byte of an 8-bit file's
    // fields (which libpng refuses) is read by that upper byte.
    Decoded old;
    // The low byte of every bKGD field is 0, so reading only low bytes would give black; preview
    // is enough because only the record is checked.
    Decode(MakePng({1, 1, 8, 2, "", "", std::string("\xff\0\x80\0\0\0", 6), std::string("\0\1\2\3", 4)}), old, true);
    EXPECT_TRUE(EqualRGB(old.params.PNG_Background, CreateRGB(255, 128, 0)));
}

TEST(PngRead, DamagedFilesAreRefusedWithReasons) {
    // 2 x 2 grey at 8 bits: filter 0 then 1, 2, and filter 0 then 3, 4.
    const std::string good = MakePng({2, 2, 8, 0, "", "", "", std::string("\0\1\2\0\3\4", 6)});
    Decoded ok;
    Decode(good, ok);
    ASSERT_FALSE(ok.aborted) << ok.reason;
    std::string badCrc = good;
    // Byte 29 is the first CRC byte: 8 bytes of signature, 4 of length, 4 of type and 13 of IHDR
    // data come before it.
    badCrc[29] ^= 1;  // inside the IHDR's CRC
    // IEND is only 12 bytes, so cutting 20 also removes the end of the IDAT chunk.
    std::string cut = good.substr(0, good.size() - 20);
    // An ancillary chunk whose length asks for gigabytes is skipped unread.
    std::string hugeChunk = good.substr(0, 33) + std::string("\x7f\xff\xff\xf0sPLT", 8) + good.substr(33, 40);
    // The bare signature has no chunks at all; every input must abort with a reason that mentions
    // PNG.
    for (const std::string& data : {badCrc, cut, std::string("\x89PNG\r\n\x1a\n", 8), hugeChunk}) {
        Decoded d;
        Decode(data, d);
        EXPECT_TRUE(d.aborted);
        EXPECT_NE(d.reason.find("PNG"), std::string::npos) << d.reason;
    }
}

TEST(PngWrite, WhatTheRecordAsksFor) {
    TBitmap src = TestImage(20, 10);
    struct Case {
        const char* name;
        int bits, samples;
        int depth, type;
    };
    // Bits and samples choose the IHDR depth and colour type; 1 bit gives grey whatever the number
    // of samples.
    const Case cases[] = {
        {"24-bit colour", 8, 3, 8, 2},
        {"palette", 8, 1, 8, 3},
        {"1-bit grey", 1, 1, 1, 0},
        {"1 bit with three samples is still 1-bit grey", 1, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals p;
        p.BitsPerSample = c.bits, p.SamplesPerPixel = c.samples;
        // 300 dpi is 300 / 0.0254 = 11811.02 pixels per metre, stored as 11811 (0x2E23) in pHYs.
        p.DpiX = 300, p.DpiY = 72;
        p.PNG_Background = CreateRGB(10, 20, 30);
        TBitmap b(src);
        const std::string png = Encode(b, p);
        const std::string ihdr = ChunkData(png, "IHDR");
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(int(std::uint8_t(ihdr[8])), c.depth);
        EXPECT_EQ(int(std::uint8_t(ihdr[9])), c.type);
        // A palette of 256 entries at 3 bytes each is 768 bytes.
        if (c.type == 3) EXPECT_EQ(ChunkData(png, "PLTE").size(), 768u);
        const std::string phys = ChunkData(png, "pHYs");
        ASSERT_EQ(phys.size(), 9u);
        EXPECT_EQ(phys.substr(0, 4), std::string("\0\0\x2e\x23", 4));  // 11811 pixels per metre
        // 10, 20, 30 are written as three big-endian 16-bit fields.
        if (c.type == 2) EXPECT_EQ(ChunkData(png, "bKGD"), std::string("\0\x0a\0\x14\0\x1e", 6));  // at 8 bits
        Decoded d;
        Decode(png, d);
        ASSERT_FALSE(d.aborted) << d.reason;
        // Only the RGB output is compared exactly; the palette and 1-bit outputs reduce the
        // colours.
        if (c.type == 2) EXPECT_EQ(CompareImages(d.bmp, src), "");
        EXPECT_EQ(d.params.DpiX, 300);
    }
}

TEST(IconRead, PngCompressedEntriesCompositeOverTheBackground) {
    // A 2 x 1 RGBA PNG: opaque red, fully transparent.
    const std::string png =
        MakePng({2, 1, 8, 6, "", "", std::string("\0\0\xff\0", 4), std::string("\0\xff\0\0\xff\0\0\0\0", 9)});
    std::string ico = std::string("\0\0\1\0\1\0", 6);
    // Directory entry: width 2, height 1, colour count 0, reserved 0, planes 1, 32 bits per pixel.
    ico += std::string("\2\1\0\0\1\0\x20\0", 8);
    Put32(ico, 0);  // size and offset, little-endian, patched below
    Put32(ico, 0);
    const std::uint32_t size = std::uint32_t(png.size()), off = 22;
    // The entry's size at byte 14 and offset at byte 18 are patched in little-endian; offset 22 is
    // the 6-byte directory header plus the 16-byte entry.
    for (int i = 0; i < 4; ++i) ico[14 + i] = char(size >> (8 * i)), ico[18 + i] = char(off >> (8 * i));
    ico += png;
    TMemoryStream m;
    m.WriteBuffer(ico.data(), std::int64_t(ico.size()));
    m.SetPosition(0);
    TBitmap b;
    TIOParamsVals p;
    p.ICO_Background = CreateRGB(0, 255, 0);
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    ICOReadStream(m, b, p, false, rec);
    ASSERT_FALSE(abort) << rec.AbortReason;
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.GetPixel(0, 0), clRed);
    EXPECT_EQ(b.GetPixel(1, 0), clLime);  // the icon background, not the PNG's bKGD
}

TEST(PngRead, TheComponentsBackgroundAroundAFileLoad) {
    // A half-transparent pixel without bKGD is composited over the
    // component's background, which then stays; a bKGD colour becomes it.
    const std::string plain = TempPath(".png"), withBkgd = TempPath(".png");
    WriteFile(plain, MakePng({1, 1, 8, 6, "", "", "", std::string("\0\xff\0\0\x80", 5)}));
    WriteFile(withBkgd,
              MakePng({1, 1, 8, 6, "", "", std::string("\0\0\0\xff\0\0", 6), std::string("\0\xff\0\0\x80", 5)}));
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    // The component background is set to blue before the load, so the plain file's
    // half-transparent pixel blends over it.
    io.SetBackground(clBlue);
    io.LoadFromFile(plain);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_NEAR(int(b.GetPixel(0, 0) >> 16), 127, 1);  // half of the blue background
    EXPECT_EQ(io.GetBackground(), clBlue);
    io.LoadFromFile(withBkgd);
    // The second file's bKGD, pure green, becomes the component background.
    EXPECT_EQ(io.GetBackground(), clLime);
}
