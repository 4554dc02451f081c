// BMP, ICO and CUR against the public BMP suite and against peers:
// ImageMagick and Pillow read what we write; we read what they write.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/bmpfilt.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;
namespace fs = std::filesystem;

namespace {
const char* kConvert = "/usr/bin/convert";
const char* kPython = "/usr/bin/python3";
const std::string kBmpSuite = std::string(ORNEL_CORPORA_DIR) + "/bmp";

TBitmap LoadOurs(const std::string& name, TIOFileType type, std::string* reason = nullptr) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFileFormat(name, type);
    if (reason) *reason = io.Aborting ? io.AbortReason() : "";
    else EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    b.SetPixelFormat(pf24bit);
    return b;
}
}  // namespace

TEST(BmpSuite, GoodFilesDecodeToTheirReferences) {
    if (!HavePeer(kConvert)) GTEST_SKIP();
    // Each good file and the reference picture it shows.
    const struct { const char* file; const char* ref; } cases[] = {
        {"pal1.bmp", "pal1.png"}, {"pal1wb.bmp", "pal1.png"}, {"pal1bg.bmp", "pal1bg.png"},
        {"pal4.bmp", "pal4.png"}, {"pal4rle.bmp", "pal4.png"}, {"pal8.bmp", "pal8.png"},
        {"pal8-0.bmp", "pal8.png"}, {"pal8rle.bmp", "pal8.png"}, {"pal8topdown.bmp", "pal8.png"},
        {"pal8v4.bmp", "pal8.png"}, {"pal8v5.bmp", "pal8.png"}, {"pal8os2.bmp", "pal8.png"},
        {"pal8nonsquare.bmp", "pal8nonsquare-e.png"}, {"pal8w124.bmp", "pal8w124.png"},
        {"pal8w125.bmp", "pal8w125.png"}, {"pal8w126.bmp", "pal8w126.png"}, {"rgb16.bmp", "rgb16.png"},
        {"rgb16-565.bmp", "rgb16-565.png"}, {"rgb16-565pal.bmp", "rgb16-565.png"}, {"rgb24.bmp", "rgb24.png"},
        {"rgb24pal.bmp", "rgb24.png"}, {"rgb32.bmp", "rgb24.png"}, {"rgb32bf.bmp", "rgb24.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap ref;
        ASSERT_TRUE(LoadWithImageMagick(kBmpSuite + "/html/" + c.ref, ref));
        const TBitmap ours = LoadOurs(kBmpSuite + "/g/" + c.file, ioBMP);
        if (std::string(c.file) == "pal8nonsquare.bmp") {
            // The reference is stretched to square pixels; only the size per axis is comparable.
            EXPECT_EQ(ours.Height(), ref.Height());
            continue;
        }
        // The reference pictures were drawn from the source image; palette
        // entries may differ from them by one level.
        EXPECT_EQ(CompareImages(ours, ref, 1), "");
        TBitmap im;
        ASSERT_TRUE(LoadWithImageMagick(kBmpSuite + "/g/" + c.file, im));
        EXPECT_EQ(CompareImages(ours, im), "") << "ImageMagick reads it differently";
    }
}

TEST(BmpSuite, PeerFilesReadIdentically) {
    if (!HavePeer(kConvert)) GTEST_SKIP();
    const std::string src = TempPath(".ppm");
    WritePPMForTest(src, TestImage(41, 27));
    const std::string out = TempPath(".bmp");
    const std::string c = std::string(kConvert) + " " + src;
    const struct { const char* name; std::string cmd; } variants[] = {
        {"24-bit", c + " -type TrueColor BMP3:" + out},
        {"8-bit", c + " -colors 200 -type Palette BMP3:" + out},
        {"4-bit", c + " -colors 16 -type Palette -depth 4 BMP3:" + out},
        {"1-bit", c + " -monochrome BMP3:" + out},
        {"RLE8", c + " -colors 100 -type Palette -compress RLE BMP3:" + out},
        {"RLE4", c + " -colors 16 -type Palette -depth 4 -compress RLE BMP3:" + out},
        {"32-bit v5", c + " -alpha on -define bmp:format=bmp4 BMP:" + out},
        {"16-bit 5-6-5", c + " -define bmp:subtype=RGB565 BMP:" + out},
        {"16-bit 5-5-5", c + " -define bmp:subtype=RGB555 BMP:" + out},
        {"OS/2 v1", c + " -colors 100 -type Palette BMP2:" + out},
        {"Pillow palette", std::string(kPython) + " -c \"from PIL import Image; Image.open('" + src +
                            "').quantize(16).save('" + out + "')\""},
        {"netpbm 24-bit", "/usr/bin/ppmtobmp " + src + " > " + out},
        {"netpbm OS/2 8-bit", "/usr/bin/pnmquant 200 " + src + " | /usr/bin/ppmtobmp -os2 > " + out},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        std::remove(out.c_str());
        if (RunCmd(v.cmd) != 0) {
            ADD_FAILURE() << "peer failed: " << v.cmd;
            continue;
        }
        TBitmap peer;
        ASSERT_TRUE(LoadWithImageMagick(out, peer));
        EXPECT_EQ(CompareImages(LoadOurs(out, ioBMP), peer), "");
    }
}

TEST(BmpSuite, OurFilesReadIdenticallyInPeers) {
    if (!HavePeer(kConvert) || !HavePeer(kPython)) GTEST_SKIP();
    const struct { const char* name; int bits, spp; TIOBMPVersion ver; TIOBMPCompression comp; int colours; } variants[] = {
        {"24-bit", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, 0},
        {"8-bit", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 200},
        {"8-bit RLE", 8, 1, ioBMP_BM3, ioBMP_RLE, 150},
        {"4-bit", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 16},
        {"4-bit RLE", 4, 1, ioBMP_BM3, ioBMP_RLE, 9},
        {"1-bit two colours", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 2},
        {"OS/2 v1 8-bit", 8, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 100},
        {"OS/2 v2 8-bit", 8, 1, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 100},
        {"OS/2 v2 24-bit", 8, 3, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 0},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        TBitmap img = TestImage(33, 21);
        if (v.colours) {
            // Few enough colours that the writer keeps them exactly.
            for (int y = 0; y < img.Height(); ++y)
                for (int x = 0; x < img.Width(); ++x) {
                    const int k = (x + y * img.Width()) % v.colours;
                    img.SetPixel(x, y, RGB2TColor(k * 37 % 256, k * 91 % 256, 255 - k));
                }
        }
        const TBitmap original(img);
        TOrnelIO io;
        io.SetAttachedBitmap(&img);
        io.Params.BitsPerSample = v.bits;
        io.Params.SamplesPerPixel = v.spp;
        io.Params.BMP_Version = v.ver;
        io.Params.BMP_Compression = v.comp;
        const std::string name = TempPath(".bmp");
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        EXPECT_EQ(CompareImages(LoadOurs(name, ioBMP), original), "") << "re-read by us";
        TBitmap im, pil;
        ASSERT_TRUE(LoadWithImageMagick(name, im));
        // ImageMagick reads the palette after a 64-byte (OS/2 version 2) header
        // as 3-byte entries; the format, Pillow and we use 4-byte ones.
        if (!(v.ver == ioBMP_BMOS2V2 && v.colours)) EXPECT_EQ(CompareImages(im, original), "") << "ImageMagick";
        ASSERT_TRUE(LoadWithPillow(name, pil));
        EXPECT_EQ(CompareImages(pil, original), "") << "Pillow";
    }
}
