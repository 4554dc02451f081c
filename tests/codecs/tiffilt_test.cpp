// TIFF: round trips of every written layout and compression, the written
// structure (inline values, sorted entries, strings), hand-built pages for
// the reader's rules and its refusals, page editing, and stream headers.
#include "codecs/tiff/tiff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "codecs/kit/bytes.h"
#include "codecs/minitiff.h"
#include "core/oxscreen.h"
#include "host/color.h"
#include "params/lzwhooks.h"
#include "io/ornelio.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
using Bytes = std::vector<std::uint8_t>;

// Result of one read: whether the codec succeeded, and its reason text when it did not.
struct ReadRun {
    bool ok;
    std::string reason;
};
// Decodes `d` as TIFF into `b`, filling `p`. When `preview` is set, it asks ReadBytes only for the
// parameters, and the LZW test checks that those come back even when pixels cannot be decoded.
ReadRun Read(const Bytes& d, TBitmap& b, TIOParamsVals& p, bool preview = false) {
    const CodecResult r = ReadBytes(ioTIFF, d, b, p, preview);
    return {r.ok, r.reason};
}
// Encodes `b` as TIFF with `p` and fails the current test on a codec error. The bytes are returned
// either way, so callers go on to inspect whatever was produced.
Bytes Write(TBitmap& b, TIOParamsVals& p) {
    CodecResult r;
    Bytes out = WriteBytes(ioTIFF, b, p, &r);
    EXPECT_TRUE(r.ok) << r.reason;
    return out;
}

// A one-page TIFF put together entry by entry: header, image data, values
// that do not fit in their entries, then the directory (entries in the order
// given, so tests can also make unsorted ones).
struct Builder {
    // Byte order of every number the builder emits: false gives an "II" little-endian file, true
    // gives "MM" big-endian.
    bool be = false;
    Bytes data;  // placed at offset 8
    // One directory entry. `v` holds numeric values and `text` holds the string of a type-2
    // (ASCII) entry. A RATIONAL (type 5) is two numbers in `v`, numerator then denominator.
    struct E {
        std::uint16_t tag, type;
        std::vector<std::uint32_t> v;
        std::string text;
    };
    // Entries in the exact order they are written. GreyPage code and the refusal cases patch them
    // by index, so their order matters.
    std::vector<E> es;
    // Appends an entry and returns the builder, so calls chain. No sorting or duplicate check is
    // made.
    Builder& Add(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> v) {
        es.push_back({tag, type, std::move(v), {}});
        return *this;
    }
    // Appends an ASCII entry; Build adds the terminating zero and counts it.
    Builder& Text(std::uint16_t tag, const std::string& s) {
        es.push_back({tag, 2, {}, s});
        return *this;
    }
    // Appends a 16-bit value in the builder's byte order. P32 below does the same for 32 bits.
    void P16(Bytes& b, unsigned v) const {
        std::uint8_t t[2];
        be ? kit::StoreBE16(t, v) : kit::StoreLE16(t, v);
        b.insert(b.end(), t, t + 2);
    }
    void P32(Bytes& b, std::uint32_t v) const {
        std::uint8_t t[4];
        be ? kit::StoreBE32(t, v) : kit::StoreLE32(t, v);
        b.insert(b.end(), t, t + 4);
    }
    // Lays out the header, then `data` from offset 8, then any values over four bytes, then the
    // directory. Finally it patches the header's directory offset. Example: `Add(282, 5, {100,
    // 1})` makes 8 bytes, so it is stored out of line with count 1. `Text(305, "x")` makes "x\0",
    // 2 bytes, so it is stored inline.
    Bytes Build() const {
        Bytes f = {std::uint8_t(be ? 'M' : 'I'), std::uint8_t(be ? 'M' : 'I')};
        P16(f, 42);
        // Placeholder for the first-directory offset; it is overwritten at the end, once the
        // directory's position is known.
        P32(f, 0);
        f.insert(f.end(), data.begin(), data.end());
        std::vector<Bytes> vals;
        for (const E& e : es) {
            Bytes v;
            // An ASCII value gets a trailing zero, so "abc" becomes 4 bytes and still fits inline.
            if (e.type == 2) {
                v.assign(e.text.begin(), e.text.end());
                v.push_back(0);
            } else {
                for (std::uint32_t x : e.v) {
                    // SHORT is 2 bytes, LONG and RATIONAL parts are 4 bytes, and every other type
                    // is written as one byte per value.
                    if (e.type == 3)
                        P16(v, x);
                    else if (e.type == 4)
                        P32(v, x);
                    else if (e.type == 5)
                        P32(v, x);
                    else
                        v.push_back(std::uint8_t(x));
                }
            }
            vals.push_back(v);
        }
        // Offset of each out-of-line value. It stays 0 for values that fit in the entry itself.
        std::vector<std::uint32_t> where(es.size(), 0);
        for (std::size_t i = 0; i < es.size(); ++i) {
            // Four bytes or fewer go in the entry's value field, not in the file body.
            if (vals[i].size() <= 4) continue;
            // Out-of-line values and the directory start on even offsets, padded with one zero
            // byte when needed.
            if (f.size() & 1) f.push_back(0);
            where[i] = std::uint32_t(f.size());
            f.insert(f.end(), vals[i].begin(), vals[i].end());
        }
        if (f.size() & 1) f.push_back(0);
        const std::uint32_t ifd = std::uint32_t(f.size());
        // The entry count is a 16-bit number, so at most 65535 entries can be written.
        P16(f, unsigned(es.size()));
        for (std::size_t i = 0; i < es.size(); ++i) {
            const E& e = es[i];
            P16(f, e.tag);
            P16(f, e.type);
            // The count is in units of the type. For ASCII it is the byte length including the
            // zero. For RATIONAL it is half the numbers given, since each needs two. For other
            // types it is the number of values.
            P32(f, e.type == 2   ? std::uint32_t(vals[i].size())
                   : e.type == 5 ? std::uint32_t(e.v.size() / 2)
                                 : std::uint32_t(e.v.size()));
            // Inline values are left-justified in the 4-byte field and zero-padded. That is why
            // two SHORTs 3, 7 occupy the whole field.
            if (vals[i].size() <= 4) {
                Bytes v = vals[i];
                v.resize(4, 0);
                f.insert(f.end(), v.begin(), v.end());
            } else {
                P32(f, where[i]);
            }
        }
        // A next-directory offset of 0 ends the chain, so the file has one page.
        P32(f, 0);
        Bytes off;
        P32(off, ifd);
        // Writes the directory's offset into header bytes 4–7, in the builder's byte order.
        std::memcpy(&f[4], off.data(), 4);
        return f;
    }
};

// A grey page of w × h 8-bit samples, uncompressed, one strip of `data`.
Builder GreyPage(int w, int h, const Bytes& pixels) {
    Builder b;
    b.data = pixels;
    // Entry indexes that the tests patch: 0 width, 1 height, 2 bits per sample, 3 compression, 4
    // photometric, 5 strip offsets, 6 samples per pixel, 7 rows per strip, 8 strip byte counts.
    // The strip offset is 8 because `data` starts right after the header.
    b.Add(256, 3, {std::uint32_t(w)}).Add(257, 3, {std::uint32_t(h)}).Add(258, 3, {8}).Add(259, 3, {1});
    b.Add(262, 3, {1}).Add(273, 4, {8}).Add(277, 3, {1}).Add(278, 3, {std::uint32_t(h)});
    b.Add(279, 4, {std::uint32_t(pixels.size())});
    return b;
}

// The entries of the first directory of a little-endian file: tag → (type, count, value field).
struct Dir {
    std::vector<std::uint16_t> tags;
    std::map<int, std::tuple<int, std::uint32_t, std::uint32_t>> e;
};
// Walks the directory whose offset is in header bytes 4–7. Each 12-byte entry is read as tag,
// type, count and raw value field. Because the value field is read as one little-endian LONG,
// inline SHORTs come back packed: SHORTs 2, 5 become 2 | 5 << 16.
Dir FirstDir(const Bytes& f) {
    Dir d;
    const std::uint32_t off = kit::LoadLE32(&f[4]);
    const int n = kit::LoadLE16(&f[off]);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = &f[off + 2 + 12 * i];
        d.tags.push_back(kit::LoadLE16(p));
        // Keyed by tag, so a repeated tag keeps only its last entry. `tags` keeps the file order
        // for the sortedness check.
        d.e[kit::LoadLE16(p)] = {kit::LoadLE16(p + 2), kit::LoadLE32(p + 4), kit::LoadLE32(p + 8)};
    }
    return d;
}

// Clears the process-wide LZW hooks for one test.
struct NoLZWHooks {
    // Saved at construction and restored by the destructor, so other tests see the hooks again
    // even when this one fails.
    TTIFFLZWDecompFunc d = DefTIFF_LZWDECOMPFUNC;
    TTIFFLZWCompFunc c = DefTIFF_LZWCOMPFUNC;
    // The comma operator clears both the decompression hook and the compression hook in one
    // statement.
    NoLZWHooks() { DefTIFF_LZWDECOMPFUNC = nullptr, DefTIFF_LZWCOMPFUNC = nullptr; }
    ~NoLZWHooks() { DefTIFF_LZWDECOMPFUNC = d, DefTIFF_LZWCOMPFUNC = c; }
};

}  // namespace

// Writes and reads back each layout at widths 1, 9 and 67 with height 13. For 1-bit pages, 9 and
// 67 leave partly filled bytes at row ends.
TEST(TiffRoundTrip, EveryLayoutAndCompression) {
    struct Case {
        const char* name;
        int bits, samples;
        TIOTIFFPhotometInterpret photometric;
        TIOTIFFCompression compression;
        int tolerance;
    };
    const Case cases[] = {
        {"RGB none", 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, 0},
        {"RGB PackBits", 8, 3, ioTIFF_RGB, ioTIFF_PACKBITS, 0},
        {"RGB LZW", 8, 3, ioTIFF_RGB, ioTIFF_LZW, 0},
        {"CMYK none", 8, 4, ioTIFF_CMYK, ioTIFF_UNCOMPRESSED, 2},
        {"CMYK LZW", 8, 4, ioTIFF_CMYK, ioTIFF_LZW, 2},
        {"bilevel none", 1, 1, ioTIFF_BLACKISZERO, ioTIFF_UNCOMPRESSED, 0},
        {"bilevel PackBits", 1, 1, ioTIFF_BLACKISZERO, ioTIFF_PACKBITS, 0},
        {"bilevel LZW", 1, 1, ioTIFF_BLACKISZERO, ioTIFF_LZW, 0},
        {"bilevel Huffman", 1, 1, ioTIFF_WHITEISZERO, ioTIFF_CCITT1D, 0},
        {"bilevel G3 1-D", 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX1D, 0},
        {"bilevel G3 2-D", 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G3FAX2D, 0},
        {"bilevel G4", 1, 1, ioTIFF_WHITEISZERO, ioTIFF_G4FAX, 0},
    };
    for (const Case& c : cases) {
        for (int w : {1, 9, 67}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(w));
            TBitmap src = c.bits == 1 ? BlackAndWhite(w, 13) : TestImage(w, 13);
            TIOParamsVals p;
            p.BitsPerSample = c.bits, p.SamplesPerPixel = c.samples;
            p.TIFF_PhotometInterpret = c.photometric, p.TIFF_Compression = c.compression;
            const Bytes f = Write(src, p);
            TBitmap back;
            TIOParamsVals q;
            const ReadRun r = Read(f, back, q);
            ASSERT_TRUE(r.ok) << r.reason;
            EXPECT_EQ(back.PixelFormat(), c.bits == 1 ? pf1bit : pf24bit);
            EXPECT_EQ(q.TIFF_Compression, c.compression);
            // Fax pages are stored white-is-zero, the others black-is-zero.
            if (c.bits == 1) {
                // The range test relies on the fax compressions being consecutive values from
                // ioTIFF_CCITT1D to ioTIFF_G4FAX. Uncompressed, PackBits and LZW bilevel pages
                // come back black-is-zero.
                EXPECT_EQ(q.TIFF_PhotometInterpret, c.compression >= ioTIFF_CCITT1D && c.compression <= ioTIFF_G4FAX
                                                        ? ioTIFF_WHITEISZERO
                                                        : ioTIFF_BLACKISZERO);
            }
            EXPECT_EQ(CompareImages(back, src, c.tolerance), "");
        }
    }
}

// With the default colour parameters, a G4 request yields compression 1 in the written directory.
// Each write must leave its source bitmap unchanged.
TEST(TiffRoundTrip, ColourWithAFaxCompressionIsWrittenUncompressedAndTheCallersBitmapIsKept) {
    TBitmap src = TestImage(20, 7), copy = src;
    TIOParamsVals p;
    p.TIFF_Compression = ioTIFF_G4FAX;
    const Bytes f = Write(src, p);
    EXPECT_EQ(std::get<2>(FirstDir(f).e[259]), 1u);
    EXPECT_EQ(CompareImages(src, copy), "");
    TBitmap bw = BlackAndWhite(20, 7), bwCopy = bw;
    // `p` still asks for G4, now with a 1-bit layout, so this write takes the fax path.
    p.BitsPerSample = 1, p.SamplesPerPixel = 1;
    Write(bw, p);
    EXPECT_EQ(CompareImages(bw, bwCopy), "") << "rows are inverted on a copy";
}

// A smooth colour image (JPEG keeps it within a few levels).
TBitmap Smooth(int w, int h) {
    // The channels change gradually along x and y. Example: at width 61, red runs from 40 at x = 0
    // to 40 + 60·160/61 = 197 at x = 60.
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y,
                       RGB2TColor(std::uint8_t(40 + x * 160 / w), std::uint8_t(200 - y * 150 / h),
                                  std::uint8_t(90 + (x + y) * 60 / (w + h))));
    return b;
}

// The luma of each pixel, as grey.
TBitmap GreyOf(TBitmap b) {
    // `b` is taken by value, so the caller's bitmap is untouched. Red is the low byte of a TColor
    // and blue is bits 16–23.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor v = b.GetPixel(x, y);
            // Rounded integer Rec. 601 weights. Example: pure red 255 gives (299·255 + 500) / 1000
            // = 76.
            const int l = (299 * int(v & 255) + 587 * int((v >> 8) & 255) + 114 * int(v >> 16) + 500) / 1000;
            b.SetPixel(x, y, RGB2TColor(std::uint8_t(l), std::uint8_t(l), std::uint8_t(l)));
        }
    return b;
}

TEST(TiffWrite, JpegPagesAreYCbCrOrGreyAndReadBack) {
    // Colour pages: compression 7, YCbCr 2 × 2; grey images (or a grey
    // photometric asked for): one component, black-is-zero. Tall pages come
    // in strips of 4096 rows. Each reads back within JPEG's error.
    struct Case {
        const char* name;
        TBitmap src;
        TIOTIFFPhotometInterpret photometric;
        bool grey;
        int strips;
    };
    Case cases[] = {
        {"colour", Smooth(61, 37), ioTIFF_RGB, false, 1},
        {"grey image", GreyOf(Smooth(45, 30)), ioTIFF_RGB, true, 1},
        {"grey asked", Smooth(45, 30), ioTIFF_BLACKISZERO, true, 1},
        {"tall", Smooth(16, 4200), ioTIFF_RGB, false, 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals p;
        p.TIFF_Compression = ioTIFF_JPEG;
        p.TIFF_PhotometInterpret = c.photometric;
        p.JPEG_Quality = 90;
        CodecResult wr;
        const Bytes f = WriteBytes(ioTIFF, c.src, p, &wr);
        ASSERT_TRUE(wr.ok) << wr.reason;
        EXPECT_TRUE(wr.warnings.empty());
        Dir d = FirstDir(f);
        EXPECT_EQ(std::get<2>(d.e[259]), 7u);
        // Photometric 6 is YCbCr and 1 is black-is-zero. Tag 277 gives the samples per pixel, 3 or
        // 1.
        EXPECT_EQ(std::get<2>(d.e[262]), c.grey ? 1u : 6u);
        EXPECT_EQ(std::get<2>(d.e[277]), c.grey ? 1u : 3u);
        // The count of tag 273 is the number of strips.
        EXPECT_EQ(std::get<1>(d.e[273]), std::uint32_t(c.strips));
        if (!c.grey) {
            EXPECT_EQ(std::get<2>(d.e[530]), 0x00020002u);  // two SHORTs 2, 2 in the entry
        }
        TBitmap back;
        TIOParamsVals q;
        const ReadRun r = Read(f, back, q);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(q.TIFF_Compression, ioTIFF_JPEG);
        // Asked for grey: the luma of each pixel.
        EXPECT_EQ(CompareImages(back, c.photometric == ioTIFF_BLACKISZERO ? GreyOf(c.src) : c.src, 8), "");
    }
    // 1-bit and CMYK pages cannot be JPEG: uncompressed, with a warning.
    for (bool bilevel : {true, false}) {
        TBitmap src = bilevel ? BlackAndWhite(20, 10) : Smooth(20, 10);
        TIOParamsVals p;
        p.TIFF_Compression = ioTIFF_JPEG;
        if (bilevel)
            p.BitsPerSample = 1, p.SamplesPerPixel = 1;
        else
            p.TIFF_PhotometInterpret = ioTIFF_CMYK;
        CodecResult wr;
        const Bytes f = WriteBytes(ioTIFF, src, p, &wr);
        ASSERT_TRUE(wr.ok) << wr.reason;
        // Exactly one warning is expected, and compression 1 in the file shows the fallback
        // happened.
        EXPECT_EQ(wr.warnings.size(), 1u);
        EXPECT_EQ(std::get<2>(FirstDir(f).e[259]), 1u);
    }
}

// PlanarConfiguration 2 stores each sample plane separately. A 29 × 11 page takes one strip per
// plane, so strip offsets and byte counts both have 3 values for RGB and 4 for CMYK.
TEST(TiffWrite, PlanarPagesHaveOneStripPerPlane) {
    for (TIOTIFFPhotometInterpret ph : {ioTIFF_RGB, ioTIFF_CMYK})
        for (TIOTIFFCompression c : {ioTIFF_UNCOMPRESSED, ioTIFF_PACKBITS, ioTIFF_LZW}) {
            SCOPED_TRACE(std::to_string(int(ph)) + " compression " + std::to_string(int(c)));
            TBitmap src = TestImage(29, 11);
            TIOParamsVals p;
            p.TIFF_PhotometInterpret = ph;
            p.TIFF_Compression = c;
            p.TIFF_PlanarConf = 2;
            const Bytes f = Write(src, p);
            Dir d = FirstDir(f);
            EXPECT_EQ(std::get<2>(d.e[284]), 2u);
            EXPECT_EQ(std::get<1>(d.e[273]), ph == ioTIFF_CMYK ? 4u : 3u);
            EXPECT_EQ(std::get<1>(d.e[279]), ph == ioTIFF_CMYK ? 4u : 3u);
            TBitmap back;
            TIOParamsVals q;
            const ReadRun r = Read(f, back, q);
            ASSERT_TRUE(r.ok) << r.reason;
            EXPECT_EQ(q.TIFF_PlanarConf, 2);
            // CMYK goes through a colour conversion both ways, so it gets a tolerance of 2; RGB
            // must be exact.
            EXPECT_EQ(CompareImages(back, src, ph == ioTIFF_CMYK ? 2 : 0), "");
        }
}

TEST(TiffWrite, EntriesAreSortedWithSmallValuesInline) {
    TBitmap src = BlackAndWhite(30, 10);
    TIOParamsVals p;
    p.BitsPerSample = 1, p.SamplesPerPixel = 1;
    p.TIFF_Compression = ioTIFF_G3FAX2D;
    p.TIFF_PageNumber = 2, p.TIFF_PageCount = 5;
    p.TIFF_DocumentName = "abc";
    // Longer than four bytes, so it must be written out of line, unlike "abc".
    p.TIFF_PageName = "a longer page name";
    p.TIFF_XPos = 3;
    p.DpiX = 300, p.DpiY = 200;
    const Bytes f = Write(src, p);
    const Dir d = FirstDir(f);
    EXPECT_TRUE(std::is_sorted(d.tags.begin(), d.tags.end()));
    // PageNumber: two SHORTs in the entry itself.
    const auto [pnType, pnCount, pnValue] = d.e.at(297);
    EXPECT_EQ(pnType, 3);
    EXPECT_EQ(pnCount, 2u);
    // PageNumber 2 and PageCount 5 read back from the packed field as low half 2 and high half 5.
    EXPECT_EQ(pnValue, 2u | (5u << 16));
    // A 3-character name and its zero fit in the entry.
    const auto [dnType, dnCount, dnValue] = d.e.at(269);
    EXPECT_EQ(dnCount, 4u);
    EXPECT_EQ(std::memcmp(&dnValue, "abc", 4), 0);
    // Tag 292 is T4Options; its bit 0 marks two-dimensional coding.
    EXPECT_EQ(std::get<2>(d.e.at(292)), 1u) << "T4Options: two-dimensional";
    // Read back: values, positions and strings as written.
    TBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(Read(f, back, q).ok);
    EXPECT_EQ(q.TIFF_PageNumber, 2);
    EXPECT_EQ(q.TIFF_PageCount, 5);
    EXPECT_EQ(q.TIFF_DocumentName, "abc");
    EXPECT_EQ(q.TIFF_PageName, "a longer page name");
    EXPECT_EQ(q.TIFF_XPos, 3);
    EXPECT_EQ(q.DpiX, 300);
    EXPECT_EQ(q.DpiY, 200);
    // Strings do not gain a zero byte on each load and save.
    const Bytes f2 = Write(back, q);
    TIOParamsVals q2;
    TBitmap back2;
    ASSERT_TRUE(Read(f2, back2, q2).ok);
    EXPECT_EQ(q2.TIFF_PageName, "a longer page name");
    // The count is the 18 characters plus one zero, so 19, after two write cycles.
    EXPECT_EQ(std::get<1>(FirstDir(f2).e.at(285)), std::uint32_t(q.TIFF_PageName.size() + 1));
}

TEST(TiffRead, TagsAndRules) {
    // Big-endian, inline two-SHORT PageNumber, centimetre resolution.
    Builder b = GreyPage(2, 2, {10, 20, 30, 40});
    b.be = true;
    // Resolution unit 3 is centimetres. 100 px/cm × 2.54 gives 254 dpi and 50 gives 127. Both
    // rationals are 8 bytes and go out of line; PageNumber 3, 7 stays inline as two big-endian
    // SHORTs.
    b.Add(282, 5, {100, 1}).Add(283, 5, {50, 1}).Add(296, 3, {3}).Add(297, 3, {3, 7});
    b.Text(305, "x");
    TBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(Read(b.Build(), bmp, p).ok);
    EXPECT_EQ(p.DpiX, 254);
    EXPECT_EQ(p.DpiY, 127);
    EXPECT_EQ(p.TIFF_PageNumber, 3);
    EXPECT_EQ(p.TIFF_PageCount, 7);
    // Pixel (1, 1) of the 2 × 2 page is the fourth byte, 40, spread over all three channels.
    EXPECT_EQ(bmp.GetPixel(1, 1), RGB2TColor(40, 40, 40));

    // RowsPerStrip 0 means the image length; a missing byte count runs to the end.
    Builder c = GreyPage(3, 2, {1, 2, 3, 4, 5, 6});
    // Index 7 is RowsPerStrip and the popped last entry is StripByteCounts. The single strip must
    // still cover both 3-byte rows, so pixel (2, 1) is the sixth byte.
    c.es[7].v = {0};
    c.es.pop_back();
    ASSERT_TRUE(Read(c.Build(), bmp, p).ok);
    EXPECT_EQ(bmp.GetPixel(2, 1), RGB2TColor(6, 6, 6));

    // A missing photometric tag: one sample reads as black-is-zero.
    Builder g = GreyPage(1, 1, {200});
    // Index 4 is the photometric entry.
    g.es.erase(g.es.begin() + 4);
    ASSERT_TRUE(Read(g.Build(), bmp, p).ok);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB2TColor(200, 200, 200));

    // A bilevel page that claims RGB reads as white-is-zero (1 = black).
    Builder bw;
    // 0x80 sets only the first of the two pixel bits. The expected black-then-white shows that a
    // set bit is black.
    bw.data = {0x80};
    bw.Add(256, 3, {2}).Add(257, 3, {1}).Add(258, 3, {1}).Add(259, 3, {1}).Add(262, 3, {2}).Add(273, 4, {8});
    bw.Add(277, 3, {1}).Add(279, 4, {1});
    ASSERT_TRUE(Read(bw.Build(), bmp, p).ok);
    EXPECT_EQ(bmp.GetPixel(0, 0), RGB2TColor(0, 0, 0));
    EXPECT_EQ(bmp.GetPixel(1, 0), RGB2TColor(255, 255, 255));
    // ... and the record says so.
    EXPECT_EQ(p.TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);

    // 16-bit samples keep their upper 8 bits, in colour as in grey.
    for (bool rgb : {true, false}) {
        SCOPED_TRACE(rgb ? "rgb" : "grey");
        Builder s;
        // The builder is little-endian. In grey, bytes FF 01 make 0x01FF and 00 FE make 0xFE00,
        // whose upper bytes are 1 and 254. In RGB, the third sample 0x80FF gives 128.
        s.data = rgb ? Bytes{0xFF, 0x01, 0x00, 0xFE, 0xFF, 0x80} : Bytes{0xFF, 0x01, 0x00, 0xFE};
        const std::uint32_t spp = rgb ? 3 : 1;
        // One BitsPerSample value of 16 per sample, so the RGB case writes three SHORTs, 6 bytes,
        // out of line.
        s.Add(256, 3, {rgb ? 1u : 2u}).Add(257, 3, {1}).Add(258, 3, std::vector<std::uint32_t>(spp, 16));
        s.Add(259, 3, {1}).Add(262, 3, {rgb ? 2u : 1u}).Add(273, 4, {8}).Add(277, 3, {spp});
        s.Add(279, 4, {std::uint32_t(s.data.size())});
        ASSERT_TRUE(Read(s.Build(), bmp, p).ok);
        if (rgb) {
            EXPECT_EQ(bmp.GetPixel(0, 0), RGB2TColor(1, 254, 128));
        } else {
            EXPECT_EQ(bmp.GetPixel(0, 0), RGB2TColor(1, 1, 1));
            EXPECT_EQ(bmp.GetPixel(1, 0), RGB2TColor(254, 254, 254));
        }
    }
}

TEST(TiffRead, FaxPagesWithAColourMapKeepTheirColours) {
    // A 1-bit page with a two-entry colour map (red, green): the bit is the
    // index, and fax white runs are index 0, whatever the compression.
    TBitmap src;
    // Columns alternate every 3 pixels, and each row shifts the pattern by one column.
    src.Allocate(24, 3, pf1bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 24; ++x) src.SetPixel(x, y, (x / 3 + y) % 2 ? clWhite : clBlack);
    // Three planes of two 16-bit entries. Index 0 is full red and index 1 is full green, so the
    // page should read back in red and lime instead of white and black.
    const std::vector<std::uint32_t> map = {0xFFFF, 0, 0, 0xFFFF, 0, 0};  // red, green, blue planes
    for (TIOTIFFCompression c : {ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX}) {
        SCOPED_TRACE(int(c));
        TIOParamsVals wp;
        wp.BitsPerSample = 1;
        wp.SamplesPerPixel = 1;
        wp.TIFF_Compression = c;
        wp.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
        const Bytes w = Write(src, wp);
        std::map<int, std::uint32_t> tags;
        std::vector<std::uint8_t> strip;
        // Takes the tags and the single strip of each written file, so the coded bits can be
        // reused under a palette page.
        ASSERT_TRUE(ReadMiniTIFF(std::string(w.begin(), w.end()), tags, strip));
        // Made white-is-zero: white pixels are 0 bits, index 0, in every coding.
        if (tags[262] == 1)
            for (std::uint8_t& v : strip) v = std::uint8_t(~v);
        Builder b;
        b.data = strip;
        b.Add(256, 3, {24}).Add(257, 3, {3}).Add(258, 3, {1}).Add(259, 3, {tags[259]}).Add(262, 3, {3});
        b.Add(273, 4, {8}).Add(277, 3, {1}).Add(279, 4, {std::uint32_t(strip.size())});
        // Copied for the G3 codings, so the palette page is decoded with the same one- or
        // two-dimensional options.
        if (tags.count(292)) b.Add(292, 4, {tags[292]});
        b.Add(320, 3, map);
        TBitmap bmp;
        TIOParamsVals p;
        ASSERT_TRUE(Read(b.Build(), bmp, p).ok);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(bmp.GetPixel(x, y), (x / 3 + y) % 2 ? clRed : clLime) << x << "," << y;
    }
}

TEST(TiffRead, TilesArePlacedRowByRow) {
    // 48 × 32 in 16 × 16 tiles: tile k holds the value k; the fourth tile
    // starts the second tile row.
    Builder b;
    std::vector<std::uint32_t> offs, counts;
    // Tile k starts at 8 + 256·k, right after the header, and holds 256 bytes of value 40·k.
    for (int k = 0; k < 6; ++k) {
        offs.push_back(std::uint32_t(8 + b.data.size()));
        counts.push_back(256);
        b.data.insert(b.data.end(), 256, std::uint8_t(k * 40));
    }
    b.Add(256, 3, {48}).Add(257, 3, {32}).Add(258, 3, {8}).Add(259, 3, {1}).Add(262, 3, {1}).Add(277, 3, {1});
    b.Add(322, 3, {16}).Add(323, 3, {16}).Add(324, 4, offs).Add(325, 4, counts);
    TBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(Read(b.Build(), bmp, p).ok);
    // Three tiles fit across 48 columns, so (0, 16) falls in tile 3 (120), (47, 31) in tile 5
    // (200) and (20, 5) in tile 1 (40).
    EXPECT_EQ(bmp.GetPixel(0, 16), RGB2TColor(120, 120, 120));
    EXPECT_EQ(bmp.GetPixel(47, 31), RGB2TColor(200, 200, 200));
    EXPECT_EQ(bmp.GetPixel(20, 5), RGB2TColor(40, 40, 40));
}

TEST(TiffRead, DamagedFaxStripsStopAtTheErrorWithAWarning) {
    // A 64 × 48 page of black and white runs in every fax coding; the strip
    // is damaged two thirds in (zeroed bytes, bytes cut out, or cut short).
    // The rows before the damage stay, the rows after it are white, and a
    // warning says so.
    const int W = 64, H = 48;
    TBitmap src;
    src.Allocate(W, H, pf1bit);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src.SetPixel(x, y, (x / (3 + y % 5) + y) % 2 ? clWhite : clBlack);
    enum Damage { zeroed, cutOut, cutShort };
    for (TIOTIFFCompression c : {ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX})
        for (Damage d : {zeroed, cutOut, cutShort}) {
            SCOPED_TRACE(std::to_string(int(c)) + " damage " + std::to_string(int(d)));
            TIOParamsVals wp;
            wp.BitsPerSample = 1;
            wp.SamplesPerPixel = 1;
            wp.TIFF_Compression = c;
            const Bytes w = Write(src, wp);
            std::map<int, std::uint32_t> tags;
            std::vector<std::uint8_t> strip;
            ASSERT_TRUE(ReadMiniTIFF(std::string(w.begin(), w.end()), tags, strip));
            // The damage point is two thirds into the strip. For example, at 90 bytes it is byte
            // 60.
            const std::size_t at = strip.size() * 2 / 3;
            if (d == zeroed) std::fill(strip.begin() + std::ptrdiff_t(at), strip.begin() + std::ptrdiff_t(at + 4), 0);
            if (d == cutOut) strip.erase(strip.begin() + std::ptrdiff_t(at), strip.begin() + std::ptrdiff_t(at + 3));
            if (d == cutShort) strip.resize(at);
            tags.erase(273);
            // The old strip offset and byte count are removed before MiniTIFF rebuilds the file
            // around the altered strip.
            tags.erase(279);
            const std::string f = MiniTIFF(tags, strip);
            TBitmap bmp;
            TIOParamsVals p;
            const CodecResult r = ReadBytes(ioTIFF, Bytes(f.begin(), f.end()), bmp, p);
            ASSERT_TRUE(r.ok) << r.reason;
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_NE(r.warnings[0].find("damaged"), std::string::npos) << r.warnings[0];
            // Only the first half of the rows and the last four rows are checked. The rows near
            // the damage point may be partly decoded.
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W; ++x) ASSERT_EQ(bmp.GetPixel(x, y), src.GetPixel(x, y)) << x << "," << y;
            for (int y = H - 4; y < H; ++y)
                for (int x = 0; x < W; ++x) ASSERT_EQ(bmp.GetPixel(x, y), clWhite) << x << "," << y;
        }
}

TEST(TiffRead, APrematureLineEndStopsTheFaxStrip) {
    // One-dimensional T.4, 16 pixels wide: a black row, a row whose code
    // ends after four black pixels with the next line end, and a black row.
    // The short row keeps its four pixels; the strip stops there.
    const std::string eol = "000000000001", w0 = "00110101", b16 = "0000010111", b4 = "011";
    const std::string bits = eol + w0 + b16 + eol + w0 + b4 + eol + w0 + b16;
    // 83 bits are packed into 11 bytes, most significant bit first, with zero padding at the end.
    Bytes strip((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') strip[i / 8] |= std::uint8_t(0x80 >> (i % 8));
    Builder b;
    b.data = strip;
    // Compression 3 is the T.4 coding, and photometric 0 is white-is-zero.
    b.Add(256, 3, {16}).Add(257, 3, {3}).Add(258, 3, {1}).Add(259, 3, {3}).Add(262, 3, {0}).Add(273, 4, {8});
    b.Add(277, 3, {1}).Add(279, 4, {std::uint32_t(strip.size())});
    TBitmap bmp;
    TIOParamsVals p;
    const CodecResult r = ReadBytes(ioTIFF, b.Build(), bmp, p);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.warnings.size(), 1u);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(bmp.GetPixel(x, 0), clBlack) << x;
        EXPECT_EQ(bmp.GetPixel(x, 1), x < 4 ? clBlack : clWhite) << x;
        // The third row is coded as all black but reads white, because decoding stopped at the
        // short row.
        EXPECT_EQ(bmp.GetPixel(x, 2), clWhite) << x;
    }
}

TEST(TiffRead, TilesNamedByTheStripTagsAreRead) {
    // Older writers put the tile offsets and byte counts in tags 273 and 279.
    Builder b;
    std::vector<std::uint32_t> offs, counts;
    // A 20 × 30 page in 16 × 16 tiles is 2 across by 2 down, so four 256-byte tiles. The pixels
    // past column 19 and row 29 in the edge tiles are padding.
    for (int k = 0; k < 4; ++k) {
        offs.push_back(std::uint32_t(8 + b.data.size()));
        counts.push_back(256);
        b.data.insert(b.data.end(), 256, std::uint8_t(k * 50));
    }
    b.Add(256, 3, {20}).Add(257, 3, {30}).Add(258, 3, {8}).Add(259, 3, {1}).Add(262, 3, {1}).Add(273, 4, offs);
    b.Add(277, 3, {1}).Add(279, 4, counts).Add(322, 3, {16}).Add(323, 3, {16});
    TBitmap bmp;
    TIOParamsVals p;
    const ReadRun r = Read(b.Build(), bmp, p);
    ASSERT_TRUE(r.ok) << r.reason;
    // (19, 0) is in tile 1, (0, 29) in tile 2 and (19, 29) in tile 3.
    EXPECT_EQ(bmp.GetPixel(19, 0), RGB2TColor(50, 50, 50));
    EXPECT_EQ(bmp.GetPixel(0, 29), RGB2TColor(100, 100, 100));
    EXPECT_EQ(bmp.GetPixel(19, 29), RGB2TColor(150, 150, 150));
}

TEST(TiffRead, HostilePagesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<void(Builder&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"zero width", [](Builder& b) { b.es[0].v = {0}; }, "no width or height"},
        {"unequal bits",
         [](Builder& b) {
             // Three BitsPerSample values that differ, while samples per pixel stays 1.
             b.es[2] = {258, 3, {8, 4, 8}, {}};
         },
         "different sizes"},
        {"absurd samples", [](Builder& b) { b.es[6].v = {4000}; }, "samples per pixel"},
        {"absurd bits", [](Builder& b) { b.es[2].v = {64}; }, "64-bit"},
        {"unknown compression", [](Builder& b) { b.es[3].v = {34925}; }, "34925 is not supported"},
        {"old JPEG", [](Builder& b) { b.es[3].v = {6}; }, "old-style JPEG"},
        {"palette without a map", [](Builder& b) { b.es[4].v = {3}; }, "no colour map"},
        {"uncovered layout", [](Builder& b) { b.es[4].v = {4}; }, "not supported"},
        {"strip beyond the file", [](Builder& b) { b.es[5].v = {100000}; }, "beyond the end"},
        {"fewer counts than strips",
         [](Builder& b) {
             // Two strip offsets with one row per strip means two strips, but only one byte count
             // is given.
             b.es[5] = {273, 4, {8, 9}, {}}, b.es[7].v = {1}, b.es[8] = {279, 4, {1}, {}};
         },
         "fewer"},
        {"tiles of size 0", [](Builder& b) { b.Add(322, 3, {0}).Add(323, 3, {16}); }, "size 0"},
        {"rows end early",
         [](Builder& b) {
             // Two one-row strips, but the second strip's byte count is 1, short of the 2-byte
             // row.
             b.es[5].v = {8, 10}, b.es[7].v = {1}, b.es[8].v = {2, 1};
         },
         "end early"},
        {"PackBits end early",
         [](Builder& b) {
             b.es[3].v = {32773};
             // Header 0x05 asks for 6 literal bytes, but only two follow within the 3-byte strip.
             b.data = {0x05, 1, 2};
             b.es[8].v = {3};
         },
         "end early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a valid 2 × 2 grey page and spoils exactly one aspect of it.
        Builder b = GreyPage(2, 2, {1, 2, 3, 4});
        c.spoil(b);
        TBitmap bmp;
        TIOParamsVals p;
        const ReadRun r = Read(b.Build(), bmp, p);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    // Parameters are filled before an undecodable page is refused.
    Builder b = GreyPage(5, 3, {});
    b.es[3].v = {6};
    TBitmap bmp;
    TIOParamsVals p;
    EXPECT_FALSE(Read(b.Build(), bmp, p).ok);
    EXPECT_EQ(p.TIFF_Compression, ioTIFF_OLDJPEG);
    EXPECT_EQ(p.Width, 5);
    // Not a TIFF at all.
    EXPECT_FALSE(Read(Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0}, bmp, p).ok);
}

TEST(TiffRead, PackBitsRunsMayCrossRows) {
    // One run of 4 bytes covers both 2-byte rows.
    Builder b = GreyPage(2, 2, Bytes{std::uint8_t(-3), 77});
    b.es[3].v = {32773};
    TBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(Read(b.Build(), bmp, p).ok);
    EXPECT_EQ(bmp.GetPixel(1, 1), RGB2TColor(77, 77, 77));
}

TEST(TiffLzw, WithoutHooksParametersStillReadAndWritesFallBackToUncompressed) {
    TBitmap src = TestImage(16, 4);
    TIOParamsVals w;
    w.TIFF_Compression = ioTIFF_LZW;
    // Written while the hooks are still installed, so this file really is LZW.
    const Bytes lzw = Write(src, w);
    NoLZWHooks none;
    TIOParamsVals p;  // defaults taken now: no hooks
    TBitmap bmp;
    // A preview read needs only the directory, so it succeeds without a decompressor.
    EXPECT_TRUE(Read(lzw, bmp, p, true).ok);
    EXPECT_EQ(p.TIFF_Compression, ioTIFF_LZW);
    EXPECT_EQ(p.Width, 16);
    const ReadRun r = Read(lzw, bmp, p);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("LZW"), std::string::npos);
    TIOParamsVals q;
    q.TIFF_Compression = ioTIFF_LZW;
    // With no compression hook, an LZW request is written as compression 1.
    const Bytes plain = Write(src, q);
    EXPECT_EQ(std::get<2>(FirstDir(plain).e[259]), 1u);
}

TEST(TiffPages, InsertDeleteAndCount) {
    const std::string name = TempPath(".tif");
    // Four different layouts: full colour, a small-palette image, 1-bit and grey.
    TBitmap pages[4] = {TestImage(10, 6), Few(11, 7, 5), BlackAndWhite(12, 8), Grey(13, 9)};
    TOrnelIO io;
    io.SetAttachedBitmap(&pages[0]);
    io.SaveToFileTIFF(name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    // Insert at 0 (first), past the end (appended), in the middle.
    const int where[] = {0, 99, 1};
    const int expectedCounts[] = {2, 3, 4};
    // Insertion returns the page count after the call. The sequence of page lists is [1,0], then
    // [1,0,2] (99 is past the end), then [1,3,0,2].
    for (int i = 0; i < 3; ++i) {
        io.SetAttachedBitmap(&pages[i + 1]);
        io.Params.TIFF_ImageIndex = where[i];
        // Only the bilevel page uses the 1-bit G4 layout; the others are 8-bit three-sample LZW.
        io.Params.BitsPerSample = i == 1 ? 1 : 8, io.Params.SamplesPerPixel = i == 1 ? 1 : 3;
        io.Params.TIFF_Compression = i == 1 ? ioTIFF_G4FAX : ioTIFF_LZW;
        EXPECT_EQ(io.InsertToFileTIFF(name), expectedCounts[i]) << io.AbortReason();
    }
    EXPECT_EQ(EnumTIFFIm(name), 4);
    // Page order: 1, 3, 0, 2.
    const int order[] = {1, 3, 0, 2};
    // Loads each page with a fresh reader and requires an exact match with the expected source.
    auto check = [&](const std::vector<int>& expect) {
        for (std::size_t k = 0; k < expect.size(); ++k) {
            TBitmap b;
            TOrnelIO r;
            r.SetAttachedBitmap(&b);
            r.Params.TIFF_ImageIndex = int(k);
            r.LoadFromFileTIFF(name);
            ASSERT_FALSE(r.Aborting) << r.AbortReason();
            EXPECT_EQ(CompareImages(b, pages[expect[k]]), "") << "page " << k;
        }
    };
    check({order[0], order[1], order[2], order[3]});
    // The deletion returns 4, the count from before it, while the file is left with 3 pages.
    EXPECT_EQ(DeleteTIFFIm(name, 1), 4);
    EXPECT_EQ(EnumTIFFIm(name), 3);
    check({1, 0, 2});
    EXPECT_EQ(DeleteTIFFIm(name, 7), 3) << "an index past the end removes nothing";
    EXPECT_EQ(EnumTIFFIm(name), 3);
    // Inserting into a file that is not a TIFF fails and leaves it as it was.
    const std::string other = TempPath(".tif");
    WriteFile(other, "not a tiff at all");
    io.SetAttachedBitmap(&pages[0]);
    // It returns 0, sets Aborting, and leaves the file's bytes as they were.
    EXPECT_EQ(io.InsertToFileTIFF(other), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadFile(other), "not a tiff at all");
    EXPECT_EQ(DeleteTIFFIm(other, 0), 0);
    EXPECT_EQ(ReadFile(other), "not a tiff at all");
}

TEST(TiffPages, ChainsThatLoopEndTheWalk) {
    TBitmap a = TestImage(4, 4);
    TIOParamsVals p;
    Bytes f = Write(a, p);
    TMemoryStream m;
    m.WriteBuffer(f.data(), std::int64_t(f.size()));
    m.SetPosition(0);
    TProgressRec rec;
    std::atomic<bool> abort{false};
    rec.Aborting = &abort;
    // Writes `a` again into a stream that already holds `f`; the returned count of 2 shows it now
    // has two pages.
    ASSERT_EQ(TIFFWriteStream(m, true, a, p, rec), 2);
    // The second page's next pointer back to the first page.
    Bytes g = m.Bytes();
    const std::uint32_t first = kit::LoadLE32(&g[4]);
    // A directory's next pointer follows its entries, at offset + 2 + 12·count. This reads the
    // first page's pointer to find the second page.
    const std::uint32_t second = kit::LoadLE32(&g[first + 2 + 12 * kit::LoadLE16(&g[first])]);
    kit::StoreLE32(&g[second + 2 + 12 * kit::LoadLE16(&g[second])], first);
    TMemoryStream loop;
    loop.WriteBuffer(g.data(), std::int64_t(g.size()));
    loop.SetPosition(0);
    // The walk visits each directory once and stops at the revisit, so the loop still counts 2
    // pages.
    EXPECT_EQ(_EnumTIFFImStream(loop), 2);
    // A page that points to itself (in the one-page file).
    const std::uint32_t only = kit::LoadLE32(&f[4]);
    // Guards the reads of the entry count and next pointer against a directory offset near the end
    // of the file.
    ASSERT_LT(only + 2u, f.size());
    kit::StoreLE32(&f[only + 2 + 12 * kit::LoadLE16(&f[only])], only);
    TMemoryStream self;
    self.WriteBuffer(f.data(), std::int64_t(f.size()));
    self.SetPosition(0);
    EXPECT_EQ(_EnumTIFFImStream(self), 1);
}

TEST(TiffPages, DeletingDropsPointersIntoOtherDirectories) {
    // A page with an Exif pointer (tag 34665) survives the deletion of
    // another page without it.
    Builder b = GreyPage(1, 1, {9});
    // The Exif pointer's target offset, 12345, lies outside this small file.
    b.Add(34665, 4, {12345});
    const Bytes one = b.Build();
    TMemoryStream m;
    m.WriteBuffer(one.data(), std::int64_t(one.size()));
    m.SetPosition(0);
    TBitmap extra = TestImage(3, 3);
    TIOParamsVals p;
    TProgressRec rec;
    std::atomic<bool> abort{false};
    rec.Aborting = &abort;
    // An index past the end appends, so the new page becomes page 1.
    p.TIFF_ImageIndex = 5;
    ASSERT_EQ(TIFFWriteStream(m, true, extra, p, rec), 2);
    m.SetPosition(0);
    // Returns the page count from before the deletion, 2, leaving the hand-built page alone.
    EXPECT_EQ(_DeleteTIFFImStream(m, 1), 2);
    const Dir d = FirstDir(m.Bytes());
    // The rewritten page keeps its image tags but drops the pointer into the other directory.
    EXPECT_EQ(d.e.count(34665), 0u);
    EXPECT_EQ(d.e.count(256), 1u);
    TBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(Read(m.Bytes(), back, q).ok);
    EXPECT_EQ(back.GetPixel(0, 0), RGB2TColor(9, 9, 9));
}

TEST(TiffStreams, HeadedStreamsReadBackAndOffsetsCountFromTheStreamStart) {
    TBitmap src = TestImage(9, 5), back;
    TOrnelIO io;
    io.SetAttachedBitmap(&src);
    io.SetStreamHeaders(true);
    TMemoryStream m;
    io.SaveToStreamTIFF(m);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(std::memcmp(m.Memory(), "TIFF", 4), 0);
    // The first directory's offset is a position in the whole stream.
    const std::uint32_t ifd = kit::LoadLE32(m.Memory() + 12 + 4);
    // The directory needs 2 bytes of count plus a 12-byte entry inside the stream.
    ASSERT_LT(ifd + 14u, std::uint64_t(m.GetSize()));
    // The offset is used on the raw stream memory without adding 12, which shows it counts from
    // the stream start.
    EXPECT_EQ(kit::LoadLE16(m.Memory() + ifd + 2), 256) << "the first entry, ImageWidth";
    m.SetPosition(0);
    TOrnelIO r;
    r.SetAttachedBitmap(&back);
    r.SetStreamHeaders(true);
    r.LoadFromStreamTIFF(m);
    ASSERT_FALSE(r.Aborting) << r.AbortReason();
    EXPECT_EQ(CompareImages(back, src), "");
    // A TIFF after other bytes whose offsets count from its own start reads too.
    TMemoryStream shifted;
    shifted.WriteBuffer("0123456789", 10);
    const Bytes plain = WriteBytes(ioTIFF, src, io.Params);
    shifted.WriteBuffer(plain.data(), std::int64_t(plain.size()));
    // The reader starts at position 10 with no stream header, so the offsets in `plain` are taken
    // from where it starts.
    shifted.SetPosition(10);
    TBitmap b2;
    TOrnelIO r2;
    r2.SetAttachedBitmap(&b2);
    r2.LoadFromStreamTIFF(shifted);
    ASSERT_FALSE(r2.Aborting) << r2.AbortReason();
    EXPECT_EQ(CompareImages(b2, src), "");
}
