// Portable maps against ImageMagick, netpbm and Pillow, both directions,
// always compared with the source image.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "codecs/pxmfilt.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/codecrun.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
const char* kConvert = "/usr/bin/convert";

// Loads a file with this library's portable-map codec (ioPXM); the peer tests use it as our side
// of each comparison.
TBitmap Ours(const std::string& name) { return test::LoadOurs(name, ioPXM); }

// Checks the magic number and the maxval a portable map declares.
std::function<std::string(const std::string&)> Pnm(const char* magic, int maxval) {
    // Returns an empty string when the header matches and otherwise a message with the magic and
    // maxval that were read. P1 and P4 carry no maxval, so for them only magic, width and height
    // are scanned, and max keeps its starting value 1, which is the maxval those cases expect. For
    // example, "P6 2 1 255\n" scans 4 fields, m = "P6" and max = 255, so Pnm("P6", 255) accepts
    // it.
    return [=](const std::string& d) -> std::string {
        char m[3] = {};
        int w = 0, h = 0, max = 1;
        const bool bitmap = magic[1] == '1' || magic[1] == '4';
        // %2s stores at most two characters, so m[3] always keeps its terminator, even when a peer
        // writes a longer magic.
        const int n = std::sscanf(d.c_str(), bitmap ? "%2s %d %d" : "%2s %d %d %d", m, &w, &h, &max);
        if (n < (bitmap ? 3 : 4) || std::string(m) != magic || max != maxval)
            return std::string("magic ") + m + ", maxval " + std::to_string(max);
        return "";
    };
}
}  // namespace

// Each case gives a label, a source image, a peer command with {src} and {out} left as
// placeholders, the header check for the file the peer writes, and for the maxval 100 case a
// tolerance. Our reading of each peer file is compared with the source.
TEST(PxmInterop, PeerFilesMatchTheSource) {
    ORNEL_REQUIRE_PEERS();
    // All three sources are 37×23. The colour one feeds P3 and P6, the grey one feeds P2 and P5,
    // and the black-and-white one feeds P1 and P4, so each form only gets what it can hold
    // exactly.
    const TBitmap rich = TestImage(37, 23), grey = Grey(37, 23), bw = BlackAndWhite(37, 23);
    const std::string im = std::string(kConvert) + " {src} ";
    const std::vector<PeerWrite> cases = {
        {"ImageMagick P6 8-bit", &rich, im + "-depth 8 ppm:{out}", Pnm("P6", 255)},
        {"ImageMagick P6 16-bit", &rich, im + "-depth 16 ppm:{out}", Pnm("P6", 65535)},
        {"ImageMagick P3 plain", &rich, im + "-depth 8 -compress none ppm:{out}", Pnm("P3", 255)},
        {"ImageMagick P3 plain 16-bit", &rich, im + "-depth 16 -compress none ppm:{out}", Pnm("P3", 65535)},
        {"ImageMagick P5 grey", &grey, im + "-colorspace Gray -depth 8 pgm:{out}", Pnm("P5", 255)},
        {"ImageMagick P5 grey 16-bit", &grey, im + "-colorspace Gray -depth 16 pgm:{out}", Pnm("P5", 65535)},
        {"ImageMagick P2 plain grey", &grey, im + "-colorspace Gray -depth 8 -compress none pgm:{out}", Pnm("P2", 255)},
        {"ImageMagick P4 bitmap", &bw, im + "-monochrome pbm:{out}", Pnm("P4", 1)},
        {"ImageMagick P1 plain bitmap", &bw, im + "-monochrome -compress none pbm:{out}", Pnm("P1", 1)},
        {"netpbm P5", &grey, "/usr/bin/ppmtopgm {src} > {out}", Pnm("P5", 255)},
        {"netpbm P1", &bw, "/usr/bin/ppmtopgm {src} | /usr/bin/pgmtopbm -threshold | /usr/bin/pnmtoplainpnm > {out}",
         Pnm("P1", 1)},
        {"netpbm P3", &rich, "/usr/bin/pnmtoplainpnm {src} > {out}", Pnm("P3", 255)},
        {"netpbm 16-bit", &rich, "/usr/bin/pnmdepth 65535 {src} > {out}", Pnm("P6", 65535)},
        // 255 levels scaled to 100 and back: within one level and a half.
        {"netpbm maxval 100", &rich, "/usr/bin/pnmdepth 100 {src} > {out}", Pnm("P6", 100), 2},
    };
    ExpectPeerFilesMatchSource(cases, Ours);
}

// The reverse direction. Each source is saved by us, then the peers read it and we read it again,
// and every reading is compared with the unchanged source.
TEST(PxmInterop, OurFilesReadAsTheSourceInPeers) {
    ORNEL_REQUIRE_PEERS();
    struct Variant {
        const char* name;
        TBitmap source;
        int bits, spp;
        const char* ext;
    };
    const Variant variants[] = {{"P6", TestImage(29, 19), 8, 3, ".ppm"},
                                {"P5", Grey(29, 19), 8, 1, ".pgm"},
                                {"P4", BlackAndWhite(29, 19), 1, 1, ".pbm"}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TBitmap work(v.source);
        TOrnelIO io;
        io.SetAttachedBitmap(&work);
        // Bits and samples choose the form written: 8×3 for P6, 8×1 for P5 and 1×1 for P4. The
        // temp file's extension matches that form.
        io.Params.BitsPerSample = v.bits;
        io.Params.SamplesPerPixel = v.spp;
        const std::string name = TempPath(v.ext);
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        ExpectPeersReadSource(name, v.source);
        TBitmap ours = Ours(name);
        // The re-read bitmap is converted to 24-bit, so that all three variants are compared in
        // one pixel format.
        ours.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(ours, v.source), "") << "re-read by us";
    }
}
