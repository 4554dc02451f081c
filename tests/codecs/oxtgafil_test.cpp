// TGA writer layouts and codes, the extension area both ways, pixel layouts
// and origins, packets across rows, detection, hostile files.
#include "codecs/oxtgafil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/kit/codec.h"
#include "host/color.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
using Bytes = std::vector<std::uint8_t>;

// Encodes through the TGA codec into bytes. A failed write is reported as a non-fatal test failure
// that carries the codec's reason. The bytes are still returned, so the caller goes on with
// whatever was produced.
Bytes Write(TBitmap& b, TIOParamsVals& p) {
    CodecResult r;
    Bytes out = WriteBytes(ioTGA, b, p, &r);
    EXPECT_TRUE(r.ok) << r.reason;
    return out;
}
// Decodes bytes through the TGA codec and returns only the ok flag. The reason and the warnings
// are copied out only when the caller passes pointers for them.
bool Read(const Bytes& d, TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr,
          std::vector<std::string>* warnings = nullptr) {
    const CodecResult r = ReadBytes(ioTGA, d, b, p);
    if (reason) *reason = r.reason;
    if (warnings) *warnings = r.warnings;
    return r.ok;
}
// Builds the fixed 18-byte header. Byte 1 is the map type, byte 2 the image type, bytes 5–6 the
// map length, byte 7 the entry bits, bytes 12–15 width and height, byte 16 the pixel bits and byte
// 17 the descriptor. All 16-bit fields are little-endian, so a width of 300 gives byte 12 = 44 and
// byte 13 = 1. Bytes 0, 3–4 and 8–11 stay zero unless a test sets them.
Bytes Header(int type, int bits, int w, int h, int descriptor = 0x20, int mapType = 0, int mapLen = 0,
             int mapBits = 0) {
    Bytes d(18, 0);
    d[1] = std::uint8_t(mapType), d[2] = std::uint8_t(type);
    d[5] = std::uint8_t(mapLen), d[6] = std::uint8_t(mapLen >> 8), d[7] = std::uint8_t(mapBits);
    d[12] = std::uint8_t(w), d[13] = std::uint8_t(w >> 8), d[14] = std::uint8_t(h), d[15] = std::uint8_t(h >> 8);
    d[16] = std::uint8_t(bits), d[17] = std::uint8_t(descriptor);
    return d;
}
// Takes the left operand by value, so appending never alters the caller's vector.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Reads a little-endian 16-bit field, so bytes 0x00, 0x01 give 256.
int U16(const Bytes& d, std::size_t o) { return d[o] | (d[o + 1] << 8); }
}  // namespace

TEST(TgaWrite, HeaderLayoutsAndRoundTrips) {
    TBitmap rich = TestImage(23, 7);
    TBitmap few(23, 7, pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) few.SetPixel(x, y, RGB2TColor((x % 4) * 80, (y % 4) * 60, 9));
    TBitmap grey(23, 7, pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) {
            const int v = x * 11 + y > 250 ? 255 : x * 11 + y;  // white stays 255
            grey.SetPixel(x, y, RGB2TColor(v, v, v));
        }
    TBitmap bw(23, 7, pf1bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) bw.SetPixel(x, y, (x + y) % 3 ? clWhite : clBlack);
    // The first four numeric fields (bits, spp, grey, rle) are write parameters, and type,
    // fileBits and mapLen are the expected header bytes. In this table, types 1, 2 and 3 are
    // mapped, true colour and grey, and 9, 10 and 11 are their run-length forms. The 4-bit case
    // expects type 1 with a 16-entry map even though compression was requested.
    const struct {
        const char* name;
        const TBitmap* src;
        int bits, spp;
        bool grey, rle;
        int type, fileBits, mapLen;
    } cases[] = {
        {"24-bit raw", &rich, 8, 3, false, false, 2, 24, 0}, {"24-bit RLE", &rich, 8, 3, false, true, 10, 24, 0},
        {"8-bit raw", &few, 8, 1, false, false, 1, 8, 256},  {"8-bit RLE", &few, 8, 1, false, true, 9, 8, 256},
        {"grey raw", &grey, 8, 1, true, false, 3, 8, 0},     {"grey RLE", &grey, 8, 1, true, true, 11, 8, 0},
        {"16 colours", &few, 4, 1, false, true, 1, 8, 16},
        // One bit is stored as 8-bit grey, run-length coded when asked.
        {"1-bit RLE", &bw, 1, 1, false, true, 11, 8, 0},     {"1-bit raw", &bw, 1, 1, false, false, 3, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because the writer takes a non-const bitmap.
        TBitmap src(*c.src);
        TIOParamsVals p;
        p.BitsPerSample = c.bits, p.SamplesPerPixel = c.spp, p.TGA_GrayLevel = c.grey, p.TGA_Compressed = c.rle;
        // The origin position goes into the header and must come back in the read parameters.
        p.TGA_XPos = 3, p.TGA_YPos = 4;
        const Bytes d = Write(src, p);
        // Every output must be larger than the header plus a 495-byte extension area plus the
        // 26-byte footer, so each write carries both.
        ASSERT_GT(d.size(), 18u + 495u + 26u);
        EXPECT_EQ(d[2], c.type);
        EXPECT_EQ(d[16], c.fileBits);
        EXPECT_EQ(U16(d, 5), c.mapLen);
        EXPECT_EQ(d[17], 0x20);  // top-left origin
        EXPECT_EQ(d[0], 1);      // an empty identification text and its zero byte
        TBitmap r;
        TIOParamsVals rp;
        std::string why;
        ASSERT_TRUE(Read(d, r, rp, &why)) << why;
        // Every layout in the table, including 1-bit and mapped ones, reads back as 24-bit.
        EXPECT_EQ(r.PixelFormat(), pf24bit);
        EXPECT_EQ(rp.TGA_XPos, 3);
        EXPECT_EQ(rp.TGA_YPos, 4);
        // The compressed flag must follow the type code: 9 and above are the run-length types.
        EXPECT_EQ(rp.TGA_Compressed, c.type >= 9);
        // 1-bit sources were stored as grey, so the reader reports grey for them as well.
        EXPECT_EQ(rp.TGA_GrayLevel, c.grey || c.bits == 1);
        EXPECT_EQ(CompareImages(r, *c.src), "");
    }
}

// Row 0 is 200 white pixels. Row 1 starts 1, 2, 2, is filled with 9, and ends with 3.
TEST(TgaWrite, RunLengthPackets) {
    // 200 white pixels: a run of 128 and a run of 72. Then 1 2 2 3: a
    // literal (1), a run (2 2) and the last pixel as a literal.
    TBitmap b(200, 2, pf24bit);
    for (int x = 0; x < 200; ++x) b.SetPixel(x, 0, clWhite), b.SetPixel(x, 1, RGB2TColor(9, 9, 9));
    b.SetPixel(0, 1, RGB2TColor(1, 1, 1)), b.SetPixel(1, 1, RGB2TColor(2, 2, 2)), b.SetPixel(2, 1, RGB2TColor(2, 2, 2));
    b.SetPixel(199, 1, RGB2TColor(3, 3, 3));
    TIOParamsVals p;
    p.TGA_Compressed = true;
    const Bytes d = Write(b, p);
    // Pixel data start after the 18-byte header and the one-byte identification field (d[0] is 1).
    const std::size_t at = 18 + 1;
    EXPECT_EQ(d[2], 10);
    // A packet header with the high bit set is a run, and its low seven bits hold count − 1. So
    // 255 means a run of 128, followed by three colour bytes.
    EXPECT_EQ(d[at], 255);
    // The next packet sits four bytes later: 128 + 71 is a run of the remaining 72 white pixels,
    // so 128 + 72 fills the row exactly.
    EXPECT_EQ(d[at + 4], 128 + 71);
    // Row 1 opens with header 0 (a literal of one pixel, bytes 1 1 1), then 129 (a run of two,
    // bytes 2 2 2).
    EXPECT_EQ(Bytes(d.begin() + at + 8, d.begin() + at + 16), (Bytes{0, 1, 1, 1, 129, 2, 2, 2}));
    TBitmap r;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(d, r, rp));
    EXPECT_EQ(CompareImages(r, b), "");
}

TEST(TgaWrite, ExtensionAreaBothWays) {
    TBitmap b = TestImage(5, 3);
    TIOParamsVals p;
    p.TGA_Descriptor = std::string(300, 'x');  // longer than the field holds
    p.TGA_Author = "Ann Author";
    p.TGA_ImageName = "job 7";
    p.TGA_Date = 45000.5 + 61 / 86400.0;  // 2023-03-15 12:01:01
    p.TGA_Background = CreateRGB(10, 20, 30);
    p.TGA_Gamma = 2.2;
    p.TGA_AspectRatio = 7.5;  // 75000 / 10000 would not fit 16 bits
    const Bytes d = Write(b, p);
    // An identification length of 255 holds the 254 kept characters plus their terminating zero,
    // which is checked next.
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[18 + 254], 0);
    // The footer's first field is the extension offset. Only its three low bytes are assembled
    // here.
    const std::size_t ext = d[d.size() - 26] | (d[d.size() - 25] << 8) | (d[d.size() - 24] << 16);
    // The extension area is 495 bytes and sits directly in front of the 26-byte footer.
    ASSERT_EQ(ext + 495 + 26, d.size());
    // Compares 18 bytes, which covers the 17-character signature and its terminating zero.
    EXPECT_EQ(std::memcmp(&d[d.size() - 18], "TRUEVISION-XFILE.", 18), 0);
    // The extension area opens with its own size.
    EXPECT_EQ(U16(d, ext), 495);
    // Gamma is stored as a ratio: 22000 / 10000 gives back 2.2.
    EXPECT_EQ(U16(d, ext + 478), 22000);
    EXPECT_EQ(U16(d, ext + 480), 10000);
    EXPECT_EQ(U16(d, ext + 367), 3);  // month, day, year
    EXPECT_EQ(U16(d, ext + 369), 15);
    EXPECT_EQ(U16(d, ext + 371), 2023);
    EXPECT_EQ(U16(d, ext + 373), 12);
    // The background bytes start at ext + 470. The first is zero and red's 10 follows at 471.
    EXPECT_EQ(d[ext + 470], 0);
    EXPECT_EQ(d[ext + 471], 10);  // red, green, blue
    TBitmap r;
    TIOParamsVals rp;
    rp.TGA_GrayLevel = true;  // left from an earlier load: reset
    ASSERT_TRUE(Read(d, r, rp));
    EXPECT_EQ(rp.TGA_Descriptor, std::string(254, 'x'));
    EXPECT_EQ(rp.TGA_Author, "Ann Author");
    EXPECT_EQ(rp.TGA_ImageName, "job 7");
    // The date is rebuilt from the stored calendar fields, so it is compared with a tolerance.
    EXPECT_NEAR(rp.TGA_Date, p.TGA_Date, 1e-6);
    EXPECT_EQ(rp.TGA_Background, p.TGA_Background);
    EXPECT_DOUBLE_EQ(rp.TGA_Gamma, 2.2);
    EXPECT_DOUBLE_EQ(rp.TGA_AspectRatio, 7.5);
    EXPECT_FALSE(rp.TGA_GrayLevel);
    EXPECT_EQ(CompareImages(r, b), "");

    // Without footer, or with an extension offset outside the file, the defaults hold.
    for (bool badOffset : {false, true}) {
        SCOPED_TRACE(badOffset ? "offset outside" : "no footer");
        // "No footer" strips the footer and the extension area. "Offset outside" keeps them but
        // raises the offset's third byte to 0x7F, far past the file's end.
        Bytes e = badOffset ? d : Bytes(d.begin(), d.end() - 26 - 495);
        if (badOffset) e[e.size() - 24] = 0x7F;
        TIOParamsVals q;
        q.TGA_Author = "old";
        q.TGA_Gamma = 1.0;
        // Stale values in q must be replaced by defaults: an empty author, gamma 2.2 and aspect
        // ratio 1.0.
        ASSERT_TRUE(Read(e, r, q));
        EXPECT_EQ(q.TGA_Author, "");
        EXPECT_DOUBLE_EQ(q.TGA_Gamma, 2.2);
        EXPECT_DOUBLE_EQ(q.TGA_AspectRatio, 1.0);
    }
}

TEST(TgaRead, PixelLayoutsAndOrigins) {
    // Each case gives the expected colours of pixels (0,0) and (1,0) and the sample layout that
    // the reader reports.
    const struct {
        const char* name;
        Bytes data;
        TColor first, second;
        int bits, spp;
    } cases[] = {
        // 16-bit 5-5-5: 0x7C00 is full red, 0x001F full blue.
        {"16-bit", Header(2, 16, 2, 1) + Bytes{0x00, 0x7C, 0x1F, 0x00}, RGB2TColor(255, 0, 0), RGB2TColor(0, 0, 255), 5,
         3},
        {"32-bit", Header(2, 32, 2, 1) + Bytes{1, 2, 3, 0, 4, 5, 6, 255}, RGB2TColor(3, 2, 1), RGB2TColor(6, 5, 4), 8,
         4},
        {"grey and alpha", Header(3, 16, 2, 1) + Bytes{7, 0, 200, 255}, RGB2TColor(7, 7, 7), RGB2TColor(200, 200, 200),
         8, 1},
        {"grey without map", Header(1, 8, 2, 1) + Bytes{7, 200}, RGB2TColor(7, 7, 7), RGB2TColor(200, 200, 200), 8, 1},
        {"right to left", Header(2, 24, 2, 1, 0x30) + Bytes{1, 2, 3, 4, 5, 6}, RGB2TColor(6, 5, 4), RGB2TColor(3, 2, 1),
         8, 3},
        // A 16-bit colour map starting at entry 2; 4-bit indexes packed high nibble first.
        {"4-bit mapped",
         [] {
             // A colour map of type 1 holds two 16-bit entries. Setting d[3] makes its first index
             // 2, so pixel value 2 selects the red entry 0x7C00 and value 3 the green entry
             // 0x03E0. Byte 0x23 supplies 2 from its high nibble and 3 from its low one.
             Bytes d = Header(1, 4, 2, 1, 0x20, 1, 2, 16);
             d[3] = 2;
             return d + Bytes{0x00, 0x7C, 0xE0, 0x03} + Bytes{0x23};
         }(),
         RGB2TColor(255, 0, 0), RGB2TColor(0, 255, 0), 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap r;
        TIOParamsVals p;
        std::string why;
        ASSERT_TRUE(Read(c.data, r, p, &why)) << why;
        EXPECT_EQ(r.GetPixel(0, 0), c.first);
        EXPECT_EQ(r.GetPixel(1, 0), c.second);
        EXPECT_EQ(p.BitsPerSample, c.bits);
        EXPECT_EQ(p.SamplesPerPixel, c.spp);
    }
    // Bottom-left origin: the first file row is the bottom one; a packet
    // carries from one row into the next and stops at the image's end.
    TBitmap r;
    TIOParamsVals p;
    std::vector<std::string> warnings;
    // Grey run-length data in a 3×2 image with descriptor 0. The first packet 0x83 is a run of
    // four 5s: three fill the bottom row (y = 1) and one begins row 0. The second run of four 9s
    // has only two pixels left, is cut at the image's end, and raises no warning.
    ASSERT_TRUE(Read(Header(11, 8, 3, 2, 0) + Bytes{0x83, 5, 0x83, 9}, r, p, nullptr, &warnings));
    EXPECT_EQ(r.GetPixel(0, 1), RGB2TColor(5, 5, 5));
    EXPECT_EQ(r.GetPixel(0, 0), RGB2TColor(5, 5, 5));
    EXPECT_EQ(r.GetPixel(1, 0), RGB2TColor(9, 9, 9));
    EXPECT_TRUE(p.TGA_GrayLevel);
    EXPECT_TRUE(warnings.empty());
    // A 1×1 32-bit image: the reader drops the alpha channel and records exactly one warning.
    ASSERT_TRUE(Read(Header(2, 32, 1, 1) + Bytes{1, 2, 3, 4}, r, p, nullptr, &warnings));
    EXPECT_EQ(warnings.size(), 1u);  // the alpha channel was dropped
}

TEST(TgaRead, HostileFilesStopWithAReason) {
    // A mapped header with 300 24-bit entries, which needs 900 map bytes, followed by two pixel
    // indexes.
    Bytes bigMap = Header(1, 8, 2, 1, 0x20, 1, 300, 24);
    bigMap[3] = 0xFF, bigMap[4] = 0xFF;  // first entry 65535: nothing of it lands in the table
    bigMap = bigMap + Bytes(900, 1) + Bytes{0, 255};
    TBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(Read(bigMap, b, p));  // entries past 255 are skipped, not stored
    const struct {
        const char* name;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"unknown type", Header(5, 8, 2, 1) + Bytes{1, 2}, "image type 5"},
        {"unsupported layout", Header(2, 8, 2, 1) + Bytes{1, 2}, "type 2 with 8 bits"},
        {"packed RLE", Header(11, 1, 2, 1) + Bytes{1, 2}, "run-length encoded TGA images of type 11 with 1 bits"},
        {"map entries", Header(1, 8, 2, 1, 0x20, 1, 2, 8) + Bytes{1, 2, 3, 4}, "entries of 8 bits"},
        {"map truncated", Header(1, 8, 2, 1, 0x20, 1, 200, 24) + Bytes{1, 2}, "colour map entries are truncated"},
        {"raw truncated", Header(2, 24, 2, 2) + Bytes(7, 1), "pixel data are truncated (7 of 12"},
        {"RLE ends", Header(10, 24, 2, 2) + Bytes{0x81, 1, 2, 3}, "run-length data end in row 1"},
        {"no width", Header(2, 24, 0, 2), "width and height must be positive"},
        {"header", Bytes(10, 2), "header is truncated"},
    };
    // Reuses b and p from the previous load. Each case must fail with a reason containing the
    // given text, for example 7 bytes where a 2×2 24-bit image needs 12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(Read(c.data, b, p, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(TgaDetect, HeadersAndPortableMaps) {
    const TOXFormatDescriptor* f = OXFormatDescriptorOf(ioTGA);
    // The TGA format must be registered with a detection probe.
    ASSERT_TRUE(f && f->Try);
    // Runs the probe on an in-memory copy and requires the stream position to be back at 0
    // afterwards, whatever the outcome.
    auto probe = [&](const Bytes& d) {
        TMemoryStream m;
        m.WriteBuffer(d.data(), std::int64_t(d.size()));
        m.SetPosition(0);
        const bool hit = TryTGA(m);
        EXPECT_EQ(m.GetPosition(), 0);
        return hit;
    };
    EXPECT_TRUE(probe(Header(2, 24, 2, 1) + Bytes(6, 0)));
    EXPECT_TRUE(probe(Header(11, 8, 2, 1) + Bytes(6, 0)));
    // A valid image type with 12 bits per pixel is rejected.
    EXPECT_FALSE(probe(Header(2, 12, 2, 1) + Bytes(6, 0)));
    EXPECT_FALSE(probe(Header(2, 24, 2, 1, 0x20, 2) + Bytes(6, 0)));  // colour map type 2
    // A portable-map text header, padded to 30 bytes with 10s. Byte 16 is set to 24 so the
    // bits-per-pixel slot looks plausible, and the probe must still refuse it.
    Bytes pnm = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n'};
    pnm.resize(30, 10);
    pnm[16] = 24;
    EXPECT_FALSE(probe(pnm));
    // A buffer shorter than the 18-byte header is rejected.
    EXPECT_FALSE(probe(Bytes(10, 2)));
}
