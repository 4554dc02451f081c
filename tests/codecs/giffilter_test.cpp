// GIF codec: frames read from files built here block by block, the writer's
// header, extension and palette, the in-place edits and the I/O component's
// GIF operations; hostile files and missing coders.
#include "codecs/gif/gif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/gif/lzw.h"
#include "codecs/kit/codec.h"
#include "host/color.h"
#include "host/limits.h"
#include "params/lzwhooks.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// A palette entry in file order (red, green, blue), unlike the blue-first TRGB the reader reports.
struct Rgb {
    std::uint8_t r, g, b;
};

// A GIF built block by block; frame data go through the library's encoder.
struct GifBuilder {
    // The bytes written so far. Done() appends the trailer and returns a copy.
    std::vector<std::uint8_t> d;
    // Returns the smallest b >= 1 with 2^b >= n, e.g. 4 entries give 2, 5 give 3, and 1 gives 1.
    static int BitsFor(std::size_t n) {
        int b = 1;
        while ((std::size_t(1) << b) < n) ++b;
        return b;
    }
    // Pads with black up to 2^bits entries, because a GIF table size is a power of two. For
    // example, 3 colours at 2 bits get one black entry.
    static void Table(std::vector<std::uint8_t>& d, const std::vector<Rgb>& t, int bits) {
        for (int i = 0; i < (1 << bits); ++i) {
            const Rgb c = std::size_t(i) < t.size() ? t[std::size_t(i)] : Rgb{0, 0, 0};
            d.insert(d.end(), {c.r, c.g, c.b});
        }
    }
    // Screen size is written little-endian. The packed byte holds 0x80 for a global table and the
    // size field bits-1. Without a table the size field still carries headerBits (default 1),
    // which the no-table grey-ramp cases rely on. The last header byte is 0.
    GifBuilder(int sw, int sh, const std::vector<Rgb>& global, int background = 0, int headerBits = 0) {
        const char* v = "GIF89a";
        d.assign(v, v + 6);
        d.insert(d.end(), {std::uint8_t(sw), std::uint8_t(sw >> 8), std::uint8_t(sh), std::uint8_t(sh >> 8)});
        const int bits = global.empty() ? (headerBits ? headerBits : 1) : BitsFor(global.size());
        d.push_back(std::uint8_t((global.empty() ? 0 : 0x80) | (bits - 1)));
        d.push_back(std::uint8_t(background));
        d.push_back(0);
        if (!global.empty()) Table(d, global, bits);
    }
    // Graphic control extension: block size 4, packed flags (bit 0 transparency, bits 2-4
    // disposal), delay in hundredths little-endian, transparent index, terminator. For example,
    // flags 0x09 mean transparent with disposal 2.
    GifBuilder& Gce(int flags, int delay, int transparent) {
        d.insert(d.end(), {0x21, 0xF9, 4, std::uint8_t(flags), std::uint8_t(delay), std::uint8_t(delay >> 8),
                           std::uint8_t(transparent), 0});
        return *this;
    }
    // The text goes in a single sub-block, so it must be shorter than 256 bytes.
    GifBuilder& Comment(const char* text) {
        d.insert(d.end(), {0x21, 0xFE, std::uint8_t(std::strlen(text))});
        d.insert(d.end(), text, text + std::strlen(text));
        d.push_back(0);
        return *this;
    }
    // Descriptor fields are little-endian. The packed byte gets 0x80 with the local size for a
    // local table and 0x40 when interlaced. The encoder takes height before width. Its output is
    // appended as is, so it supplies the code-size byte and data sub-blocks that follow the
    // descriptor.
    GifBuilder& Frame(int x, int y, int w, int h, const std::vector<std::uint8_t>& idx,
                      const std::vector<Rgb>& local = {}, bool interlaced = false, int codeBits = 8) {
        d.insert(d.end(), {0x2C, std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(y), std::uint8_t(y >> 8),
                           std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8)});
        const int lb = local.empty() ? 0 : BitsFor(local.size());
        d.push_back(std::uint8_t((local.empty() ? 0 : 0x80 | (lb - 1)) | (interlaced ? 0x40 : 0)));
        if (!local.empty()) Table(d, local, lb);
        TMemoryStream m;
        GIFLZWEncode(m, h, w, interlaced, idx.data(), codeBits);
        d.insert(d.end(), m.Bytes().begin(), m.Bytes().end());
        return *this;
    }
    // Appends arbitrary bytes, used for stray or malformed blocks.
    GifBuilder& Raw(std::initializer_list<std::uint8_t> b) {
        d.insert(d.end(), b);
        return *this;
    }
    std::vector<std::uint8_t> Done() {
        d.push_back(0x3B);
        return d;
    }
};

// Collects one decode's outcome. count starts at -1 so a read that never sets it is visible.
struct Read {
    TBitmap bmp;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    std::string reason;
    int count = -1;
};

// Empty data leaves the stream empty, the "not a GIF" case. The position is reset because writing
// leaves it at the end.
void Decode(const std::vector<std::uint8_t>& data, Read& r, int index = 0, bool preview = false) {
    TMemoryStream m;
    if (!data.empty()) m.WriteBuffer(data.data(), std::int64_t(data.size()));
    m.SetPosition(0);
    TProgressRec rec;
    rec.Aborting = &r.abort;
    r.params.GIF_ImageIndex = index;
    ReadGifStream(m, r.bmp, r.count, r.params, rec, preview);
    r.reason = rec.AbortReason;
}

// Returns whatever the stream holds, even after an abort. With no compressor that is nothing.
std::vector<std::uint8_t> Write(TBitmap& b, TIOParamsVals& p, std::string* reason = nullptr) {
    TMemoryStream m;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    WriteGifStream(m, b, p, rec);
    if (reason) *reason = rec.AbortReason;
    return m.Bytes();
}

std::vector<std::uint8_t> FileBytes(const std::string& name) {
    const std::string s = ReadFile(name);
    return {s.begin(), s.end()};
}
void PutFile(const std::string& name, const std::vector<std::uint8_t>& b) {
    WriteFile(name, std::string(b.begin(), b.end()));
}

// Mean absolute difference per channel of two 24-bit images of one size.
double MeanError(const TBitmap& a, const TBitmap& b) {
    // Sums |a - b| over the 3*width bytes of each scan line, then divides by the number of
    // samples.
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x) sum += std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x]));
    return sum / (3.0 * a.Width() * a.Height());
}

// Four entries give a 2-bit table. The fourth colour differs from every primary.
const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

// The byte ranges of each frame's image descriptor and data, in order.
std::vector<std::vector<std::uint8_t>> FrameData(const std::vector<std::uint8_t>& f) {
    std::vector<std::vector<std::uint8_t>> out;
    // Indexes the bytes directly, so the file must be well-formed and end with a trailer. Skips
    // the header and any global table as in the interop test.
    std::size_t i = 13 + ((f[10] & 0x80) ? (std::size_t(3) << ((f[10] & 7) + 1)) : 0);
    while (i < f.size() && f[i] != 0x3B) {
        const std::size_t start = i;
        const bool image = f[i] == 0x2C;
        if (image) {
            // The descriptor is 10 bytes, followed by the optional local table and the one-byte
            // code size.
            i += 10;
            if (f[start + 9] & 0x80) i += std::size_t(3) << ((f[start + 9] & 7) + 1);
            ++i;  // code size
        } else {
            // An extension's introducer and label.
            i += 2;
        }
        while (f[i] != 0) i += f[i] + 1u;
        ++i;
        // Only image blocks are kept; control extensions are left out.
        if (image) out.emplace_back(f.begin() + std::ptrdiff_t(start), f.begin() + std::ptrdiff_t(i));
    }
    return out;
}

}  // namespace

// ---- reading -------------------------------------------------------------------------

TEST(GifRead, FrameFieldsPaletteAndCount) {
    const std::vector<std::uint8_t> idx0 = {0, 1, 2, 3, 3, 2};
    const std::vector<std::uint8_t> idx1 = {1, 1};
    // Background index 2. Flags 0x09 give transparency with disposal 2, delay 25, and transparent
    // index 3, which is (10,20,30) and reads back blue-first as {30,20,10}. The second frame has a
    // two-entry, 1-bit local table and is interlaced.
    const auto file = GifBuilder(10, 8, kFour, 2)
                          .Comment("hello")
                          .Gce(0x09, 25, 3)
                          .Frame(0, 0, 3, 2, idx0)
                          .Raw({0x00, 0x17})  // stray bytes between blocks are ignored
                          .Frame(4, 5, 2, 1, idx1, {{1, 2, 3}, {4, 5, 6}}, true)
                          .Done();
    Read r;
    Decode(file, r, 0);
    ASSERT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.params.GIF_ImageCount, 2);
    EXPECT_EQ(r.params.GIF_Version, "GIF89a");
    EXPECT_EQ(r.params.GIF_WinWidth, 10);
    EXPECT_EQ(r.params.GIF_WinHeight, 8);
    EXPECT_EQ(r.params.GIF_Background, (TRGB{255, 0, 0}));  // blue first: entry 2 is blue
    EXPECT_EQ(r.params.GIF_DelayTime, 25);
    EXPECT_TRUE(r.params.GIF_FlagTranspColor);
    EXPECT_EQ(r.params.GIF_TranspColor, (TRGB{30, 20, 10}));
    // A 4-entry table gives 2 bits per sample.
    EXPECT_EQ(r.params.BitsPerSample, 2);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    ASSERT_EQ(r.params.ColorMapCount(), 4);
    EXPECT_EQ(r.params.ColorMap[1], (TRGB{0, 255, 0}));
    ASSERT_EQ(r.bmp.Width(), 3);
    // Row 0 holds indexes 0, 1, 2, so (2,0) is blue. Row 1 starts with index 3, hence (10,20,30)
    // at (0,1).
    EXPECT_EQ(r.bmp.GetPixel(0, 0), clRed);
    EXPECT_EQ(r.bmp.GetPixel(2, 0), clBlue);
    EXPECT_EQ(r.bmp.GetPixel(0, 1), RGB2TColor(10, 20, 30));

    // The second frame has no graphic control extension of its own: delay,
    // flag and transparent index are 0.
    Read s;
    Decode(file, s, 1);
    ASSERT_FALSE(s.abort) << s.reason;
    EXPECT_EQ(s.params.GIF_XPos, 4);
    EXPECT_EQ(s.params.GIF_YPos, 5);
    EXPECT_EQ(s.params.Width, 2);
    EXPECT_TRUE(s.params.GIF_Interlaced);
    EXPECT_EQ(s.params.GIF_DelayTime, 0);
    EXPECT_FALSE(s.params.GIF_FlagTranspColor);
    // With no control extension the transparent index is 0, which is local entry (1,2,3), reported
    // blue-first as {3,2,1}.
    EXPECT_EQ(s.params.GIF_TranspColor, (TRGB{3, 2, 1}));
    // Local index 1 is (4,5,6).
    EXPECT_EQ(s.bmp.GetPixel(1, 0), RGB2TColor(4, 5, 6));

    // Past the last frame: nothing loaded, no abort, the count still given.
    Read t;
    // A preset colour shows whether the bitmap was touched.
    t.bmp = Solid(1, 1, clYellow);
    Decode(file, t, 2);
    EXPECT_FALSE(t.abort) << t.reason;
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.bmp.GetPixel(0, 0), clYellow);

    // Preview: parameters and palette, bitmap untouched.
    Read p;
    Decode(file, p, 1, true);
    EXPECT_FALSE(p.abort);
    EXPECT_TRUE(p.bmp.Empty());
    // Two entries: the local table of frame 1, not the global one.
    EXPECT_EQ(p.params.ColorMapCount(), 2);
    EXPECT_EQ(p.params.Width, 2);
}

TEST(GifRead, TwoColourFramesAndPalettesWithoutEntries) {
    struct Case {
        const char* name;
        std::vector<Rgb> global;
        int headerBits;
        TPixelFormat format;
        TColor px0, px1;
    } cases[] = {
        {"black then white: 1 bit", {{0, 0, 0}, {255, 255, 255}}, 0, pf1bit, clBlack, clWhite},
        {"white then black: 24 bit", {{255, 255, 255}, {0, 0, 0}}, 0, pf24bit, clWhite, clBlack},
        {"other pair: 24 bit", {{255, 0, 0}, {0, 0, 255}}, 0, pf24bit, clRed, clBlue},
        // No colour table at all: a grey ramp of 2^bits levels (4 here).
        {"no table, 2 bits", {}, 2, pf24bit, clBlack, RGB2TColor(85, 85, 85)},
        {"no table, 1 bit", {}, 1, pf1bit, clBlack, clWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Width 11: the last column of a 1-bit row is kept.
        std::vector<std::uint8_t> idx(11 * 2, 0);
        for (int x = 0; x < 11; ++x) idx[std::size_t(11 + x)] = std::uint8_t(x % 2);
        idx[10] = 1;
        Read r;
        // Minimum code size 2 for these one- and two-bit indexes.
        Decode(GifBuilder(11, 2, c.global, 0, c.headerBits).Frame(0, 0, 11, 2, idx, {}, false, 2).Done(), r);
        ASSERT_FALSE(r.abort) << r.reason;
        EXPECT_EQ(r.bmp.PixelFormat(), c.format);
        EXPECT_EQ(r.bmp.GetPixel(0, 0), c.px0);
        EXPECT_EQ(r.bmp.GetPixel(10, 0), c.px1);
        EXPECT_EQ(r.bmp.GetPixel(9, 1), c.px1);
        EXPECT_EQ(r.bmp.GetPixel(10, 1), c.px0);
    }
    // Indexes beyond the palette (background, transparent, pixels) read black.
    Read r;
    // Background 9, transparent index 200 and pixel index 3 all lie past the two entries, so they
    // read black. Pixel index 1 is aqua.
    Decode(GifBuilder(2, 1, {{255, 255, 0}, {0, 255, 255}}, 9).Gce(1, 0, 200).Frame(0, 0, 2, 1, {1, 3}).Done(), r);
    ASSERT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(r.params.GIF_Background, (TRGB{0, 0, 0}));
    EXPECT_EQ(r.params.GIF_TranspColor, (TRGB{0, 0, 0}));
    EXPECT_EQ(r.bmp.GetPixel(0, 0), clAqua);
    EXPECT_EQ(r.bmp.GetPixel(1, 0), clBlack);
}

TEST(GifRead, HostileFilesAreRefusedWithAReason) {
    const std::vector<std::uint8_t> px(4, 1);
    auto good = GifBuilder(2, 2, kFour).Frame(0, 0, 2, 2, px).Done();
    // Returns the first n bytes of the valid file.
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };
    auto damagedData = good;
    // 13 header + 12 table + 10 descriptor gives offset 35 for the code size and 36 for the
    // sub-block length, so 37 is the first data byte.
    damagedData[13 + 12 + 10 + 2] ^= 0xFF;  // inside the LZW data
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a GIF"},
        {"not a GIF", {'G', 'I', 'X', '8', '9', 'a'}, "not a GIF"},
        {"header cut", cut(9), "header bytes are truncated"},
        {"global table cut", cut(20), "global colour table bytes are truncated (7 of 12"},
        {"header only", cut(25), "no frames"},
        {"zero-sized frame", GifBuilder(2, 2, kFour).Frame(0, 0, 0, 2, {}).Done(), "width and height must be positive"},
        {"frame over the pixel limit",
         GifBuilder(2, 2, kFour).Raw({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 1, 0x44, 0, 0x3B}).Done(),
         "too large"},
        {"code size 12", GifBuilder(2, 2, kFour).Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 12, 1, 0x44, 0}).Done(),
         "damaged or end early"},
        {"data end early", cut(good.size() - 4), "damaged or end early"},
        {"damaged data", damagedData, "damaged or end early"},
    };
    // The pixel limit is global: it is lowered to 2^24 for the oversized frame and restored after
    // the loop. The loop only records failures, so the restore is always reached.
    const std::int64_t limit = OXGetMaxPixels();
    OXSetMaxPixels(std::int64_t(1) << 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        Decode(c.data, r);
        EXPECT_TRUE(r.abort);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    OXSetMaxPixels(limit);
    // Frames placed outside the logical screen are read as stored.
    Read r;
    // A frame at 60000,60000 lies far outside the 2x2 screen but is still loaded.
    Decode(GifBuilder(2, 2, kFour).Frame(60000, 60000, 2, 2, px).Done(), r);
    EXPECT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(r.params.GIF_XPos, 60000);
}

TEST(GifRead, WithoutADecoderTheFileIsStillExamined) {
    // Background index 1 is green in either byte order. The first frame has delay 7 and sits at
    // (1,1).
    const auto file =
        GifBuilder(4, 3, kFour, 1).Gce(1, 7, 2).Frame(1, 1, 2, 2, {0, 1, 2, 3}).Frame(0, 0, 1, 1, {0}).Done();
    Read r;
    // Both the per-read hook and the default must be empty for the decoder to be missing. The
    // default is restored right after the call.
    r.params.GIF_LZWDecompFunc = nullptr;
    const TGIFLZWDecompFunc saved = DefGIF_LZWDECOMPFUNC;
    DefGIF_LZWDECOMPFUNC = nullptr;
    Decode(file, r);
    DefGIF_LZWDECOMPFUNC = saved;
    EXPECT_TRUE(r.abort);
    EXPECT_NE(r.reason.find("no GIF LZW decoder"), std::string::npos) << r.reason;
    EXPECT_TRUE(r.bmp.Empty());
    // Header and first-frame fields are filled in before the abort.
    EXPECT_EQ(r.params.GIF_WinWidth, 4);
    EXPECT_EQ(r.params.GIF_Background, (TRGB{0, 255, 0}));
    EXPECT_EQ(r.params.GIF_DelayTime, 7);
    EXPECT_EQ(r.params.GIF_XPos, 1);
    // Preview needs no decoder and counts every frame.
    Read p;
    p.params.GIF_LZWDecompFunc = nullptr;
    DefGIF_LZWDECOMPFUNC = nullptr;
    Decode(file, p, 0, true);
    DefGIF_LZWDECOMPFUNC = saved;
    EXPECT_FALSE(p.abort) << p.reason;
    EXPECT_EQ(p.count, 2);
    // A decoder that consumes nothing stops the read.
    Read n;
    // This decoder reports success without reading, so the stream never advances.
    n.params.GIF_LZWDecompFunc = [](TStream&, int, int, bool, std::uint8_t*) { return true; };
    Decode(file, n);
    EXPECT_TRUE(n.abort);
    EXPECT_NE(n.reason.find("read no data"), std::string::npos) << n.reason;
}

TEST(GifRead, ManyTinyFramesAreCountedInOneWalk) {
    GifBuilder b(1, 1, kFour);
    // Each frame's delay is its own index, so the last frame read must give 19999.
    for (int i = 0; i < 20000; ++i) b.Gce(0, i, 0).Frame(0, 0, 1, 1, {std::uint8_t(i & 3)});
    const auto file = b.Done();
    Read r;
    Decode(file, r, 19999);
    ASSERT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(r.count, 20000);
    EXPECT_EQ(r.params.GIF_DelayTime, 19999);
    TMemoryStream m;
    m.WriteBuffer(file.data(), std::int64_t(file.size()));
    m.SetPosition(0);
    TIOParamsVals p;
    // The format descriptor's count over the same bytes must agree.
    EXPECT_EQ(OXFormatDescriptorOf(ioGIF)->ImageCount(m, p), 20000);
}

// ---- writing ----------------------------------------------------------------------------

TEST(GifWrite, HeaderExtensionAndPalette) {
    // Per the check below, this test image has 200 colours, so the palette holds it exactly.
    TBitmap b = TestImage(20, 10);
    TIOParamsVals p;
    p.GIF_XPos = 5;
    p.GIF_YPos = 7;
    p.GIF_DelayTime = 300;
    p.BitsPerSample = 16;  // left by another format: clamped to 8
    const auto out = Write(b, p);
    ASSERT_GT(out.size(), 13u + 768 + 8 + 10);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    // The screen is 5 + 20 = 25 wide and 7 + 10 = 17 high.
    EXPECT_EQ(out[6] | (out[7] << 8), 25);  // the logical screen covers the frame at its position
    EXPECT_EQ(out[8] | (out[9] << 8), 17);
    // Flag 0x80 with size field 7 means 2^8 = 256 entries.
    EXPECT_EQ(out[10], 0xF7);  // global table of 256 entries
    // The control extension follows the header (13) and the 768-byte table.
    const std::size_t gce = 13 + 768;
    EXPECT_EQ(out[gce], 0x21);
    EXPECT_EQ(out[gce + 1], 0xF9);
    EXPECT_EQ(out[gce + 3], 0x08);  // disposal 2 also without transparency
    EXPECT_EQ(out[gce + 4] | (out[gce + 5] << 8), 300);
    // After the 8-byte control extension comes the image descriptor.
    EXPECT_EQ(out[gce + 8], 0x2C);
    EXPECT_EQ(out.back(), 0x3B);

    Read r;
    Decode(out, r);
    ASSERT_FALSE(r.abort) << r.reason;
    EXPECT_EQ(CompareImages(r.bmp, b), "");  // 200 colours fit the palette exactly
    EXPECT_EQ(r.params.GIF_XPos, 5);
    EXPECT_EQ(r.params.GIF_DelayTime, 300);
}

TEST(GifWrite, ColourReductionDepthsAndTransparency) {
    // A photo-like image with far more than 256 colours is reduced by median cut.
    TBitmap photo(64, 64, pf24bit);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) photo.SetPixel(x, y, RGB2TColor(x * 4, y * 4, (x * y) & 255));
    struct Case {
        const char* name;
        TBitmap* bmp;
        int bits;
        int tableBits;
    };
    // Red with a single navy pixel in the corner.
    TBitmap two = Solid(9, 3, clRed);
    two.SetPixel(8, 2, clNavy);
    TBitmap mono(9, 3, pf1bit);
    mono.SetPixel(3, 1, clWhite);
    Case cases[] = {{"photo, 8 bits", &photo, 8, 8},
                    {"photo, 3 bits", &photo, 3, 3},
                    {"two colours, 1 bit keeps them", &two, 1, 1},
                    {"1-bit image", &mono, 1, 1},
                    {"1-bit image, 8 bits", &mono, 8, 8}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals p;
        p.BitsPerSample = c.bits;
        p.GIF_FlagTranspColor = true;
        p.GIF_TranspColor = TRGB{128, 0, 0};  // navy, blue first
        const auto out = Write(*c.bmp, p);
        ASSERT_GT(out.size(), 13u);
        // The global table size in bits comes from out[10] & 7 plus 1.
        EXPECT_EQ((out[10] & 7) + 1, c.tableBits);
        Read r;
        Decode(out, r);
        ASSERT_FALSE(r.abort) << r.reason;
        EXPECT_TRUE(r.params.GIF_FlagTranspColor);
        if (c.bmp != &photo) {
            EXPECT_EQ(CompareImages(r.bmp, *c.bmp), "");
        } else {
            EXPECT_LE(r.params.ColorMapCount(), 1 << c.bits);
            // Reduction error must stay under 12 per channel at 8 bits and under 40 at 3 bits.
            EXPECT_LT(MeanError(r.bmp, photo), c.bits == 8 ? 12.0 : 40.0);
        }
        // With two colours the transparent colour survives exactly.
        if (c.bmp == &two) EXPECT_EQ(r.params.GIF_TranspColor, (TRGB{128, 0, 0}));
    }
}

TEST(GifWrite, NoCompressorWritesNothing) {
    TBitmap b = Solid(3, 3, clRed);
    TIOParamsVals p;
    p.GIF_LZWCompFunc = nullptr;
    // Both the parameter hook and the default must be empty. The default is restored before the
    // expectations.
    const TGIFLZWCompFunc saved = DefGIF_LZWCOMPFUNC;
    DefGIF_LZWCOMPFUNC = nullptr;
    std::string reason;
    const auto out = Write(b, p, &reason);
    DefGIF_LZWCOMPFUNC = saved;
    EXPECT_TRUE(out.empty());
    EXPECT_NE(reason.find("no GIF LZW compressor"), std::string::npos) << reason;
}

// ---- editing files ------------------------------------------------------------------------

namespace {
// Wraps _InsertGifIm and returns its frame count.
int Insert(const std::string& name, TBitmap& b, int index, std::string* reason = nullptr,
           TIOParamsVals* params = nullptr) {
    TIOParamsVals local;
    TIOParamsVals& p = params ? *params : local;
    p.GIF_ImageIndex = index;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    const int n = _InsertGifIm(name, b, p, rec);
    if (reason) *reason = rec.AbortReason;
    // The abort flag must be set exactly when a reason is given.
    EXPECT_EQ(abort.load(), !rec.AbortReason.empty());
    return n;
}
// -1 marks a frame that decoded to nothing, such as an index past the end.
TColor FrameColour(const std::string& name, int index) {
    Read r;
    Decode(FileBytes(name), r, index);
    EXPECT_FALSE(r.abort) << r.reason;
    return r.bmp.Empty() ? TColor(-1) : r.bmp.GetPixel(0, 0);
}
}  // namespace

TEST(GifEdit, InsertKeepsOtherFramesAndLandsAtTheIndex) {
    const std::string name = TempPath(".gif");
    // Three frames: red, green, blue (index 0, 1, 2 of the global table).
    PutFile(name, GifBuilder(4, 4, kFour)
                      .Gce(0, 10, 0)
                      .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
                      .Gce(0, 10, 0)
                      .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
                      .Gce(0, 10, 0)
                      .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2))
                      .Done());
    // Captured so the original frames' bytes can be compared after the edits.
    const auto before = FrameData(FileBytes(name));
    TBitmap y = Solid(2, 2, clYellow), f = Solid(2, 2, clFuchsia), a = Solid(2, 2, clAqua), o = Solid(2, 2, clOlive);
    // Working through the inserts: yellow at 0 gives Y R G B. Fuchsia at 2 gives Y R F G B. Index
    // 5 equals the count and index 99 exceeds it, so aqua and olive both append.
    EXPECT_EQ(Insert(name, y, 0), 4);
    EXPECT_EQ(Insert(name, f, 2), 5);   // after the red frame
    EXPECT_EQ(Insert(name, a, 5), 6);   // at the count: last
    EXPECT_EQ(Insert(name, o, 99), 7);  // past the count: last as well
    const TColor expect[] = {clYellow, clRed, clFuchsia, clLime, clBlue, clAqua, clOlive};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(FrameColour(name, i), expect[i]) << "frame " << i;
    // The original frames' data are byte-identical.
    const auto after = FrameData(FileBytes(name));
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[3], before[1]);
    EXPECT_EQ(after[4], before[2]);

    // Deleting the inserted frames gives the original frames back.
    const int removals[][2] = {{6, 6}, {5, 5}, {2, 4}, {0, 3}};  // index, frames kept
    for (const auto& d : removals) EXPECT_EQ(_DeleteGifIm(name, d[0], true), d[1]) << "index " << d[0];
    EXPECT_EQ(FrameData(FileBytes(name)), before);
}

TEST(GifEdit, InsertAtZeroWithoutAControlExtension) {
    const std::string name = TempPath(".gif");
    // A single frame with no control extension before it.
    PutFile(name, GifBuilder(4, 4, kFour).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2)).Done());
    TBitmap y = Solid(4, 4, clYellow);
    EXPECT_EQ(Insert(name, y, 0), 2);
    EXPECT_EQ(FrameColour(name, 0), clYellow);
    EXPECT_EQ(FrameColour(name, 1), clBlue);
}

TEST(GifEdit, FailedInsertsLeaveTheFileAlone) {
    const std::string gif = TempPath(".gif");
    const auto original = GifBuilder(4, 4, kFour).Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)).Done();
    PutFile(gif, original);
    auto damaged = original;
    // Dropping the last 3 bytes cuts into frame 0's data and removes the trailer.
    damaged.resize(damaged.size() - 3);
    const std::string cut = TempPath(".gif");
    PutFile(cut, damaged);
    const std::string png = TempPath(".gif");
    // PNG content under a .gif name, so the check must go by content.
    WriteFile(png, "\x89PNG\r\n\x1a\n not a gif at all");
    TBitmap b = Solid(2, 2, clRed);
    const TGIFLZWCompFunc saved = DefGIF_LZWCOMPFUNC;
    struct Case {
        const char* name;
        std::string file;
        bool noCompressor;
        const char* reason;
    } cases[] = {
        {"not a GIF", png, false, "not a GIF"},
        {"no compressor", gif, true, "no GIF LZW compressor"},
        {"damaged file", cut, false, "end inside frame 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(c.file);
        TIOParamsVals p;
        // Both the default and the per-call hook are cleared; the default is restored after the
        // insert.
        if (c.noCompressor) DefGIF_LZWCOMPFUNC = nullptr, p.GIF_LZWCompFunc = nullptr;
        std::string reason;
        // A failed insert returns 0.
        EXPECT_EQ(Insert(c.file, b, 0, &reason, &p), 0);
        DefGIF_LZWCOMPFUNC = saved;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The file must be byte for byte as before.
        EXPECT_EQ(ReadFile(c.file), before);
    }
    // Deleting from the damaged file counts what is there and leaves it alone.
    EXPECT_EQ(_DeleteGifIm(cut, 0, true), -1);
    EXPECT_EQ(ReadFile(cut), std::string(damaged.begin(), damaged.end()));
    EXPECT_EQ(_DeleteGifIm(png, 0, true), 0);
}

TEST(GifEdit, DeleteCountAndLoop) {
    const std::string name = TempPath(".gif");
    const auto file = GifBuilder(4, 4, kFour)
                          .Gce(0, 1, 0)
                          .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 0))
                          .Gce(0, 2, 0)
                          .Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1))
                          .Done();
    PutFile(name, file);
    // Counting never changes the file.
    EXPECT_EQ(_DeleteGifIm(name, -1, false), 2);
    EXPECT_EQ(FileBytes(name), file);
    EXPECT_EQ(EnumGifIm(name), 2);
    // Not animated until a looping block is added.
    EXPECT_FALSE(CheckAniGif(name));

    // Making it loop twice replaces the block instead of adding a second.
    ASSERT_TRUE(_GifMakeAnimate(name, 3, 30, 20));
    // A second call replaces the block. The file grows once by 19 bytes, the size of one looping
    // application extension.
    ASSERT_TRUE(_GifMakeAnimate(name, 0, 40, 20));
    EXPECT_TRUE(CheckAniGif(name));
    TGIFFileInfo info;
    {
        TFileStream f(name, fmOpenRead);
        ASSERT_TRUE(GIFReadInfo(f, info, true));
    }
    EXPECT_EQ(info.ScreenWidth, 40);
    EXPECT_TRUE(info.Loops);
    EXPECT_EQ(info.LoopCount, 0);
    EXPECT_EQ(FileBytes(name).size(), file.size() + 19);
    ASSERT_EQ(info.Frames.size(), 2u);
    EXPECT_EQ(info.Frames[1].Delay, 2);
    EXPECT_EQ(info.Frames[1].Disposal, 0);

    // Deleting frame 0 takes its control extension with it.
    EXPECT_EQ(DeleteGifIm(name, 0), 1);
    EXPECT_EQ(FrameColour(name, 0), clLime);
    Read r;
    Decode(FileBytes(name), r);
    // Delay 2 comes from the remaining frame's own control extension.
    EXPECT_EQ(r.params.GIF_DelayTime, 2);
    // The only frame: header, table (and the looping block) and trailer remain.
    EXPECT_EQ(DeleteGifIm(name, 0), 0);
    // 13 header + 12 table + 19 looping block + 1 trailer = 45 bytes.
    EXPECT_EQ(FileBytes(name).size(), 13u + 12 + 19 + 1);
    EXPECT_EQ(EnumGifIm(name), 0);
    // A missing file counts 0 frames and is not animated.
    EXPECT_EQ(EnumGifIm(TempPath(".missing")), 0);
    EXPECT_FALSE(CheckAniGif(TempPath(".missing")));
}

TEST(GifIO, ComponentBuildsAnAnimation) {
    const std::string name = TempPath(".gif");
    // Red 8x6, saved as the first frame.
    TBitmap b = Solid(8, 6, clRed);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFileGif(name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    TBitmap g = Solid(4, 4, clLime);
    io.SetAttachedBitmap(&g);
    io.Params.GIF_ImageIndex = 1;
    io.Params.GIF_XPos = 10;  // the logical screen widens to 14 x 6
    // Zero screen sizes make the insert compute the screen from the frames: max(8, 10 + 4) = 14
    // wide, max(6, 4) = 6 high.
    io.Params.GIF_WinWidth = 0;
    io.Params.GIF_WinHeight = 0;
    EXPECT_EQ(io.InsertToFileGif(name), 2);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_TRUE(CheckAniGif(name));
    TGIFFileInfo info;
    {
        TFileStream f(name, fmOpenRead);
        ASSERT_TRUE(GIFReadInfo(f, info, true));
    }
    EXPECT_EQ(info.ScreenWidth, 14);
    EXPECT_EQ(info.ScreenHeight, 6);
    ASSERT_EQ(info.FrameCount, 2);
    EXPECT_EQ(info.Frames[1].Left, 10);

    // Inserting into a file that is not a GIF fails and keeps it.
    const std::string other = TempPath(".gif");
    WriteFile(other, "not a gif");
    // Inserting into a non-GIF returns 0 and sets Aborting.
    EXPECT_EQ(io.InsertToFileGif(other), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadFile(other), "not a gif");

    // A load with a transparent colour makes it the background.
    TBitmap t;
    io.SetAttachedBitmap(&t);
    // Transparency flag with index 2, which is blue in kFour.
    PutFile(other, GifBuilder(2, 1, kFour, 0).Gce(1, 0, 2).Frame(0, 0, 2, 1, {1, 2}).Done());
    io.Params.GIF_ImageIndex = 0;
    io.LoadFromFileGif(other);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_EQ(io.GetBackground(), clBlue);
    // Any load of a GIF does the same, by extension or by content.
    io.SetBackground(clWhite);
    io.LoadFromFile(other);
    EXPECT_EQ(io.GetBackground(), clBlue);
    io.SetBackground(clWhite);
    TFileStream f(other, fmOpenRead);
    io.LoadFromStream(f);
    EXPECT_EQ(io.GetBackground(), clBlue);
}
