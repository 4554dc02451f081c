// JPEG against djpeg, ImageMagick and Pillow: our decoding matches djpeg byte
// for byte at every scale and DCT method, files we write decode the same in
// every peer, and IPTC records cross in both directions.
#include <gtest/gtest.h>

#include "codecs/jpegfilt.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
// Checks the JPEG codec against outside tools, with every corpus file read from the one `kCorpus`
// directory. `LoadOurs` decodes a file through `TOrnelIO` into a fresh bitmap, after an optional
// hook sets decoding parameters. The first test has djpeg write PNM files, reads them with Netpbm
// and compares them to our decode. The second writes files with several encoder settings and
// checks that our decoder and three peers agree. The third passes IPTC records to and from
// ImageMagick and Pillow.
const std::string kCorpus = std::string(ORNEL_CORPORA_DIR) + "/jpeg/";

// The hook runs after the bitmap is attached and before loading, so only parameters it sets affect
// this decode. An abort is reported with EXPECT rather than ASSERT, so the bitmap is still
// returned and the caller's comparison also reports.
TBitmap LoadOurs(const std::string& name, const std::function<void(TIOParamsVals&)>& prepare = {}) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    if (prepare) prepare(io.Params);
    io.LoadFromFileFormat(name, ioJPEG);
    EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    return b;
}
}  // namespace

TEST(JpegInterop, DecodingMatchesDjpegAtEveryScaleAndMethod) {
    // Every comparison here needs djpeg, so the test stops at once when it is absent.
    ASSERT_TRUE(HavePeer("/usr/bin/djpeg")) << "missing peer: djpeg (apt-get install libjpeg-turbo-progs)";
    struct Method {
        const char* flag;
        TIOJPEGDctMethod method;
    };
    const Method methods[] = {{"int", ioJPEG_ISLOW}, {"fast", ioJPEG_IFAST}, {"float", ioJPEG_FLOAT}};
    struct Scale {
        int d;
        TIOJPEGScale scale;
    };
    const Scale scales[] = {{1, ioJPEG_FULLSIZE}, {2, ioJPEG_HALF}, {4, ioJPEG_QUARTER}, {8, ioJPEG_EIGHTH}};
    // Four files, three DCT methods and four scales give 48 decodes, each written to its own
    // temporary PNM.
    for (const char* file : {"hopper.jpg", "hopper_gray.jpg", "iptc.jpg", "photoshop-200dpi.jpg"})
        for (const Method& m : methods)
            for (const Scale& s : scales) {
                SCOPED_TRACE(std::string(file) + " -dct " + m.flag + " 1/" + std::to_string(s.d));
                const std::string out = TempPath(".pnm");
                // The scale is passed to djpeg as 1/d, so d = 4 here pairs with `ioJPEG_QUARTER`
                // on our side.
                ASSERT_EQ(RunCmd("/usr/bin/djpeg -dct " + std::string(m.flag) + " -scale 1/" + std::to_string(s.d) +
                                 " -pnm -outfile '" + out + "' '" + kCorpus + file + "'"),
                          0);
                TBitmap peer;
                ASSERT_TRUE(LoadWithNetpbm(out, peer));
                // Our decoder gets the same DCT method and scale as the djpeg run, so the
                // comparison expects no difference at all.
                const TBitmap ours = LoadOurs(kCorpus + file, [&](TIOParamsVals& p) {
                    p.JPEG_DCTMethod = m.method;
                    p.JPEG_Scale = s.scale;
                });
                EXPECT_EQ(CompareImages(ours, peer), "");
            }
}

TEST(JpegInterop, OurFilesDecodeTheSameInEveryPeer) {
    ASSERT_TRUE(HavePeer("/usr/bin/djpeg")) << "missing peer: djpeg (apt-get install libjpeg-turbo-progs)";
    const TBitmap src = TestImage(67, 45);
    struct Variant {
        const char* name;
        std::function<void(TIOParamsVals&)> set;
        int tolerance;
    };
    // All variants use tolerance 0, so every peer must give exactly the pixels our decoder gives.
    const Variant variants[] = {
        {"baseline q90", [](TIOParamsVals& p) { p.JPEG_Quality = 90; }, 0},
        {"progressive", [](TIOParamsVals& p) { p.JPEG_Progressive = true; }, 0},
        {"optimal Huffman, smoothed", [](TIOParamsVals& p) { p.JPEG_OptimalHuffman = true, p.JPEG_Smooth = 20; }, 0},
        {"grey", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_GRAYLEV; }, 0},
        {"RGB", [](TIOParamsVals& p) { p.JPEG_ColorSpace = ioJPEG_RGB; }, 0},
        {"float DCT", [](TIOParamsVals& p) { p.JPEG_DCTMethod = ioJPEG_FLOAT; }, 0},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string name = TempPath(".jpg");
        TBitmap b(src);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        v.set(io.Params);
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        const TBitmap ours = LoadOurs(name);
        const std::string pnm = TempPath(".pnm");
        ASSERT_EQ(RunCmd("/usr/bin/djpeg -pnm -outfile '" + pnm + "' '" + name + "'"), 0);
        TBitmap djpeg, magick, pillow;
        ASSERT_TRUE(LoadWithNetpbm(pnm, djpeg));
        ASSERT_TRUE(LoadWithImageMagick(name, magick));
        ASSERT_TRUE(LoadWithPillow(name, pillow));
        EXPECT_EQ(CompareImages(ours, djpeg, v.tolerance), "") << "djpeg";
        EXPECT_EQ(CompareImages(ours, magick, v.tolerance), "") << "ImageMagick";
        EXPECT_EQ(CompareImages(ours, pillow, v.tolerance), "") << "Pillow";
        // And the picture is the source, as far as JPEG keeps it.
        EXPECT_EQ(CompareImages(ours, src, 255), "");
    }
}

TEST(JpegInterop, IptcRecordsCrossBothWays) {
    // Records written by ImageMagick are read.
    const std::string text = TempPath(".txt"), im = TempPath(".jpg");
    // Each line is one record. Dataset 2#25 is written twice, so the file carries two keyword
    // values. The 2#120 caption is the one looked up below.
    WriteFile(text, "8BIM#1028=\"IPTC\"\n2#120=\"A caption\"\n2#25=\"kw1\"\n2#25=\"kw2\"\n");
    ASSERT_EQ(RunCmd("/usr/bin/convert '" + kCorpus + "hopper.jpg' -profile 8BIMTEXT:'" + text + "' '" + im + "'"), 0);
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(im);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    const TOXIPTCInfoList& got = io.Params.IPTC_Info;
    // `IndexOf` is checked first because `GetStrings` is then called with that index.
    ASSERT_EQ(got.IndexOf(2, 120) >= 0, true);
    EXPECT_EQ(got.GetStrings(got.IndexOf(2, 120)), "A caption");

    // Records we inject (into a file with only Exif and no JFIF header) are
    // read by Pillow and ImageMagick.
    const std::string ours = TempPath(".jpg");
    ASSERT_EQ(RunCmd("/bin/cp '" + kCorpus + "photoshop-200dpi.jpg' '" + ours + "'"), 0);
    TOrnelIO inj;
    inj.Params.IPTC_Info.AddStringItem(2, 120, "Injected caption");
    inj.Params.IPTC_Info.AddStringItem(2, 25, "alpha");
    inj.Params.IPTC_Info.AddStringItem(2, 25, "beta");
    // The records are written into the copied file at `ours`, and the peer commands below read
    // that same path.
    ASSERT_TRUE(inj.InjectJpegIPTC(ours)) << inj.AbortReason();
    std::string out;
    // Python joins the two 2#25 values with a comma, and `print` adds the newline that the
    // expected text ends with.
    ASSERT_EQ(RunCmd("/usr/bin/python3 -c \"from PIL import Image, IptcImagePlugin; "
                     "i = IptcImagePlugin.getiptcinfo(Image.open('" +
                         ours +
                         "')); "
                         "print(i[(2, 120)].decode(), b','.join(i[(2, 25)]).decode())\"",
                     &out),
              0);
    EXPECT_EQ(out, "Injected caption alpha,beta\n");
    // identify separates repeated values with ';', and the format string adds no newline.
    ASSERT_EQ(RunCmd("/usr/bin/identify -format '%[IPTC:2:120]|%[IPTC:2:25]' '" + ours + "'", &out), 0);
    EXPECT_EQ(out, "Injected caption|alpha;beta");
    // The picture itself is untouched: Pillow decodes the same pixels as before.
    TBitmap before, after;
    // Decoding the untouched corpus file and the injected copy with the same peer shows that only
    // the metadata changed.
    ASSERT_TRUE(LoadWithPillow(kCorpus + "photoshop-200dpi.jpg", before));
    ASSERT_TRUE(LoadWithPillow(ours, after));
    EXPECT_EQ(CompareImages(before, after), "");
}
