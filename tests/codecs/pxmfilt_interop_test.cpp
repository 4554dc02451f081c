// Portable maps against ImageMagick, netpbm and Pillow, both directions.
#include <gtest/gtest.h>

#include "codecs/pxmfilt.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
const char* kConvert = "/usr/bin/convert";
const char* kPython = "/usr/bin/python3";

TBitmap LoadOurs(const std::string& name) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFileFormat(name, ioPXM);
    EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    return b;
}
}  // namespace

TEST(PxmInterop, PeerFilesReadIdentically) {
    if (!HavePeer(kConvert)) GTEST_SKIP() << "ImageMagick missing";
    const std::string src = TempPath(".ppm");
    WritePPMForTest(src, TestImage(37, 23));
    struct Variant { const char* name; std::string cmd; };
    const std::string out = TempPath(".pnm");
    const Variant variants[] = {
        {"IM P6 8-bit", std::string(kConvert) + " " + src + " -depth 8 ppm:" + out},
        {"IM P6 16-bit", std::string(kConvert) + " " + src + " -depth 16 ppm:" + out},
        {"IM P3 plain", std::string(kConvert) + " " + src + " -compress none ppm:" + out},
        {"IM P3 plain 16-bit", std::string(kConvert) + " " + src + " -depth 16 -compress none ppm:" + out},
        {"IM P5 grey", std::string(kConvert) + " " + src + " -colorspace Gray -depth 8 pgm:" + out},
        {"IM P5 grey 16-bit", std::string(kConvert) + " " + src + " -colorspace Gray -depth 16 pgm:" + out},
        {"IM P2 plain grey", std::string(kConvert) + " " + src + " -colorspace Gray -compress none pgm:" + out},
        {"IM P4 bitmap", std::string(kConvert) + " " + src + " -monochrome pbm:" + out},
        {"IM P1 plain bitmap", std::string(kConvert) + " " + src + " -monochrome -compress none pbm:" + out},
        {"netpbm P5", "/usr/bin/ppmtopgm " + src + " > " + out},
        {"netpbm P1", "/usr/bin/ppmtopgm " + src + " | /usr/bin/pgmtopbm | /usr/bin/pnmtoplainpnm > " + out},
        {"netpbm P3", "/usr/bin/pnmtoplainpnm " + src + " > " + out},
        {"netpbm 16-bit", "/usr/bin/pnmdepth 65535 " + src + " > " + out},
        {"netpbm maxval 100", "/usr/bin/pnmdepth 100 " + src + " > " + out},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::remove(out.c_str());
        if (RunCmd(v.cmd) != 0) {
            ADD_FAILURE() << "peer failed: " << v.cmd;
            continue;
        }
        // netpbm is the reference decoder of the format.
        TBitmap peer;
        ASSERT_TRUE(LoadWithNetpbm(out, peer));
        TBitmap ours = LoadOurs(out);
        ours.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(ours, peer), "");
    }
}

TEST(PxmInterop, OurFilesReadIdenticallyInPeers) {
    if (!HavePeer(kConvert) || !HavePeer(kPython)) GTEST_SKIP() << "peers missing";
    TBitmap img = TestImage(29, 19);
    struct Variant { const char* name; int bits, spp; const char* ext; };
    const Variant variants[] = {{"P6", 8, 3, ".ppm"}, {"P5", 8, 1, ".pgm"}, {"P4", 1, 1, ".pbm"}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TBitmap work(img);
        TOrnelIO io;
        io.SetAttachedBitmap(&work);
        io.Params.BitsPerSample = v.bits;
        io.Params.SamplesPerPixel = v.spp;
        const std::string name = TempPath(v.ext);
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        const TBitmap ours = LoadOurs(name);
        TBitmap expect(ours);
        expect.SetPixelFormat(pf24bit);
        TBitmap im;
        ASSERT_TRUE(LoadWithImageMagick(name, im));
        EXPECT_EQ(CompareImages(im, expect), "") << "ImageMagick";
        const std::string pil = TempPath(".ppm");
        TBitmap pb;
        ASSERT_TRUE(LoadWithPillow(name, pb));
        EXPECT_EQ(CompareImages(pb, expect), "") << "Pillow";
    }
}
