// AVI reader and writer: round trips of every written form, the frame
// formats the reader decodes (built here from bytes), the index sources
// (idx1 with either offset origin, OpenDML indexes, a walk of the movi list
// when there is no usable index), dropped and RLE delta frames, Motion JPEG
// without Huffman tables, and hostile files that must fail with a reason or
// stay bounded.
#include "codecs/avi/avi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "codecs/avi/riff_internal.h"
#include "core/oxcore.h"
#include "host/color.h"
#include "host/limits.h"
#include "params/ioparams.h"
#include "support/codecrun.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
void Put32(Bytes& b, std::uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
void Put64(Bytes& b, std::uint64_t v) { Put32(b, std::uint32_t(v)), Put32(b, std::uint32_t(v >> 32)); }
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Chunk(const char* id, const Bytes& payload) {
    Bytes b;
    PutId(b, id);
    Put32(b, std::uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (payload.size() & 1) b.push_back(0);
    return b;
}
Bytes List(const char* kind, const char* type, const Bytes& children) {
    Bytes payload;
    PutId(payload, type);
    payload.insert(payload.end(), children.begin(), children.end());
    return Chunk(kind, payload);
}
Bytes Strh(const char* type, std::uint32_t scale, std::uint32_t rate, std::uint32_t length,
           const char* handler = nullptr) {
    Bytes b;
    PutId(b, type);
    handler ? PutId(b, handler) : Put32(b, 0);
    Put32(b, 0), Put32(b, 0), Put32(b, 0);
    Put32(b, scale), Put32(b, rate), Put32(b, 0), Put32(b, length);
    Put32(b, 0), Put32(b, 0xFFFFFFFF), Put32(b, 0);
    Put16(b, 0), Put16(b, 0), Put16(b, 0), Put16(b, 0);
    return b;
}
// A 40-byte bitmap header, followed by `table` (colours or masks).
Bytes Bih(int w, int h, int bits, std::uint32_t compression, const Bytes& table = {}, std::uint32_t clrUsed = 0) {
    Bytes b;
    Put32(b, 40), Put32(b, std::uint32_t(w)), Put32(b, std::uint32_t(h));
    Put16(b, 1), Put16(b, std::uint32_t(bits));
    Put32(b, compression), Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, clrUsed), Put32(b, 0);
    b.insert(b.end(), table.begin(), table.end());
    return b;
}
Bytes Palette(std::initializer_list<TColor> colours) {
    Bytes b;
    for (TColor c : colours)
        b.push_back(std::uint8_t(c >> 16)), b.push_back(std::uint8_t(c >> 8)), b.push_back(std::uint8_t(c)),
            b.push_back(0);
    return b;
}

struct Frame {
    Bytes data;
    const char* id = "00dc";
    bool key = true;
};

// An AVI file of one video stream: the header list, the movi list and,
// unless `idx1` is false, an idx1 with offsets from the 'movi' code.
struct Spec {
    Bytes strf;
    std::vector<Frame> frames;
    std::uint32_t scale = 1, rate = 10, length = 0;
    bool idx1 = true;
    bool absoluteIdx1 = false;
    Bytes extraStrl;     // chunks added to the stream list (an indx)
    Bytes extraMovi;     // chunks added at the end of the movi list (an ix00)
    Bytes moviOverride;  // when not empty, the whole movi list content
};

Bytes MakeAvi(const Spec& s) {
    Bytes avih(56, 0);
    Set32(avih, 16, s.length ? s.length : std::uint32_t(s.frames.size()));
    Set32(avih, 24, 1);
    const Bytes strl =
        List("LIST", "strl",
             Cat({Chunk("strh", Strh("vids", s.scale, s.rate, s.length ? s.length : std::uint32_t(s.frames.size()))),
                  Chunk("strf", s.strf), s.extraStrl}));
    const Bytes hdrl = List("LIST", "hdrl", Cat({Chunk("avih", avih), strl}));
    Bytes movi;
    Bytes idx;
    if (!s.moviOverride.empty()) {
        movi = s.moviOverride;
    } else {
        for (const Frame& f : s.frames) {
            const std::size_t offset = 4 + movi.size();  // from the 'movi' code
            const Bytes c = Chunk(f.id, f.data);
            PutId(idx, f.id);
            Put32(idx, f.key ? 0x10 : 0);
            Put32(idx, std::uint32_t(offset + (s.absoluteIdx1 ? 12 + hdrl.size() + 8 : 0)));
            Put32(idx, std::uint32_t(f.data.size()));
            movi.insert(movi.end(), c.begin(), c.end());
        }
        movi.insert(movi.end(), s.extraMovi.begin(), s.extraMovi.end());
    }
    Bytes body = Cat({hdrl, List("LIST", "movi", movi)});
    if (s.idx1) body = Cat({body, Chunk("idx1", idx)});
    return List("RIFF", "AVI ", body);
}

struct Opened {
    TMemoryStream stream;
    TOXAviReader reader;
    bool ok = false;
};
std::unique_ptr<Opened> Open(const Bytes& file) {
    auto o = std::make_unique<Opened>();
    if (!file.empty()) o->stream.WriteBuffer(file.data(), std::int64_t(file.size()));
    o->stream.SetPosition(0);
    o->ok = o->reader.Open(o->stream);
    return o;
}

TBitmap Pixels(int w, int h, std::initializer_list<TColor> colours) {
    TBitmap b(w, h, pf24bit);
    auto it = colours.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, *it++);
    return b;
}

const TColor kRed = RGB2TColor(255, 0, 0), kGreen = RGB2TColor(0, 255, 0), kBlue = RGB2TColor(0, 0, 255),
             kWhite = RGB2TColor(255, 255, 255), kBlack = 0;

// 24-bit rows of a 2 x 2 frame, bottom row first, padded to 4 bytes.
Bytes Rows24(TColor bl, TColor br, TColor tl, TColor tr) {
    Bytes b;
    const TColor pixels[4] = {bl, br, tl, tr};
    for (int i = 0; i < 4; ++i) {
        const TColor c = pixels[i];
        b.push_back(std::uint8_t(c >> 16)), b.push_back(std::uint8_t(c >> 8)), b.push_back(std::uint8_t(c));
        if (i & 1) b.push_back(0), b.push_back(0);
    }
    return b;
}

TBitmap Shifted(const TBitmap& b, int k) {
    TBitmap out(b.Width(), b.Height(), pf24bit);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) out.SetPixel(x, y, b.GetPixel((x + k) % b.Width(), y));
    return out;
}

// A smooth picture, which JPEG keeps within a few levels.
TBitmap Smooth(int w, int h, int k) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, RGB2TColor(40 + x * 150 / w + k * 10, 60 + y * 120 / h, 200 - (x + y) * 80 / (w + h)));
    return b;
}

Bytes JpegOf(const TBitmap& b) {
    TIOParamsVals p;
    p.JPEG_Quality = 90;
    TBitmap copy = b;
    return WriteBytes(ioJPEG, copy, p);
}
// The same JPEG without its DHT segments.
Bytes WithoutHuffmanTables(const Bytes& j) {
    Bytes out(j.begin(), j.begin() + 2);
    std::size_t pos = 2;
    while (pos + 4 <= j.size() && j[pos + 1] != 0xDA) {
        const std::size_t len = (std::size_t(j[pos + 2]) << 8) | j[pos + 3];
        if (j[pos + 1] != 0xC4) out.insert(out.end(), j.begin() + pos, j.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    out.insert(out.end(), j.begin() + pos, j.end());
    return out;
}
TBitmap DecodeJpeg(const Bytes& j) {
    TIOParamsVals p;
    TBitmap b;
    EXPECT_TRUE(ReadBytes(ioJPEG, j, b, p).ok);
    return b;
}

}  // namespace

TEST(AviWriter, EveryFormRoundTrips) {
    struct Case {
        const char* name;
        int bits;
        TOXAviCodec codec;
        int w, h, tolerance;
    };
    const Case cases[] = {
        {"24-bit", 24, oxaviUncompressed, 33, 17, 0},
        {"24-bit, one pixel", 24, oxaviUncompressed, 1, 1, 0},
        {"8-bit palette", 8, oxaviUncompressed, 31, 9, 0},
        {"MJPEG", 24, oxaviMJPEG, 40, 24, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TBitmap> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(c.codec == oxaviMJPEG ? Smooth(c.w, c.h, k)
                             : c.bits == 8         ? Shifted(Few(c.w, c.h, 200), k)
                                                   : Shifted(TestImage(c.w, c.h), k));
        TMemoryStream file;
        TOXAviWriter w;
        ASSERT_TRUE(w.Begin(file, c.w, c.h, c.bits, 300, c.codec, 95)) << w.Reason();
        for (const TBitmap& f : frames) ASSERT_TRUE(w.AddFrame(f)) << w.Reason();
        ASSERT_TRUE(w.Finish()) << w.Reason();
        EXPECT_EQ(w.FramesWritten(), 3);

        file.SetPosition(0);
        TOXAviReader r;
        ASSERT_TRUE(r.Open(file)) << r.Reason();
        ASSERT_EQ(r.VideoStream(), 0);
        ASSERT_EQ(r.FrameCount(), 3);
        EXPECT_EQ(r.Scale(), 300u);
        EXPECT_EQ(r.Rate(), 1000u);
        EXPECT_EQ(r.FrameDurationMs(), 300);
        const TOXAviStreamInfo& s = r.Streams()[0];
        EXPECT_EQ(s.Type, "vids");
        EXPECT_EQ(s.Width, c.w);
        EXPECT_EQ(s.Height, c.h);
        EXPECT_EQ(s.Length, 3);
        EXPECT_EQ(s.FramesIndexed, 3);
        EXPECT_EQ(OXAviCodecName(s.Compression), c.codec == oxaviMJPEG ? "MJPG" : "RGB");
        // Read out of order: frames do not depend on each other.
        for (int i : {2, 0, 1}) {
            TBitmap b;
            int bits = 0;
            ASSERT_TRUE(r.ReadFrame(i, b, &bits)) << r.Reason();
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(b.PixelFormat(), pf24bit);
            EXPECT_EQ(CompareImages(b, frames[std::size_t(i)], c.tolerance), "") << "frame " << i;
        }
    }
}

TEST(AviWriter, DelaysBecomeScaleOverRate) {
    for (int delay : {1500, 300, 40, 1, 0}) {
        SCOPED_TRACE(delay);
        TMemoryStream file;
        TOXAviWriter w;
        ASSERT_TRUE(w.Begin(file, 4, 4, 24, delay, oxaviUncompressed, 75));
        ASSERT_TRUE(w.AddFrame(TestImage(4, 4)));
        ASSERT_TRUE(w.Finish());
        file.SetPosition(0);
        TOXAviReader r;
        ASSERT_TRUE(r.Open(file)) << r.Reason();
        EXPECT_EQ(r.Scale(), std::uint32_t(std::max(delay, 1)));
        EXPECT_EQ(r.Rate(), 1000u);
        EXPECT_EQ(r.FrameDurationMs(), std::max(delay, 1));
    }
}

TEST(AviWriter, ConvertsDepthsAndRefusesWhatItCannotWrite) {
    TMemoryStream file;
    TOXAviWriter w;
    EXPECT_FALSE(w.Begin(file, 4, 4, 16, 100, oxaviUncompressed, 75));
    EXPECT_NE(w.Reason().find("8 or 24"), std::string::npos) << w.Reason();
    EXPECT_FALSE(w.Begin(file, 0, 4, 24, 100, oxaviUncompressed, 75));
    EXPECT_FALSE(w.Reason().empty());
    EXPECT_FALSE(w.AddFrame(TestImage(4, 4)));  // no Begin that succeeded

    // A 1-bit frame joins a 24-bit video; a frame of another size is refused
    // and the video stays writable.
    ASSERT_TRUE(w.Begin(file, 6, 4, 24, 100, oxaviUncompressed, 75));
    TBitmap bw = BlackAndWhite(6, 4);
    bw.SetPixelFormat(pf1bit);
    ASSERT_TRUE(w.AddFrame(bw)) << w.Reason();
    EXPECT_FALSE(w.AddFrame(TestImage(5, 4)));
    EXPECT_NE(w.Reason().find("5 x 4"), std::string::npos) << w.Reason();
}

TEST(AviWriter, LaterFramesUseTheFirstFramesColourTable) {
    // The first frame has 4 colours: a later frame's other colours map to
    // the nearest of them.
    TMemoryStream file;
    TOXAviWriter w;
    const TBitmap first = Pixels(2, 2, {kRed, kGreen, kBlue, kWhite});
    const TBitmap second = Pixels(2, 2, {RGB2TColor(250, 10, 5), kWhite, kBlue, RGB2TColor(5, 5, 240)});
    ASSERT_TRUE(w.Begin(file, 2, 2, 8, 100, oxaviUncompressed, 75));
    ASSERT_TRUE(w.AddFrame(first));
    ASSERT_TRUE(w.AddFrame(second));
    ASSERT_TRUE(w.Finish());
    file.SetPosition(0);
    TOXAviReader r;
    ASSERT_TRUE(r.Open(file)) << r.Reason();
    TBitmap b;
    ASSERT_TRUE(r.ReadFrame(1, b));
    EXPECT_EQ(CompareImages(b, Pixels(2, 2, {kRed, kWhite, kBlue, kBlue})), "");
}

TEST(AviReader, FrameFormats) {
    struct Case {
        const char* name;
        Bytes strf, frame;
        TBitmap expected;
        int bits;
        TPixelFormat format = pf24bit;
    };
    auto le16 = [](std::initializer_list<std::uint32_t> v) {
        Bytes b;
        for (std::uint32_t x : v) Put16(b, x);
        return b;
    };
    auto le32 = [](std::initializer_list<std::uint32_t> v) {
        Bytes b;
        for (std::uint32_t x : v) Put32(b, x);
        return b;
    };
    const TBitmap rgbw = Pixels(2, 2, {kRed, kGreen, kBlue, kWhite});  // top row red, green
    const std::vector<Case> cases = {
        {"24-bit bottom-up", Bih(2, 2, 24, 0), Rows24(kBlue, kWhite, kRed, kGreen), rgbw, 24},
        {"24-bit top-down", Bih(2, -2, 24, 0), Rows24(kRed, kGreen, kBlue, kWhite), rgbw, 24},
        {"'DIB ' code", Bih(2, 2, 24, OXFourCC("DIB ")), Rows24(kBlue, kWhite, kRed, kGreen), rgbw, 24},
        {"16-bit 5-5-5", Bih(2, 2, 16, 0), le16({0x001F, 0x7FFF, 0x7C00, 0x03E0}), rgbw, 16},
        {"16-bit 5-6-5 bit fields", Bih(2, 2, 16, 3, le32({0xF800, 0x07E0, 0x001F})),
         le16({0x001F, 0xFFFF, 0xF800, 0x07E0}), rgbw, 16},
        {"32-bit", Bih(2, 2, 32, 0), le32({0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00}), rgbw, 32},
        {"8-bit palette", Bih(2, 2, 8, 0, Palette({kRed, kGreen, kBlue, kWhite}), 4), Bytes{2, 3, 0, 0, 0, 1, 0, 0},
         rgbw, 8},
        {"4-bit palette", Bih(2, 2, 4, 0, Palette({kRed, kGreen, kBlue, kWhite}), 4),
         Bytes{0x23, 0, 0, 0, 0x01, 0, 0, 0}, rgbw, 4},
        {"1-bit black and white", Bih(2, 2, 1, 0, Palette({kBlack, kWhite})), Bytes{0x40, 0, 0, 0, 0x80, 0, 0, 0},
         Pixels(2, 2, {kWhite, kBlack, kBlack, kWhite}), 1, pf1bit},
        // Y = 235 is white and Y = 16 black at neutral chroma; YUV frames are top-down.
        {"YUY2", Bih(2, 2, 16, OXFourCC("YUY2")), Bytes{235, 128, 16, 128, 16, 128, 235, 128},
         Pixels(2, 2, {kWhite, kBlack, kBlack, kWhite}), 16},
        {"YUYV, another name of YUY2", Bih(2, 2, 16, OXFourCC("YUYV")), Bytes{235, 128, 16, 128, 16, 128, 235, 128},
         Pixels(2, 2, {kWhite, kBlack, kBlack, kWhite}), 16},
        {"UYVY", Bih(2, 2, 16, OXFourCC("UYVY")), Bytes{128, 16, 128, 235, 128, 235, 128, 16},
         Pixels(2, 2, {kBlack, kWhite, kWhite, kBlack}), 16},
        // RLE8: a run of 2 of index 2 (bottom row), end of line, runs of one index 0 and one 1, end of bitmap.
        {"RLE8", Bih(2, 2, 8, 1, Palette({kRed, kGreen, kBlue, kWhite}), 4), Bytes{2, 2, 0, 0, 1, 0, 1, 1, 0, 1},
         Pixels(2, 2, {kRed, kGreen, kBlue, kBlue}), 8},
        // RLE4: a run of 2 alternating indexes 3 and 1, end of line, a run of 2 of index 0.
        {"RLE4", Bih(2, 2, 4, 2, Palette({kRed, kGreen, kBlue, kWhite}), 4), Bytes{2, 0x31, 0, 0, 2, 0x00, 0, 1},
         Pixels(2, 2, {kRed, kRed, kWhite, kGreen}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spec s;
        s.strf = c.strf;
        s.frames = {Frame{c.frame}};
        auto o = Open(MakeAvi(s));
        ASSERT_TRUE(o->ok) << o->reader.Reason();
        TBitmap b;
        int bits = 0;
        ASSERT_TRUE(o->reader.ReadFrame(0, b, &bits)) << o->reader.Reason();
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(b.PixelFormat(), c.format);
        EXPECT_EQ(CompareImages(b, c.expected), "");
    }
}

TEST(AviReader, MotionJpegFramesWithoutHuffmanTablesGetTheStandardOnes) {
    const TBitmap picture = Smooth(24, 16, 0);
    const Bytes full = JpegOf(picture);
    const Bytes bare = WithoutHuffmanTables(full);
    ASSERT_LT(bare.size(), full.size());
    Bytes completed;
    ASSERT_TRUE(avi::CompleteMotionJpeg(bare.data(), bare.size(), completed));
    // The standard tables are the ones the JPEG writer used: the picture decodes the same.
    EXPECT_EQ(CompareImages(DecodeJpeg(completed), DecodeJpeg(full)), "");
    // A JPEG with its tables is kept as it is; data without a scan are refused.
    ASSERT_TRUE(avi::CompleteMotionJpeg(full.data(), full.size(), completed));
    EXPECT_EQ(completed, full);
    const Bytes cut(bare.begin(), bare.begin() + 20);
    EXPECT_FALSE(avi::CompleteMotionJpeg(cut.data(), cut.size(), completed));
    const Bytes notJpeg = {0x89, 'P', 'N', 'G', 0, 0};
    EXPECT_FALSE(avi::CompleteMotionJpeg(notJpeg.data(), notJpeg.size(), completed));

    Spec s;
    s.strf = Bih(24, 16, 24, OXFourCC("MJPG"));
    s.frames = {Frame{bare}, Frame{notJpeg}};
    auto o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok) << o->reader.Reason();
    TBitmap b;
    ASSERT_TRUE(o->reader.ReadFrame(0, b)) << o->reader.Reason();
    EXPECT_EQ(CompareImages(b, picture, 10), "");
    EXPECT_FALSE(o->reader.ReadFrame(1, b));
    EXPECT_NE(o->reader.Reason().find("frame 1"), std::string::npos) << o->reader.Reason();
    EXPECT_EQ(CompareImages(b, picture, 10), "");  // left as it was
}

TEST(AviReader, PaletteChangesApplyToTheFramesAfterThem) {
    // Two 8-bit frames of index 0 and 1; between them a change sets entries
    // 0 and 1 (red, green, blue order) to white and blue.
    const Bytes frame = {0, 1, 0, 0, 0, 1, 0, 0};
    const Bytes change = {0, 2, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0};
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "listed in idx1" : "found by walking the movi list");
        Spec s;
        s.strf = Bih(2, 2, 8, 0, Palette({kRed, kGreen}), 2);
        s.idx1 = indexed;
        s.frames = {Frame{frame}, Frame{change, "00pc"}, Frame{frame}};
        auto o = Open(MakeAvi(s));
        ASSERT_TRUE(o->ok);
        ASSERT_EQ(o->reader.FrameCount(), 2);
        EXPECT_EQ(o->reader.Streams()[0].FramesIndexed, 2);
        for (int i : {1, 0, 1}) {
            TBitmap b;
            ASSERT_TRUE(o->reader.ReadFrame(i, b)) << o->reader.Reason();
            EXPECT_EQ(CompareImages(b, i ? Pixels(2, 2, {kWhite, kBlue, kWhite, kBlue})
                                         : Pixels(2, 2, {kRed, kGreen, kRed, kGreen})),
                      "")
                << i;
        }
    }
}

TEST(AviReader, EmptyChunksRepeatTheFrameBefore) {
    Spec s;
    s.strf = Bih(2, 2, 24, 0);
    const Bytes a = Rows24(kBlue, kWhite, kRed, kGreen), b = Rows24(kRed, kRed, kRed, kRed);
    s.frames = {Frame{a, "00db"}, Frame{{}, "00db"}, Frame{b, "00db"}, Frame{{}, "00db"}};
    auto o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok);
    ASSERT_EQ(o->reader.FrameCount(), 4);
    for (int i : {3, 1, 0, 2}) {
        TBitmap bmp;
        ASSERT_TRUE(o->reader.ReadFrame(i, bmp)) << o->reader.Reason();
        EXPECT_EQ(bmp.GetPixel(0, 0), kRed) << i;
        EXPECT_EQ(bmp.GetPixel(1, 1), i < 2 ? kWhite : kRed) << i;
    }
    // Nothing before an empty first frame: a reason, not a blank picture.
    s.frames = {Frame{{}, "00db"}, Frame{a, "00db"}};
    auto e = Open(MakeAvi(s));
    ASSERT_TRUE(e->ok);
    TBitmap bmp;
    EXPECT_FALSE(e->reader.ReadFrame(0, bmp));
    EXPECT_NE(e->reader.Reason().find("empty"), std::string::npos) << e->reader.Reason();
    EXPECT_TRUE(e->reader.ReadFrame(1, bmp));
}

TEST(AviReader, RleFramesDrawOverTheFramesBefore) {
    // Frame 0 fills the picture; frames 1 and 2 move one pixel right on the
    // bottom row, paint it green and end.
    const Bytes pal = Palette({kRed, kGreen, kBlue, kWhite});
    const Bytes key = {2, 2, 0, 0, 2, 3, 0, 1};    // bottom row blue, top row white
    const Bytes delta = {0, 2, 1, 0, 1, 1, 0, 1};  // skip to (1, 0), one green pixel
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "idx1 key flags" : "found by walking the movi list");
        Spec s;
        s.strf = Bih(2, 2, 8, 1, pal, 4);
        s.idx1 = indexed;
        s.frames = {Frame{key}, Frame{delta, "00dc", false}, Frame{delta, "00dc", false}};
        auto o = Open(MakeAvi(s));
        ASSERT_TRUE(o->ok);
        const TBitmap expected = Pixels(2, 2, {kWhite, kWhite, kBlue, kGreen});
        for (int i : {1, 0, 1, 2}) {
            TBitmap b;
            ASSERT_TRUE(o->reader.ReadFrame(i, b)) << o->reader.Reason();
            EXPECT_EQ(CompareImages(b, i == 0 ? Pixels(2, 2, {kWhite, kWhite, kBlue, kBlue}) : expected), "") << i;
        }
    }
}

TEST(AviReader, IndexSources) {
    const Bytes a = Rows24(kBlue, kWhite, kRed, kGreen), b = Rows24(kRed, kRed, kRed, kRed);
    Spec base;
    base.strf = Bih(2, 2, 24, 0);
    base.frames = {Frame{a, "00db"}, Frame{b, "00db"}, Frame{a, "00db"}};

    // OpenDML: a super index in the stream list pointing at a standard index
    // at the end of the movi list (offsets from the start of the file).
    auto odml = [&](int listings, std::uint32_t entries) {
        Spec s = base;
        s.idx1 = false;
        // Where the movi data start: RIFF header, hdrl, then LIST movi and its code.
        Spec probe = s;
        probe.extraStrl = Chunk("indx", Bytes(24 + 16 * listings, 0));
        const Bytes layout = MakeAvi(probe);
        std::size_t moviData = 0;
        for (std::size_t i = 12; i + 12 <= layout.size(); ++i)
            if (!std::memcmp(&layout[i], "movi", 4)) moviData = i + 4;
        Bytes ix;
        Put16(ix, 2), ix.push_back(0), ix.push_back(1), Put32(ix, entries), PutId(ix, "00db");
        Put64(ix, 0), Put32(ix, 0);
        std::size_t at = moviData;
        for (const Frame& f : s.frames) {
            Put32(ix, std::uint32_t(at + 8)), Put32(ix, std::uint32_t(f.data.size()));
            at += 8 + f.data.size();
        }
        s.extraMovi = Chunk("ix00", ix);
        Bytes indx;
        Put16(indx, 4), indx.push_back(0), indx.push_back(0), Put32(indx, std::uint32_t(listings)), PutId(indx, "00db");
        Put32(indx, 0), Put32(indx, 0), Put32(indx, 0);
        for (int k = 0; k < listings; ++k) Put64(indx, at), Put32(indx, std::uint32_t(8 + ix.size())), Put32(indx, 3);
        s.extraStrl = Chunk("indx", indx);
        return s;
    };

    struct Case {
        const char* name;
        Bytes file;
        int frames;
    };
    std::vector<Case> cases;
    cases.push_back({"idx1, offsets from the movi code", MakeAvi(base), 3});
    Spec absolute = base;
    absolute.absoluteIdx1 = true;
    cases.push_back({"idx1, offsets from the start of the file", MakeAvi(absolute), 3});
    Spec none = base;
    none.idx1 = false;
    cases.push_back({"no index", MakeAvi(none), 3});
    Bytes truncated = MakeAvi(base);
    truncated.resize(truncated.size() - 20);
    cases.push_back({"idx1 cut short", truncated, 3});
    Bytes outside = MakeAvi(base);
    Set32(outside, outside.size() - 8, 0x7FFFFFF0);  // the last entry's offset
    cases.push_back({"idx1 pointing outside the file", outside, 3});
    Spec grouped = base;
    grouped.idx1 = false;
    grouped.moviOverride = List("LIST", "rec ", Cat({Chunk("00db", a), Chunk("01wb", Bytes(6, 0))}));
    grouped.moviOverride = Cat({grouped.moviOverride, List("LIST", "rec ", Chunk("00db", b))});
    cases.push_back({"frames grouped in rec lists", MakeAvi(grouped), 2});
    cases.push_back({"OpenDML indexes", MakeAvi(odml(1, 3)), 3});
    // The same standard index listed twice would count every frame twice:
    // the index is refused and the movi list walked instead.
    cases.push_back({"OpenDML super index listing one index twice", MakeAvi(odml(2, 3)), 3});
    cases.push_back({"OpenDML index claiming more entries than it holds", MakeAvi(odml(1, 1000000)), 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Open(c.file);
        ASSERT_TRUE(o->ok) << o->reader.Reason();
        ASSERT_EQ(o->reader.FrameCount(), c.frames);
        TBitmap bmp;
        ASSERT_TRUE(o->reader.ReadFrame(1, bmp)) << o->reader.Reason();
        EXPECT_EQ(bmp.GetPixel(1, 1), kRed);
        ASSERT_TRUE(o->reader.ReadFrame(0, bmp)) << o->reader.Reason();
        EXPECT_EQ(bmp.GetPixel(1, 1), kWhite);
    }
}

TEST(AviReader, HostileFilesFailWithAReason) {
    Spec good;
    good.strf = Bih(2, 2, 24, 0);
    good.frames = {Frame{Rows24(kBlue, kWhite, kRed, kGreen), "00db"}};
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not an AVI"});
    Bytes wave = MakeAvi(good);
    std::memcpy(&wave[8], "WAVE", 4);
    cases.push_back({"a RIFF of another kind", wave, "not an AVI"});
    Spec s = good;
    s.rate = 0;
    cases.push_back({"rate 0", MakeAvi(s), "rate is 0"});
    s = good;
    s.scale = 0;
    cases.push_back({"scale 0", MakeAvi(s), "scale is 0"});
    s = good;
    s.strf.resize(30);
    cases.push_back({"frame format cut short", MakeAvi(s), "30 of 40"});
    s = good;
    s.strf = Bih(0, 2, 24, 0);
    cases.push_back({"width 0", MakeAvi(s), "0 x 2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Open(c.file);
        EXPECT_FALSE(o->ok);
        EXPECT_NE(o->reader.Reason().find(c.reason), std::string::npos) << o->reader.Reason();
        TBitmap b;
        EXPECT_FALSE(o->reader.ReadFrame(0, b));
    }
}

TEST(AviReader, HostileFilesStayBounded) {
    Spec s;
    s.strf = Bih(2, 2, 24, 0);
    s.frames = {Frame{Rows24(kBlue, kWhite, kRed, kGreen), "00db"}, Frame{Rows24(kRed, kRed, kRed, kRed), "00db"}};

    // Header counts of 2^31 − 1 in a file of a few hundred bytes: the count
    // is the index's, nothing is reserved from the header.
    s.length = 0x7FFFFFFF;
    auto o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok);
    EXPECT_EQ(o->reader.FrameCount(), 2);
    EXPECT_EQ(o->reader.Streams()[0].Length, 0x7FFFFFFF);
    s.length = 0;

    // A chunk whose size passes the end of the data ends the walk before it;
    // so does an idx1 whose size does.
    Bytes cut = MakeAvi(s);
    // From the end: idx1 (8 + 2 × 16 bytes), after the second frame's chunk (8 + 16).
    Set32(cut, cut.size() - 40 - 24 + 4, 0x7FFFFFF0);  // the second frame's chunk size
    Set32(cut, cut.size() - 40 + 4, 0xFFFFFFF0);       // idx1's size
    o = Open(cut);
    ASSERT_TRUE(o->ok) << o->reader.Reason();
    EXPECT_EQ(o->reader.FrameCount(), 1);

    // A frame size past the pixel limit: the file opens, the frame says why.
    s.strf = Bih(1000000, 1000000, 24, 0);
    o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok) << o->reader.Reason();
    TBitmap b;
    EXPECT_FALSE(o->reader.ReadFrame(0, b));
    EXPECT_NE(o->reader.Reason().find("limit"), std::string::npos) << o->reader.Reason();

    // Frames shorter than their format says, and an unknown codec.
    s.strf = Bih(64, 64, 24, 0);
    o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->reader.ReadFrame(0, b));
    EXPECT_NE(o->reader.Reason().find("truncated"), std::string::npos) << o->reader.Reason();
    s.strf = Bih(2, 2, 24, OXFourCC("H264"));
    o = Open(MakeAvi(s));
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->reader.ReadFrame(0, b));
    EXPECT_NE(o->reader.Reason().find("H264"), std::string::npos) << o->reader.Reason();
    EXPECT_FALSE(o->reader.ReadFrame(5, b));
    EXPECT_FALSE(o->reader.ReadFrame(-1, b));
}

TEST(AviReader, FileWithoutVideoOpensWithNoFrames) {
    Bytes wave;
    Put16(wave, 1), Put16(wave, 1), Put32(wave, 8000), Put32(wave, 8000), Put16(wave, 1), Put16(wave, 8);
    const Bytes strl = List("LIST", "strl", Cat({Chunk("strh", Strh("auds", 1, 8000, 4)), Chunk("strf", wave)}));
    const Bytes file = List("RIFF", "AVI ",
                            Cat({List("LIST", "hdrl", Cat({Chunk("avih", Bytes(56, 0)), strl})),
                                 List("LIST", "movi", Chunk("00wb", Bytes(4, 0x80)))}));
    auto o = Open(file);
    ASSERT_TRUE(o->ok) << o->reader.Reason();
    EXPECT_EQ(o->reader.VideoStream(), -1);
    EXPECT_EQ(o->reader.FrameCount(), 0);
    ASSERT_EQ(o->reader.Streams().size(), 1u);
    EXPECT_EQ(o->reader.Streams()[0].Type, "auds");
    EXPECT_EQ(o->reader.Streams()[0].Compression, 1u);
    EXPECT_EQ(o->reader.Streams()[0].FramesIndexed, 1);
    TBitmap b;
    EXPECT_FALSE(o->reader.ReadFrame(0, b));
}
