// JPEG adapter: colour spaces, resolution, reduced sizes, kept markers,
// damaged data, stream headers, and IPTC injection.
#include "codecs/jpegfilt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/color.h"
#include "core/oxscreen.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
// Encodes src as JPEG and returns the bytes written. The writer gets the local bitmap b, not the
// const src. Any abort fails the calling test with its reason. When reason is given, it receives
// AbortReason either way.
std::vector<std::uint8_t> Encode(const TBitmap& src, TIOParamsVals& p, std::string* reason = nullptr) {
    TBitmap b(src);
    TMemoryStream m;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    WriteJPegStream(m, b, p, rec);
    if (reason) *reason = rec.AbortReason;
    EXPECT_FALSE(abort) << rec.AbortReason;
    return m.Bytes();
}
// Everything one read produces: the image, the parameters the reader filled in, whether it aborted
// and why, and the warnings it reported without aborting.
struct Decoded {
    TBitmap bmp;
    TIOParamsVals params;
    bool aborted = false;
    std::string reason;
    std::vector<std::string> warnings;
};
// Reads d from the start of a fresh memory stream. prepare runs on the empty parameters first, so
// a test can set requests such as JPEG_Scale and Width × Height before the read. preview is handed
// to ReadJPegStream unchanged.
std::unique_ptr<Decoded> Decode(const std::vector<std::uint8_t>& d, bool preview = false,
                                const std::function<void(TIOParamsVals&)>& prepare = {}) {
    auto holder = std::make_unique<Decoded>();
    Decoded& r = *holder;
    if (prepare) prepare(r.params);
    TMemoryStream m;
    m.WriteBuffer(d.data(), std::int64_t(d.size()));
    // Rewind after writing, or the reader would start at the end and find no data.
    m.SetPosition(0);
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    ReadJPegStream(m, r.bmp, r.params, rec, preview);
    // Results are stored rather than asserted, so tests can check reads that are meant to fail.
    r.aborted = abort;
    r.reason = rec.AbortReason;
    r.warnings = rec.Warnings;
    return holder;
}
// A smooth picture that survives JPEG coding at high quality.
TBitmap Smooth(int w, int h) {
    // Each channel changes by at most 3 per pixel step. At the largest size used, 64 × 64, red
    // peaks at 40 + 63·3 = 229, green at 60 + 63·2 = 186, and blue bottoms out at 200 − 126 = 74,
    // so every value stays in 0..255.
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB2TColor(40 + x * 3, 60 + y * 2, 200 - x - y));
    return b;
}
// Byte offset of the first marker of `type` at the top level of the header, or npos.
std::size_t FindMarker(const std::vector<std::uint8_t>& d, std::uint8_t type) {
    // Start after the two-byte start-of-image marker.
    std::size_t i = 2;
    // At each segment boundary the byte must be 0xFF; anything else ends the walk with npos.
    while (i + 4 <= d.size() && d[i] == 0xFF) {
        if (d[i + 1] == type) return i;
        // 0xDA starts the scan, after which the bytes are entropy-coded data rather than segments,
        // so the walk stops there.
        if (d[i + 1] == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2: a
        // segment at offset 2 with length 16 puts the next marker at 20.
        i += 2 + std::size_t((d[i + 2] << 8) | d[i + 3]);
    }
    return std::string::npos;
}
// Same walk as FindMarker, but it counts every top-level segment of type before the scan; 0xDA
// itself is never counted.
int CountMarkers(const std::vector<std::uint8_t>& d, std::uint8_t type) {
    int n = 0;
    std::size_t i = 2;
    while (i + 4 <= d.size() && d[i] == 0xFF && d[i + 1] != 0xDA) {
        n += d[i + 1] == type;
        i += 2 + std::size_t((d[i + 2] << 8) | d[i + 3]);
    }
    return n;
}
// From the first quantisation table on: everything the injection must not touch.
std::vector<std::uint8_t> ImageData(const std::vector<std::uint8_t>& d) {
    // With no quantisation table the result is empty, so two files that both lack one compare
    // equal.
    const std::size_t at = FindMarker(d, 0xDB);
    return at == std::string::npos ? std::vector<std::uint8_t>()
                                   : std::vector<std::uint8_t>(d.begin() + long(at), d.end());
}
}  // namespace

// Writes at quality 98 in each colour space and checks three things: the reader reports the same
// space, gives three samples per pixel, and stays within that space's tolerance. Grey gets
// tolerance 255, which accepts any colour difference, so for grey the real check is that a pixel's
// red, green and blue bytes are equal.
TEST(JpegRoundTrip, EveryColourSpace) {
    const TBitmap src = Smooth(48, 32);
    struct Case {
        TIOJPEGColorspace space;
        int tolerance;
    };
    const Case cases[] = {
        {ioJPEG_YCbCr, 6}, {ioJPEG_RGB, 6}, {ioJPEG_CMYK, 8}, {ioJPEG_YCbCrK, 8}, {ioJPEG_GRAYLEV, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.space));
        TIOParamsVals p;
        p.JPEG_ColorSpace = c.space;
        p.JPEG_Quality = 98;
        auto d = Decode(Encode(src, p));
        ASSERT_FALSE(d->aborted) << d->reason;
        EXPECT_EQ(d->params.JPEG_ColorSpace, c.space);
        EXPECT_EQ(d->params.SamplesPerPixel, 3);
        EXPECT_EQ(CompareImages(d->bmp, src, c.tolerance), "");
        if (c.space == ioJPEG_GRAYLEV) {
            const TColor px = d->bmp.GetPixel(5, 5);
            EXPECT_TRUE((px & 255) == ((px >> 8) & 255) && (px & 255) == ((px >> 16) & 255)) << "grey pixels";
        }
    }
}

// Patches the JFIF density fields of one encoded file and reads each variant with the preview flag
// set. With APP0 at offset 2, byte 13 holds the unit, bytes 14–15 the big-endian X density and
// bytes 16–17 the Y density.
TEST(JpegRead, ResolutionFromTheJfifHeader) {
    TIOParamsVals p;
    p.DpiX = 300, p.DpiY = 150;
    const std::vector<std::uint8_t> base = Encode(Smooth(8, 8), p);
    // The byte offsets patched below are right only if the JFIF APP0 is the first segment.
    ASSERT_EQ(FindMarker(base, 0xE0), 2u);
    struct Case {
        const char* name;
        int unit, x, y, dpiX, dpiY;
    };
    // 118 dots per centimetre is 299.72 per inch, expected as 299. A unit of 0 (aspect ratio only)
    // and zero densities both fall back to the system DPI.
    const Case cases[] = {
        {"dots per inch", 1, 300, 150, 300, 150},
        {"dots per centimetre", 2, 118, 118, 299, 299},
        {"aspect ratio only", 0, 1, 1, gSystemDPIX, gSystemDPIY},
        {"zero density", 1, 0, 0, gSystemDPIX, gSystemDPIY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> d = base;
        d[13] = std::uint8_t(c.unit);
        d[14] = std::uint8_t(c.x >> 8), d[15] = std::uint8_t(c.x);
        d[16] = std::uint8_t(c.y >> 8), d[17] = std::uint8_t(c.y);
        auto r = Decode(d, true);
        EXPECT_EQ(r->params.DpiX, c.dpiX);
        EXPECT_EQ(r->params.DpiY, c.dpiY);
    }
}

// Full size is 64 × 48, and the fixed scales divide it by 2, 4 and 8. With ioJPEG_AUTOCALC, a zero
// Width × Height gives full size, and 32 × 24 hits the half scale exactly. A request of 10 × 7
// ends at the eighth scale's 8 × 6, not the quarter's 16 × 12.
TEST(JpegRead, ReducedSizes) {
    TIOParamsVals p;
    const std::vector<std::uint8_t> d = Encode(Smooth(64, 48), p);
    struct Case {
        TIOJPEGScale scale;
        int wantW, wantH, w, h;
    };
    const Case cases[] = {
        {ioJPEG_FULLSIZE, 0, 0, 64, 48}, {ioJPEG_HALF, 0, 0, 32, 24},     {ioJPEG_QUARTER, 0, 0, 16, 12},
        {ioJPEG_EIGHTH, 0, 0, 8, 6},     {ioJPEG_AUTOCALC, 0, 0, 64, 48}, {ioJPEG_AUTOCALC, 32, 24, 32, 24},
        {ioJPEG_AUTOCALC, 10, 7, 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.wantW));
        auto r = Decode(d, false, [&](TIOParamsVals& q) {
            q.JPEG_Scale = c.scale;
            q.Width = c.wantW, q.Height = c.wantH;
        });
        ASSERT_FALSE(r->aborted) << r->reason;
        EXPECT_EQ(r->bmp.Width(), c.w);
        EXPECT_EQ(r->bmp.Height(), c.h);
    }
}

// One TOrnelIO saves a 16 × 16 file and a 64 × 64 file from the same attached bitmap, then loads
// both with automatic scale. The second load must come back at the full 64 width even though
// Params still holds the first size.
TEST(JpegRead, AutomaticScaleDoesNotReuseThePreviousImageSize) {
    const std::string small = TempPath(".jpg"), big = TempPath(".jpg");
    TBitmap b = Smooth(16, 16);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(small);
    // Assigning to b changes the attached bitmap itself, so the next save writes 64 × 64.
    b = Smooth(64, 64);
    io.SaveToFile(big);
    io.Params.JPEG_Scale = ioJPEG_AUTOCALC;
    io.LoadFromFile(small);
    ASSERT_EQ(b.Width(), 16);
    io.LoadFromFile(big);  // Width x Height still say 16 x 16 from the last load
    EXPECT_EQ(b.Width(), 64);
}

// Listed markers go into the file except the Adobe one. After a read, writing the read parameters
// back must give a single JFIF header plus one copy of each kept marker.
TEST(JpegMarkers, KeptAndWrittenBack) {
    TIOParamsVals p;
    const std::string comment = "made by a test";
    p.JPEG_MarkerList.AddMarker(0xFE, comment.data(), std::int64_t(comment.size()));
    const std::string exif = "Exif\0\0MM", adobe = "Adobe\0\x64\0\0\0\0\1";
    p.JPEG_MarkerList.AddMarker(0xE1, exif.data(), std::int64_t(exif.size()));
    p.JPEG_MarkerList.AddMarker(0xEE, adobe.data(), std::int64_t(adobe.size()));
    const std::vector<std::uint8_t> first = Encode(Smooth(16, 16), p);
    EXPECT_EQ(CountMarkers(first, 0xEE), 0) << "a kept Adobe marker is not written back";
    auto r = Decode(first);
    ASSERT_FALSE(r->aborted);
    // The JFIF header is not kept; the comment and the APP1 are, in file order.
    ASSERT_EQ(r->params.JPEG_MarkerList.Count(), 2);
    EXPECT_EQ(r->params.JPEG_MarkerList.MarkerType(0), 0xFE);
    EXPECT_EQ(r->params.JPEG_MarkerList.MarkerType(1), 0xE1);
    // Re-encodes the decoded image with the parameters the read produced, as a load-then-save
    // would.
    const std::vector<std::uint8_t> second = Encode(r->bmp, r->params);
    EXPECT_EQ(CountMarkers(second, 0xE0), 1) << "the JFIF header written once";
    EXPECT_EQ(CountMarkers(second, 0xFE), 1);
    EXPECT_EQ(CountMarkers(second, 0xE1), 1);
}

// Covers three inputs. The first two thirds of a valid file must decode at full width with a
// warning rather than an abort. A start-of-image followed by a frame header whose length of 3
// leaves no room for its fields must abort. Bytes that do not start like a JPEG must also abort
// with some reason.
TEST(JpegRead, DamagedDataWarnAndBadDataFail) {
    // A busy picture, so that the scan data outweigh the headers.
    TIOParamsVals p;
    p.JPEG_Quality = 95;
    std::vector<std::uint8_t> d = Encode(TestImage(256, 256), p);
    // Two thirds of the size, rounded down, keeps the headers, which come first, and drops part of
    // the scan data.
    std::vector<std::uint8_t> cut(d.begin(), d.begin() + long(d.size() * 2 / 3));
    auto truncated = Decode(cut);
    EXPECT_FALSE(truncated->aborted) << truncated->reason;
    EXPECT_EQ(truncated->bmp.Width(), 256);
    ASSERT_FALSE(truncated->warnings.empty());
    EXPECT_NE(truncated->warnings[0].find("damaged"), std::string::npos);

    const std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3, 4, 5};
    auto bad = Decode(garbage);
    EXPECT_TRUE(bad->aborted);
    EXPECT_NE(bad->reason.find("cannot be decoded"), std::string::npos) << bad->reason;

    auto notJpeg = Decode({'B', 'M', 0, 0});
    EXPECT_TRUE(notJpeg->aborted);
    EXPECT_FALSE(notJpeg->reason.empty());
}

// With stream headers on, the saved JPEG is preceded by 12 bytes: "JFIF", four zero bytes, and the
// JPEG length as a little-endian 32-bit number.
TEST(JpegStreams, HeaderWrittenAndHonoured) {
    TBitmap b = Smooth(16, 8);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SetStreamHeaders(true);
    TMemoryStream m;
    io.SaveToStreamJpeg(m);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    const std::vector<std::uint8_t> bytes = m.Bytes();
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data(), "JFIF\0\0\0\0", 8), 0);
    // Bytes 8–11 are assembled low byte first. The top byte is widened before the shift by 24 so
    // the shift cannot overflow int.
    const std::uint32_t len = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (std::uint32_t(bytes[11]) << 24);
    EXPECT_EQ(len, bytes.size() - 12);
    // Other data follow; a headed read leaves the stream at their start, even
    // without StreamHeaders (JPEG readers always accept the header).
    m.SetPosition(m.GetSize());
    m.WriteBuffer("tail", 4);
    m.SetPosition(0);
    TBitmap c;
    TOrnelIO reader;
    reader.SetAttachedBitmap(&c);
    reader.LoadFromStream(m);
    ASSERT_FALSE(reader.Aborting) << reader.AbortReason();
    EXPECT_EQ(c.Width(), 16);
    // Stopping exactly at bytes.size(), before "tail", shows the reader was bounded by the length
    // field rather than the end of the stream.
    EXPECT_EQ(m.GetPosition(), std::int64_t(bytes.size()));
}

// For each source file, injection must leave exactly one APP13 and copy everything from the first
// quantisation table on unchanged. The stored records must load back equal to the originals.
// Injecting an empty list into the result must then clear them.
TEST(JpegIptc, InjectionCases) {
    TOXIPTCInfoList records;
    records.AddStringItem(2, 120, "A caption");
    records.AddStringItem(2, 25, "kw1");
    const TBitmap src = Smooth(16, 16);
    // Files to inject into: ours (JFIF first); RGB-coded with only an Exif
    // APP1 (no APP0); one whose APP13 holds another Photoshop resource too.
    TIOParamsVals jfif;
    TIOParamsVals exifOnly;
    exifOnly.JPEG_ColorSpace = ioJPEG_RGB;
    const std::string exif = "Exif\0\0MM", cmt = "comment";
    exifOnly.JPEG_MarkerList.AddMarker(0xE1, exif.data(), std::int64_t(exif.size()));
    exifOnly.JPEG_MarkerList.AddMarker(0xFE, cmt.data(), std::int64_t(cmt.size()));
    TIOParamsVals withApp13;
    // A Photoshop APP13 payload holding one resource block that is not the IPTC one, so injection
    // has to keep it beside the new records.
    std::vector<std::uint8_t> ps = {'P', 'h', 'o', 't',  'o',  's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8',
                                    'B', 'I', 'M', 0x03, 0xED, 0,   0,   0,   0,   0,   4,   1,   2,   3, 4};
    withApp13.JPEG_MarkerList.AddMarker(0xED, ps.data(), std::int64_t(ps.size()));
    struct Case {
        const char* name;
        TIOParamsVals* params;
    };
    const Case cases[] = {{"JFIF", &jfif}, {"Exif only", &exifOnly}, {"APP13 with a resolution resource", &withApp13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> before = Encode(src, *c.params);
        TMemoryStream in, out;
        in.WriteBuffer(before.data(), std::int64_t(before.size()));
        in.SetPosition(0);
        ASSERT_TRUE(OXJpegInjectIPTC(in, out, records));
        const std::vector<std::uint8_t> after = out.Bytes();
        EXPECT_EQ(CountMarkers(after, 0xED), 1);
        EXPECT_EQ(ImageData(after), ImageData(before)) << "image data copied unchanged";
        auto r = Decode(after);
        ASSERT_FALSE(r->aborted) << r->reason;
        const int i = r->params.JPEG_MarkerList.IndexOf(0xED);
        ASSERT_GE(i, 0);
        TOXIPTCInfoList back;
        // The APP13 payload as the reader stored it, parsed back into records for comparison.
        back.LoadFromStandardBuffer(r->params.JPEG_MarkerList.MarkerData(i),
                                    std::size_t(r->params.JPEG_MarkerList.MarkerLength(i)));
        EXPECT_TRUE(back == records);
        if (c.params == &exifOnly) {
            // After the leading APPn segments, before the comment.
            EXPECT_LT(FindMarker(after, 0xE1), FindMarker(after, 0xED));
            EXPECT_LT(FindMarker(after, 0xED), FindMarker(after, 0xFE));
        }
        if (c.params == &withApp13) {
            // The other resource is kept.
            const std::uint8_t* data = r->params.JPEG_MarkerList.MarkerData(i);
            const std::string payload(reinterpret_cast<const char*>(data),
                                      std::size_t(r->params.JPEG_MarkerList.MarkerLength(i)));
            EXPECT_NE(payload.find(std::string("8BIM\x03\xED", 6)), std::string::npos);
        }
        // An empty list removes the records (and, here, any APP13 left empty).
        TMemoryStream again, cleared;
        again.WriteBuffer(after.data(), std::int64_t(after.size()));
        again.SetPosition(0);
        ASSERT_TRUE(OXJpegInjectIPTC(again, cleared, TOXIPTCInfoList()));
        // In the third case the other resource still needs its APP13, so one segment remains.
        EXPECT_EQ(CountMarkers(cleared.Bytes(), 0xED), c.params == &withApp13 ? 1 : 0);
    }
}

// 70,000 bytes of records cannot fit one APP13 segment, whose 16-bit length field allows at most
// 65,533 payload bytes. Injection must therefore fail, flag an abort and leave the file
// byte-identical. A small set afterwards must go in and read back.
TEST(JpegIptc, OversizeRecordsLeaveTheFileAlone) {
    const std::string name = TempPath(".jpg");
    TBitmap b = Smooth(16, 16);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(name);
    const std::string before = ReadFile(name);
    io.Params.IPTC_Info.AddStringItem(2, 120, std::string(40000, 'a'));
    io.Params.IPTC_Info.AddStringItem(2, 121, std::string(30000, 'b'));
    EXPECT_FALSE(io.InjectJpegIPTC(name));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadFile(name), before);
    // A normal set goes in.
    io.Params.IPTC_Info.Clear();
    io.Params.IPTC_Info.AddStringItem(2, 120, "caption");
    EXPECT_TRUE(io.InjectJpegIPTC(name));
    TBitmap c;
    TOrnelIO reader;
    reader.SetAttachedBitmap(&c);
    reader.LoadFromFile(name);
    ASSERT_EQ(reader.Params.IPTC_Info.Count(), 1);
    EXPECT_EQ(reader.Params.IPTC_Info.GetStrings(0), "caption");
}

// Loading a file without records and saving again must write no APP13. Records the user adds
// afterwards must be written and load back.
TEST(JpegIptc, SavingThroughTheComponentWritesRecordsOnlyWhenChanged) {
    const std::string a = TempPath(".jpg"), b = TempPath(".jpg");
    TBitmap bmp = Smooth(16, 16);
    TOrnelIO io;
    io.SetAttachedBitmap(&bmp);
    io.SaveToFile(a);
    io.LoadFromFile(a);  // no records in the file: none are written back
    io.SaveToFile(b);
    const std::string plain = ReadFile(b);
    EXPECT_EQ(CountMarkers(std::vector<std::uint8_t>(plain.begin(), plain.end()), 0xED), 0);
    io.Params.IPTC_Info.AddStringItem(2, 5, "title");  // a change by the user is written
    io.SaveToFile(b);
    io.LoadFromFile(b);
    ASSERT_EQ(io.Params.IPTC_Info.Count(), 1);
    EXPECT_EQ(io.Params.IPTC_Info.GetStrings(0), "title");
}
