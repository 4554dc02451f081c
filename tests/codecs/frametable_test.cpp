// Reading an image of a multi-image file (GIF frames, TIFF pages, icons and
// cursors) through the descriptor's frame table must give what the walk
// without a table gives: the same bitmap, the same record, the same abort
// reason, for every index, on whole and on damaged files. The files are
// built here: GIFs block by block with the library's LZW encoder, TIFFs with
// the library's writer (page by page, one inserted in the middle), icon and
// cursor directories by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/gif/lzw.h"
#include "codecs/kit/codec.h"
#include "codecs/tiff/tiff.h"
#include "support/testutil.h"

namespace ornel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- building the files -----------------------------------------------------------------

void Put16(Bytes& o, int v) {
    o.push_back(std::uint8_t(v));
    o.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(std::uint8_t(v >> (8 * i)));
}

struct GifFrame {
    int w = 4, h = 3, left = 0, top = 0;
    int bits = 3;
    bool local = false, interlaced = false;
    bool gce = true, transparent = false;
    int delay = 0, transIndex = 0;
    bool comment = false, stray = false;
};

// A GIF of the given frames: a global table of 8 colours, a looping block,
// and per frame its comment, graphic control extension, a stray byte (which
// readers skip), descriptor, local table and LZW data.
Bytes MakeGif(const std::vector<GifFrame>& frames) {
    Bytes o = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(o, 40);
    Put16(o, 30);
    o.insert(o.end(), {0x82, 3, 0});
    for (int i = 0; i < 8; ++i)
        o.insert(o.end(), {std::uint8_t(i * 30), std::uint8_t(255 - i * 20), std::uint8_t(i * 7)});
    o.insert(o.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    int seed = 0;
    for (const GifFrame& f : frames) {
        if (f.comment) o.insert(o.end(), {0x21, 0xFE, 2, 'h', 'i', 0});
        if (f.gce) {
            o.insert(o.end(), {0x21, 0xF9, 4, std::uint8_t(f.transparent ? 1 : 0)});
            Put16(o, f.delay);
            o.insert(o.end(), {std::uint8_t(f.transIndex), 0});
        }
        if (f.stray) o.push_back(0x00);
        o.push_back(0x2C);
        Put16(o, f.left);
        Put16(o, f.top);
        Put16(o, f.w);
        Put16(o, f.h);
        o.push_back(std::uint8_t((f.local ? 0x80 | (f.bits - 1) : 0) | (f.interlaced ? 0x40 : 0)));
        if (f.local)
            for (int i = 0; i < (1 << f.bits); ++i)
                o.insert(o.end(), {std::uint8_t(255 - i * 9), std::uint8_t(i * 13 + seed), std::uint8_t(i * 5)});
        Bytes idx(std::size_t(f.w * f.h));
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
                idx[std::size_t(y * f.w + x)] = std::uint8_t((x * 3 + y * 5 + seed) % (1 << f.bits));
        TMemoryStream lzw;
        GIFLZWEncode(lzw, f.h, f.w, f.interlaced, idx.data(), f.bits);
        o.insert(o.end(), lzw.Bytes().begin(), lzw.Bytes().end());
        ++seed;
    }
    o.push_back(0x3B);
    return o;
}

// Frames that differ in everything a reader fills in.
std::vector<GifFrame> MixedFrames() {
    std::vector<GifFrame> f(7);
    f[0].comment = true;
    f[1] = {6, 5, 2, 1, 2, true, false, true, true, 7, 3, false, false};
    f[2].gce = false;
    f[3] = {9, 8, 0, 0, 4, true, true, true, false, 12, 0, true, true};
    f[4] = {3, 3, 5, 5, 3, false, false, true, true, 0, 6, false, true};
    f[5].bits = 1;
    f[5].local = true;
    f[6] = {12, 2, 1, 0, 8, true, false, true, false, 50, 0, true, false};
    return f;
}

TBitmap Pattern(int w, int h, int seed, bool bilevel) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y,
                       bilevel
                           ? ((x + y + seed) % 3 ? clWhite : clBlack)
                           : RGB2TColor(std::uint8_t(x * 40 + seed), std::uint8_t(y * 30), std::uint8_t(seed * 50)));
    return b;
}

// A TIFF of six pages of different sizes and compressions, written page by
// page at the stream's position (`prefix` bytes before it); the fourth page
// is inserted at index 1, so the chain does not follow the file order.
Bytes MakeTiff(std::size_t prefix = 0) {
    struct PageSpec {
        int w, h;
        bool bilevel;
        TIOTIFFCompression c;
        int insertAt;
    };
    const PageSpec pages[] = {{5, 4, false, ioTIFF_UNCOMPRESSED, -1}, {7, 3, false, ioTIFF_LZW, -1},
                              {19, 5, true, ioTIFF_G4FAX, -1},        {4, 6, false, ioTIFF_PACKBITS, 1},
                              {11, 2, true, ioTIFF_UNCOMPRESSED, -1}, {3, 9, false, ioTIFF_LZW, -1}};
    TMemoryStream m;
    const Bytes pre(prefix, 0xEE);
    if (prefix) m.WriteBuffer(pre.data(), std::int64_t(prefix));
    int seed = 0;
    for (const PageSpec& p : pages) {
        TIOParamsVals params;
        params.BitsPerSample = p.bilevel ? 1 : 8;
        params.SamplesPerPixel = p.bilevel ? 1 : 3;
        params.TIFF_Compression = p.c;
        params.TIFF_ImageIndex = p.insertAt;
        params.TIFF_PageName = "page " + std::to_string(seed);
        TBitmap b = Pattern(p.w, p.h, seed++, p.bilevel);
        std::atomic<bool> abort{false};
        TProgressRec rec;
        rec.Aborting = &abort;
        m.SetPosition(std::int64_t(prefix));
        TIFFWriteStream(m, seed > 1, b, params, rec);
        EXPECT_FALSE(abort) << rec.AbortReason;
    }
    return m.Bytes();
}

// An icon (type 1) or cursor (type 2) directory of images of different sizes
// and depths (32-bit with alpha, 8-bit with a palette and mask).
Bytes MakeIcons(int type, int count) {
    Bytes dir = {0, 0, std::uint8_t(type), 0};
    Put16(dir, count);
    Bytes images;
    const std::uint32_t dataStart = 6 + 16 * std::uint32_t(count);
    for (int i = 0; i < count; ++i) {
        const int w = 2 + i, h = 1 + (i % 3), bits = i % 2 ? 8 : 32;
        Bytes img(40, 0);
        img[0] = 40, img[4] = std::uint8_t(w), img[8] = std::uint8_t(2 * h), img[12] = 1, img[14] = std::uint8_t(bits);
        if (bits == 8)
            for (int c = 0; c < 256; ++c)
                img.insert(img.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c * i), 0});
        const int xorRow = ((w * bits + 31) / 32) * 4, andRow = ((w + 31) / 32) * 4;
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < xorRow; ++b) img.push_back(std::uint8_t(b * 17 + y * 29 + i));
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < andRow; ++b) img.push_back(std::uint8_t(0x55 << (y & 1)));
        dir.insert(dir.end(), {std::uint8_t(w), std::uint8_t(h), 0, 0});
        Put16(dir, type == 2 ? i : 1);         // planes, or the hotspot's x
        Put16(dir, type == 2 ? 2 * i : bits);  // bit count, or the hotspot's y
        Put32(dir, std::uint32_t(img.size()));
        Put32(dir, dataStart + std::uint32_t(images.size()));
        images.insert(images.end(), img.begin(), img.end());
    }
    dir.insert(dir.end(), images.begin(), images.end());
    return dir;
}

// ---- reading them -----------------------------------------------------------------------

struct Outcome {
    bool aborted = false;
    std::string reason;
    TBitmap bitmap;
    Bytes record;  // the record's stream form
    int gifCount = -1, tiffCount = -1, hotX = -1, hotY = -1;
    std::vector<TRGB> colorMap;
};

TMemoryStream StreamOf(const Bytes& data, std::size_t prefix) {
    TMemoryStream m;
    const Bytes pre(prefix, 0xEE);
    if (prefix) m.WriteBuffer(pre.data(), std::int64_t(prefix));
    if (!data.empty()) m.WriteBuffer(data.data(), std::int64_t(data.size()));
    m.SetPosition(std::int64_t(prefix));
    return m;
}

TOXFrameTable TableOf(TIOFileType type, const Bytes& data, std::size_t prefix = 0) {
    TMemoryStream m = StreamOf(data, prefix);
    TOXFrameTable t;
    OXFormatDescriptorOf(type)->FrameTable(m, t);
    EXPECT_EQ(m.GetPosition(), std::int64_t(prefix)) << "the table builder puts the stream back";
    return t;
}

Outcome ReadOne(TIOFileType type, const Bytes& data, int index, const TOXFrameTable* table, bool preview,
                std::size_t prefix = 0, std::int64_t blockSize = 0) {
    TMemoryStream m = StreamOf(data, prefix);
    Outcome o;
    o.bitmap = TBitmap(1, 1, pf24bit);  // an image left alone shows as this
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TOXReadRequest request;
    request.Preview = preview;
    request.Index = index;
    request.Frames = table;
    request.BlockSize = blockSize;
    OXFormatDescriptorOf(type)->Read(m, o.bitmap, params, rec, request);
    o.aborted = abort;
    o.reason = rec.AbortReason;
    TMemoryStream rs;
    params.SaveToStream(rs);
    o.record = rs.Bytes();
    o.gifCount = params.GIF_ImageCount;
    o.tiffCount = params.TIFF_ImageCount;
    o.hotX = params.CUR_XHotSpot;
    o.hotY = params.CUR_YHotSpot;
    o.colorMap = params.ColorMap;
    return o;
}

void ExpectSame(const Outcome& walked, const Outcome& tabled) {
    EXPECT_EQ(walked.aborted, tabled.aborted);
    EXPECT_EQ(walked.reason, tabled.reason);
    EXPECT_EQ(walked.gifCount, tabled.gifCount);
    EXPECT_EQ(walked.tiffCount, tabled.tiffCount);
    EXPECT_EQ(walked.hotX, tabled.hotX);
    EXPECT_EQ(walked.hotY, tabled.hotY);
    EXPECT_TRUE(walked.colorMap == tabled.colorMap);
    EXPECT_TRUE(walked.record == tabled.record) << "the records differ";
    ASSERT_EQ(walked.bitmap.PixelFormat(), tabled.bitmap.PixelFormat());
    EXPECT_EQ(test::CompareImages(walked.bitmap, tabled.bitmap), "");
}

// Every index from −1 to two past the table, preview and full reads, with
// and without the table.
void ExpectTableReadsAsWalk(TIOFileType type, const Bytes& data, const TOXFrameTable& table, std::size_t prefix = 0) {
    for (int preview = 0; preview < 2; ++preview)
        for (int k = -1; k <= table.Count() + 2; ++k) {
            SCOPED_TRACE("index " + std::to_string(k) + (preview ? " (preview)" : ""));
            ExpectSame(ReadOne(type, data, k, nullptr, preview, prefix),
                       ReadOne(type, data, k, &table, preview, prefix));
        }
}

// ---- GIF ---------------------------------------------------------------------------------

TEST(FrameTable, GifFramesReadAsWalked) {
    const Bytes gif = MakeGif(MixedFrames());
    const TOXFrameTable t = TableOf(ioGIF, gif);
    EXPECT_EQ(t.FileType, ioGIF);
    TMemoryStream m = StreamOf(gif, 0);
    TGIFFileInfo info;
    ASSERT_TRUE(GIFReadInfo(m, info, false));
    ASSERT_EQ(t.Count(), info.FrameCount);
    ASSERT_EQ(t.Count(), 7);
    ExpectTableReadsAsWalk(ioGIF, gif, t);
    // The descriptor reads the request's index; the public reader reads the record's.
    for (int k = 0; k < t.Count(); ++k) {
        TMemoryStream s = StreamOf(gif, 0);
        TBitmap b;
        TIOParamsVals p;
        p.GIF_ImageIndex = k;
        int count = 0;
        TProgressRec rec;
        ReadGifStream(s, b, count, p, rec, false);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(test::CompareImages(b, ReadOne(ioGIF, gif, k, &t, false).bitmap), "") << "frame " << k;
    }
}

TEST(FrameTable, GifAfterAStreamPrefix) {
    const Bytes gif = MakeGif(MixedFrames());
    const TOXFrameTable t = TableOf(ioGIF, gif, 12);
    ASSERT_EQ(t.Count(), 7);
    ExpectTableReadsAsWalk(ioGIF, gif, t, 12);
}

TEST(FrameTable, DamagedGifsReadAsWalked) {
    const Bytes whole = MakeGif(MixedFrames());
    struct Case {
        const char* what;
        Bytes data;
    };
    std::vector<Case> cases;
    // Cut at every few bytes through the last frames: inside LZW data,
    // extensions, descriptors and local tables.
    for (std::ptrdiff_t cut = std::ptrdiff_t(whole.size()) - 1; cut > std::ptrdiff_t(whole.size()) - 140; cut -= 7)
        cases.push_back({"cut", Bytes(whole.begin(), whole.begin() + cut)});
    // Frame 3's LZW data damaged (a code the table does not hold yet).
    {
        const TOXFrameTable t = TableOf(ioGIF, whole);
        Bytes d = whole;
        const std::size_t at = std::size_t(t.Starts[4]) - 6;
        d[at] ^= 0xFF;
        d[at - 1] ^= 0x5A;
        cases.push_back({"damaged LZW", d});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.data.size()) + " bytes");
        // The table is built over the damaged file itself.
        const TOXFrameTable t = TableOf(ioGIF, c.data);
        EXPECT_LE(t.Count(), 7);
        ExpectTableReadsAsWalk(ioGIF, c.data, t);
    }
}

// Tables of another format, or that do not hold the index, leave the reader walking.
TEST(FrameTable, ForeignTablesAreIgnored) {
    const Bytes gif = MakeGif(MixedFrames());
    const Bytes tiff = MakeTiff();
    const Bytes ico = MakeIcons(1, 4), cur = MakeIcons(2, 4);
    const TOXFrameTable gifTable = TableOf(ioGIF, gif), tiffTable = TableOf(ioTIFF, tiff);
    const TOXFrameTable icoTable = TableOf(ioICO, ico), curTable = TableOf(ioCUR, cur);
    struct Case {
        TIOFileType type;
        const Bytes* data;
        const TOXFrameTable* table;
    };
    const Case cases[] = {{ioGIF, &gif, &tiffTable}, {ioGIF, &gif, &icoTable}, {ioTIFF, &tiff, &gifTable},
                          {ioICO, &ico, &curTable},  {ioCUR, &cur, &icoTable}, {ioCUR, &cur, &tiffTable}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(int(c.type)) + " given a table of " +
                     std::to_string(int(c.table->FileType)));
        ExpectTableReadsAsWalk(c.type, *c.data, *c.table);
    }
    // Not the format: no table.
    const struct {
        TIOFileType type;
        const Bytes* data;
    } others[] = {{ioGIF, &tiff}, {ioTIFF, &gif}, {ioICO, &gif}, {ioCUR, &ico}, {ioICO, &cur}};
    for (const auto& o : others) {
        TOXFrameTable t;
        t.Starts = {1, 2};
        TMemoryStream m = StreamOf(*o.data, 0);
        EXPECT_FALSE(OXFormatDescriptorOf(o.type)->FrameTable(m, t));
        EXPECT_EQ(t.Count(), 0);
        EXPECT_EQ(m.GetPosition(), 0);
    }
}

// A table of the right format whose starts point anywhere (past the end,
// before the data, into the middle of a block) never makes a reader read
// outside the stream or abort without a reason.
TEST(FrameTable, ForgedTablesStayInsideTheStream) {
    const Bytes gif = MakeGif(MixedFrames()), tiff = MakeTiff(), ico = MakeIcons(1, 4), cur = MakeIcons(2, 4);
    const std::vector<std::int64_t> starts = {-9, 0, 1, 5, 7, 13, 40, 77, 1000, 1 << 20, std::int64_t(1) << 40};
    const struct {
        TIOFileType type;
        const Bytes* data;
    } files[] = {{ioGIF, &gif}, {ioTIFF, &tiff}, {ioICO, &ico}, {ioCUR, &cur}};
    for (const auto& f : files) {
        TOXFrameTable t;
        t.FileType = f.type;
        t.Starts = starts;
        for (int k = 0; k < t.Count(); ++k) {
            SCOPED_TRACE("format " + std::to_string(int(f.type)) + ", start " + std::to_string(starts[std::size_t(k)]));
            const Outcome o = ReadOne(f.type, *f.data, k, &t, false);
            EXPECT_EQ(o.aborted, !o.reason.empty());
        }
    }
}


// With a table the reader starts at the frame: reading the last frame of a
// long animation reads a small part of the file, not every frame before it.
TEST(FrameTable, GifReaderStartsAtTheFrame) {
    std::vector<GifFrame> frames(1500);
    for (GifFrame& f : frames) f.w = 40, f.h = 30, f.bits = 8, f.local = true;
    const Bytes gif = MakeGif(frames);
    const TOXFrameTable t = TableOf(ioGIF, gif);
    ASSERT_EQ(t.Count(), 1500);
    for (const TOXFrameTable* table : {static_cast<const TOXFrameTable*>(nullptr), &t}) {
        test::CountingStream s;
        s.WriteBuffer(gif.data(), std::int64_t(gif.size()));
        s.SetPosition(0);
        s.read = 0;
        TBitmap b;
        TIOParamsVals p;
        TProgressRec rec;
        TOXReadRequest q;
        q.Index = 1499;
        q.Frames = table;
        OXFormatDescriptorOf(ioGIF)->Read(s, b, p, rec, q);
        EXPECT_EQ(p.GIF_ImageCount, 1500);
        EXPECT_EQ(b.Width(), 40);
        if (table)
            EXPECT_LT(s.read, std::int64_t(gif.size()) / 4) << "the reader walked to the frame";
        else
            EXPECT_GE(s.read, std::int64_t(gif.size()) - 2);
    }
}

// ---- TIFF --------------------------------------------------------------------------------

TEST(FrameTable, TiffPagesReadAsWalked) {
    const Bytes tiff = MakeTiff();
    const TOXFrameTable t = TableOf(ioTIFF, tiff);
    ASSERT_EQ(t.Count(), 6);
    TMemoryStream m = StreamOf(tiff, 0);
    EXPECT_EQ(_EnumTIFFImStream(m), 6);
    ExpectTableReadsAsWalk(ioTIFF, tiff, t);
}

// Offsets that are positions in the stream (a TIFF written after a 12-byte
// header) and offsets counted from the TIFF's first byte (a file copied
// after other data): the table's starts are counted from where it was built.
TEST(FrameTable, TiffAfterAStreamPrefix) {
    const Bytes positions = MakeTiff(12);
    const Bytes written(positions.begin() + 12, positions.end());
    const TOXFrameTable t1 = TableOf(ioTIFF, written, 12);
    ASSERT_EQ(t1.Count(), 6);
    ExpectTableReadsAsWalk(ioTIFF, written, t1, 12);
    const Bytes own = MakeTiff();
    const TOXFrameTable t2 = TableOf(ioTIFF, own, 12);
    ASSERT_EQ(t2.Count(), 6);
    ExpectTableReadsAsWalk(ioTIFF, own, t2, 12);
}

TEST(FrameTable, DamagedTiffsReadAsWalked) {
    const Bytes whole = MakeTiff();
    const TOXFrameTable full = TableOf(ioTIFF, whole);
    std::vector<Bytes> cases;
    // Cut inside the pages' data and directories.
    const std::ptrdiff_t step = std::ptrdiff_t(whole.size()) / 9;
    for (std::ptrdiff_t cut = std::ptrdiff_t(whole.size()) - 3; cut > 16; cut -= step)
        cases.push_back(Bytes(whole.begin(), whole.begin() + cut));
    // A chain that loops back to the first page.
    {
        Bytes d = whole;
        const std::size_t last = std::size_t(full.Starts.back());
        const int n = d[last] | (d[last + 1] << 8);
        const std::uint32_t first = std::uint32_t(full.Starts.front());
        std::memcpy(&d[last + 2 + 12 * std::size_t(n)], &first, 4);
        cases.push_back(d);
    }
    for (const Bytes& d : cases) {
        SCOPED_TRACE("file of " + std::to_string(d.size()) + " bytes");
        const TOXFrameTable t = TableOf(ioTIFF, d);
        ExpectTableReadsAsWalk(ioTIFF, d, t);
    }
}

// A read bounded by a block shorter than the stream does not take a table
// built over the whole stream: the block decides which pages there are.
TEST(FrameTable, TiffBlockShorterThanTheStream) {
    const Bytes tiff = MakeTiff();
    const TOXFrameTable t = TableOf(ioTIFF, tiff);
    const std::int64_t block = std::int64_t(t.Starts[3]) + 4;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("page " + std::to_string(k));
        ExpectSame(ReadOne(ioTIFF, tiff, k, nullptr, false, 0, block), ReadOne(ioTIFF, tiff, k, &t, false, 0, block));
    }
}

// ---- icons and cursors --------------------------------------------------------------------

TEST(FrameTable, IconsAndCursorsReadAsWalked) {
    for (TIOFileType type : {ioICO, ioCUR}) {
        const Bytes data = MakeIcons(type == ioCUR ? 2 : 1, 5);
        const TOXFrameTable t = TableOf(type, data);
        SCOPED_TRACE(type == ioCUR ? "cursor" : "icon");
        ASSERT_EQ(t.Count(), 5);
        EXPECT_EQ(t.FileType, type);
        ExpectTableReadsAsWalk(type, data, t);
        // Damaged: a cut inside the image data, inside the directory, and an
        // entry pointing past the end of the file.
        std::vector<Bytes> cases = {Bytes(data.begin(), data.end() - 30), Bytes(data.begin(), data.begin() + 40)};
        Bytes far = data;
        far[6 + 16 * 2 + 12] = 0xFF;
        far[6 + 16 * 2 + 13] = 0xFF;
        cases.push_back(far);
        for (const Bytes& d : cases) {
            SCOPED_TRACE("file of " + std::to_string(d.size()) + " bytes");
            const TOXFrameTable td = TableOf(type, d);
            ExpectTableReadsAsWalk(type, d, td);
        }
    }
}

}  // namespace
}  // namespace ornel
