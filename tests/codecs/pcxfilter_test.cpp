// PCX writer codes and layouts, round trips of every depth, hostile headers
// and data, the stream headers.
#include "codecs/pcxfilter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/kit/codec.h"
#include "core/oxscreen.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes Write(TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr) {
    CodecResult r;
    Bytes out = WriteBytes(ioPCX, b, p, &r);
    if (reason) *reason = r.reason;
    return out;
}
bool Read(const Bytes& d, TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr, bool preview = false) {
    const CodecResult r = ReadBytes(ioPCX, d, b, p, preview);
    if (reason) *reason = r.reason;
    return r.ok;
}
// A 128-byte header; the palette entries of the header are 0.
Bytes Header(int bits, int planes, int w, int h, int bpl, int encoding = 1) {
    Bytes d(128, 0);
    d[0] = 10, d[1] = 5, d[2] = std::uint8_t(encoding), d[3] = std::uint8_t(bits);
    d[8] = std::uint8_t(w - 1), d[9] = std::uint8_t((w - 1) >> 8);
    d[10] = std::uint8_t(h - 1), d[11] = std::uint8_t((h - 1) >> 8);
    d[65] = std::uint8_t(planes);
    d[66] = std::uint8_t(bpl), d[67] = std::uint8_t(bpl >> 8);
    return d;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Trailer() {
    Bytes t(769, 0);
    t[0] = 12;
    for (int i = 0; i < 256; ++i) t[1 + 3 * i] = std::uint8_t(i);  // red = index
    return t;
}
}  // namespace

TEST(PcxWrite, LineCodesAndLayout) {
    // 3 pixels of 24 bits: 8 bits, 3 planes, 4 bytes per line; each plane line
    // of three values below 192 is the three values and a zero pad byte.
    TBitmap b(3, 1, pf24bit);
    b.SetPixel(0, 0, RGB2TColor(1, 2, 3)), b.SetPixel(1, 0, RGB2TColor(4, 5, 6)), b.SetPixel(2, 0, RGB2TColor(7, 8, 9));
    TIOParamsVals p;
    const Bytes d = Write(b, p);
    EXPECT_EQ(d[3], 8);
    EXPECT_EQ(d[65], 3);
    EXPECT_EQ(d[66], 4);
    EXPECT_EQ(d[68], 0);  // palette interpretation 0 for 24 bits
    EXPECT_EQ(Bytes(d.begin() + 128, d.end()), (Bytes{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0}));

    // A run of 100 equal bytes is (255, v), (229, v); a single 200 is (193, 200).
    TBitmap g(101, 1, pf24bit);
    for (int x = 0; x < 100; ++x) g.SetPixel(x, 0, RGB2TColor(7, 7, 7));
    g.SetPixel(100, 0, RGB2TColor(200, 200, 200));
    const Bytes e = Write(g, p);
    EXPECT_EQ(Bytes(e.begin() + 128, e.begin() + 128 + 6), (Bytes{255, 7, 229, 7, 193, 200}));
    EXPECT_EQ(e[128 + 6], 0);  // odd width: the pad sample
    TBitmap r;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(e, r, rp));
    EXPECT_EQ(CompareImages(r, g), "");
}

TEST(PcxWrite, EveryDepthRoundTrips) {
    TBitmap rich = TestImage(23, 7);
    TBitmap few(23, 7, pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) few.SetPixel(x, y, RGB2TColor((x % 4) * 80, y * 40, 200));  // 4 x 7 colours
    TBitmap sixteen(23, 7, pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) sixteen.SetPixel(x, y, RGB2TColor((x % 4) * 80, (y % 4) * 60, 9));
    TBitmap bw(23, 7, pf1bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x) bw.SetPixel(x, y, (x + y) % 3 ? clWhite : clBlack);
    const struct {
        const char* name;
        const TBitmap* src;
        int bits, spp, fileBits, planes;
    } cases[] = {
        {"24-bit", &rich, 8, 3, 8, 3},         {"8-bit", &few, 8, 1, 8, 1},
        {"4-bit", &sixteen, 4, 1, 4, 1},       {"1-bit", &bw, 1, 1, 1, 1},
        {"32 maps to 24", &rich, 8, 4, 8, 3},  {"2 maps to 4", &sixteen, 2, 1, 4, 1},
        {"16 maps to 24", &rich, 16, 1, 8, 3},
    };
    for (const auto& c : cases)
        for (TIOPCXCompression comp : {ioPCX_RLE, ioPCX_UNCOMPRESSED}) {
            SCOPED_TRACE(std::string(c.name) + (comp == ioPCX_RLE ? " RLE" : " raw"));
            TBitmap src(*c.src);
            TIOParamsVals p;
            p.BitsPerSample = c.bits, p.SamplesPerPixel = c.spp, p.PCX_Compression = comp, p.DpiX = 150, p.DpiY = 75;
            const Bytes d = Write(src, p);
            ASSERT_GT(d.size(), 128u);
            EXPECT_EQ(d[2], comp == ioPCX_RLE ? 1 : 0);
            EXPECT_EQ(d[3], c.fileBits);
            EXPECT_EQ(d[65], c.planes);
            EXPECT_EQ(d[66] % 2, 0);  // bytes per line are even
            TBitmap r;
            TIOParamsVals rp;
            std::string why;
            ASSERT_TRUE(Read(d, r, rp, &why)) << why;
            EXPECT_EQ(r.PixelFormat(), c.fileBits == 1 ? pf1bit : pf24bit);
            EXPECT_EQ(rp.DpiX, 150);
            EXPECT_EQ(rp.DpiY, 75);
            EXPECT_EQ(rp.PCX_Compression, comp);
            EXPECT_EQ(CompareImages(r, *c.src), "");
        }
}

TEST(PcxRead, OneBitImagesShowTheirHeaderColours) {
    // A red and green image written at one bit keeps its two colours in the
    // header palette and reads back as those colours.
    TBitmap two(11, 3, pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) two.SetPixel(x, y, (x + y) % 2 ? RGB2TColor(255, 0, 0) : RGB2TColor(0, 160, 0));
    TIOParamsVals p;
    p.BitsPerSample = 1, p.SamplesPerPixel = 1;
    const Bytes d = Write(two, p);
    ASSERT_EQ(d[3], 1);
    TBitmap back;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(d, back, rp));
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    EXPECT_EQ(CompareImages(back, two), "");

    // Header palettes of a hand-made 1-bit row 0b10100000 (pixels 1, 0, 1):
    // black and white or one colour twice (a zero palette) stay 1-bit.
    const struct {
        const char* name;
        std::uint8_t c0[3], c1[3];
        bool oneBit;
        TColor first, second;
    } cases[] = {
        {"black, white", {0, 0, 0}, {255, 255, 255}, true, clWhite, clBlack},
        {"zero palette", {0, 0, 0}, {0, 0, 0}, true, clWhite, clBlack},
        {"blue, yellow", {0, 0, 255}, {255, 255, 0}, false, RGB2TColor(255, 255, 0), RGB2TColor(0, 0, 255)},
        {"white, black", {255, 255, 255}, {0, 0, 0}, false, clBlack, clWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = Header(1, 1, 3, 1, 2, 0);
        std::memcpy(&f[16], c.c0, 3);
        std::memcpy(&f[19], c.c1, 3);
        f.insert(f.end(), {0xA0, 0x00});
        TBitmap r;
        TIOParamsVals q;
        ASSERT_TRUE(Read(f, r, q));
        EXPECT_EQ(r.PixelFormat(), c.oneBit ? pf1bit : pf24bit);
        EXPECT_EQ(r.GetPixel(0, 0), c.first);
        EXPECT_EQ(r.GetPixel(1, 0), c.second);
        EXPECT_EQ(r.GetPixel(2, 0), c.first);
    }
}

TEST(PcxWrite, EightBitIndexesAndPaletteSurviveARoundTrip) {
    // Run codes and the palette trailer as read: a run of two 5s, a 9, and
    // 200 (which needs a run code); the trailer's red is the index.
    TBitmap r;
    TIOParamsVals p;
    ASSERT_TRUE(Read(Header(8, 1, 4, 1, 4) + Bytes{0xC2, 5, 9, 0xC1, 200} + Trailer(), r, p));
    ASSERT_EQ(p.ColorMap.size(), 256u);
    EXPECT_EQ(r.GetPixel(0, 0), RGB2TColor(5, 0, 0));
    EXPECT_EQ(r.GetPixel(2, 0), RGB2TColor(9, 0, 0));
    EXPECT_EQ(r.GetPixel(3, 0), RGB2TColor(200, 0, 0));
    // An 8-bit image written and read back keeps its palette and indexes:
    // writing the result again gives the same bytes.
    TBitmap few = TestImage(13, 5);
    p.BitsPerSample = 8, p.SamplesPerPixel = 1;
    const Bytes once = Write(few, p);
    const std::vector<TRGB> written = p.ColorMap;
    ASSERT_EQ(once[once.size() - 769], 12);
    TBitmap back;
    TIOParamsVals rp;
    ASSERT_TRUE(Read(once, back, rp));
    EXPECT_EQ(rp.ColorMap, written);
    EXPECT_EQ(Write(back, rp), once);
}

TEST(PcxRead, LayoutsAndHeaderFields) {
    TIOParamsVals p;
    TBitmap r;
    // Four planes of one bit: index = plane 0 + 2 × plane 1 + 4 × plane 2 + 8 × plane 3.
    Bytes d = Header(1, 4, 3, 1, 2, 0) + Bytes{0xA0, 0, 0x60, 0, 0x60, 0, 0, 0};  // indexes 1, 6, 7
    d[16 + 3] = 255;                                                              // entry 1 red
    d[16 + 18] = 0, d[16 + 19] = 255;                                             // entry 6 green
    d[16 + 21] = 1, d[16 + 22] = 2, d[16 + 23] = 3;                               // entry 7
    d[12] = 0, d[14] = 72;  // one resolution 0: both from the system
    ASSERT_TRUE(Read(d, r, p));
    EXPECT_EQ(r.GetPixel(0, 0), RGB2TColor(255, 0, 0));
    EXPECT_EQ(r.GetPixel(1, 0), RGB2TColor(0, 255, 0));
    EXPECT_EQ(r.GetPixel(2, 0), RGB2TColor(1, 2, 3));
    EXPECT_EQ(p.BitsPerSample, 4);
    EXPECT_EQ(p.SamplesPerPixel, 1);
    EXPECT_EQ(p.ColorMap.size(), 16u);
    EXPECT_EQ(p.DpiX, gSystemDPIX);
    EXPECT_EQ(p.DpiY, gSystemDPIY);
    // 4 bits in one plane, high nibble first; version kept.
    Bytes f = Header(4, 1, 3, 1, 2, 0) + Bytes{0x12, 0x30};
    f[1] = 3;
    f[16 + 3] = 10, f[16 + 6] = 20, f[16 + 9] = 30;
    ASSERT_TRUE(Read(f, r, p));
    EXPECT_EQ(r.GetPixel(0, 0), RGB2TColor(10, 0, 0));
    EXPECT_EQ(r.GetPixel(2, 0), RGB2TColor(30, 0, 0));
    EXPECT_EQ(p.PCX_Version, 3);
    // 1 bit, one plane: a 1-bit bitmap, bit 1 white.
    ASSERT_TRUE(Read(Header(1, 1, 10, 1, 2) + Bytes{0x81, 0xC1, 0x40}, r, p));
    EXPECT_EQ(r.PixelFormat(), pf1bit);
    EXPECT_EQ(r.GetPixel(0, 0), clWhite);
    EXPECT_EQ(r.GetPixel(1, 0), clBlack);
    EXPECT_EQ(r.GetPixel(9, 0), clWhite);
    // Preview fills the record only.
    TBitmap untouched;
    ASSERT_TRUE(Read(Header(8, 3, 5, 4, 6), untouched, p, nullptr, true));
    EXPECT_TRUE(untouched.Empty());
    EXPECT_EQ(p.Width, 5);
    EXPECT_EQ(p.Height, 4);
}

TEST(PcxRead, HostileFilesStopWithAReason) {
    Bytes negative = Header(8, 3, 4, 1, 4);
    negative[10] = 0, negative[11] = 0, negative[6] = 5;  // Ymin 5 > Ymax 0
    Bytes tinyBpl = Header(8, 1, 100, 1, 10) + Trailer();
    Bytes noMarker = Header(8, 1, 2, 1, 2) + Bytes{1, 2} + Trailer();
    noMarker[128 + 2] = 0;
    const struct {
        const char* name;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"height below 1", negative, "width and height must be positive"},
        {"bytes per line too few", tinyBpl, "bytes per line (10) are fewer"},
        {"shorter than the palette", Header(8, 1, 2, 1, 2) + Bytes(100, 0), "too short for its 256-colour palette"},
        {"palette marker missing", noMarker, "palette is missing"},
        {"run passes the row", Header(8, 3, 2, 2, 2) + Bytes{0xC7, 1}, "run passes the end of row 0"},
        {"run passes the data", Header(8, 3, 2, 1, 2) + Bytes{1, 2, 3, 4, 5, 0xC1}, "run passes the end of the data"},
        {"data end", Header(8, 3, 2, 2, 2) + Bytes{0xC6, 1}, "data end in row 1"},
        {"raw data end", Header(8, 3, 2, 2, 2, 0) + Bytes(9, 1), "data end in row 1 (3 of 6 bytes"},
        {"too many planes", Header(8, 5, 2, 1, 2), "8 bits per pixel in 5 planes are not supported"},
        {"24 bits per plane", Header(24, 1, 2, 1, 6), "24 bits per pixel"},
        {"unknown encoding", Header(8, 3, 2, 1, 2, 7), "encoding 7"},
        {"truncated header", Bytes(40, 10), "header is truncated (40 of 128"},
        {"huge", Header(8, 3, 65535, 65535, 65535), "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        TIOParamsVals p;
        std::string why;
        EXPECT_FALSE(Read(c.data, b, p, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // A run crossing from one plane line into the next of the same row is fine.
    TBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(Read(Header(8, 3, 2, 1, 2) + Bytes{0xC3, 9, 0xC3, 4}, b, p));
    EXPECT_EQ(b.GetPixel(0, 0), RGB2TColor(9, 9, 4));
    EXPECT_EQ(b.GetPixel(1, 0), RGB2TColor(9, 4, 4));
}

TEST(PcxSave, StreamHeadersAndChecks) {
    TBitmap b = TestImage(9, 5);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SetStreamHeaders(true);
    TMemoryStream m;
    io.SaveToStream(m, ioPCX);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    const Bytes d = m.Bytes();
    ASSERT_GT(d.size(), 12u + 128u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "PCX2");
    EXPECT_EQ(d[8] | (d[9] << 8) | (d[10] << 16), int(d.size() - 12));
    // The header's length bounds the image: bytes after it are not the image's.
    Bytes more = d;
    more.insert(more.end(), {1, 2, 3});
    for (const Bytes& s : {d, more}) {
        TMemoryStream in;
        in.WriteBuffer(s.data(), std::int64_t(s.size()));
        in.SetPosition(0);
        TBitmap r;
        TOrnelIO rd;
        rd.SetAttachedBitmap(&r);
        rd.SetStreamHeaders(true);
        rd.LoadFromStreamFormat(in, ioPCX);
        ASSERT_FALSE(rd.Aborting) << rd.AbortReason();
        EXPECT_EQ(CompareImages(r, b), "");
        EXPECT_EQ(in.GetPosition(), std::int64_t(d.size()));
    }
    // The old 4-byte "PCX" header: the image runs to the end.
    Bytes old = {'P', 'C', 'X', 0};
    old.insert(old.end(), d.begin() + 12, d.end());
    TMemoryStream in;
    in.WriteBuffer(old.data(), std::int64_t(old.size()));
    in.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(in), ioPCX);
    TBitmap r;
    TOrnelIO rd;
    rd.SetAttachedBitmap(&r);
    rd.SetStreamHeaders(true);
    rd.LoadFromStreamFormat(in, ioPCX);
    ASSERT_FALSE(rd.Aborting) << rd.AbortReason();
    EXPECT_EQ(CompareImages(r, b), "");
    // A version past 5 is written as 5, so the file stays recognisable.
    TBitmap v(b);
    TOrnelIO vio;
    vio.SetAttachedBitmap(&v);
    vio.Params.PCX_Version = 9;
    TMemoryStream vs;
    vio.SaveToStream(vs, ioPCX);
    ASSERT_FALSE(vio.Aborting) << vio.AbortReason();
    EXPECT_EQ(vs.Bytes()[1], 5);
    vs.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(vs), ioPCX);
}
