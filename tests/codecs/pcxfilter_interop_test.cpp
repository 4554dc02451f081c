// PCX files against ImageMagick, netpbm and Pillow, both directions, always
// compared with the source image.
#include <gtest/gtest.h>

#include <functional>

#include "host/color.h"
#include "io/ornelio.h"
#include "support/codecrun.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
// ImageMagick's convert is the command prefix for the peer-written cases, and LoadWithImageMagick
// reads files back the other way.
const char* kConvert = "/usr/bin/convert";

// Our PCX reader, used for peer-written files, for re-reading our own files and for the shared
// corpus.
TBitmap Ours(const std::string& name) { return test::LoadOurs(name, ioPCX); }

// Checks the header's encoding, bits per pixel and planes.
std::function<std::string(const std::string&)> Pcx(int encoding, int bits, int planes) {
    // The checker gets the whole file as a string and returns "" when the header has the wanted
    // encoding, bits per pixel and planes, or else a message with the values it found; the
    // captures are by value, so it outlives the call.
    return [=](const std::string& d) -> std::string {
        // The header is 128 bytes and starts with 10; shorter data fails here before any offset is
        // read.
        if (d.size() < 128 || d[0] != 10) return "not a PCX file";
        // Bytes go through uint8_t because std::string's char may be signed: a byte of 200 would
        // otherwise read as negative and never match.
        const int e = std::uint8_t(d[2]), b = std::uint8_t(d[3]), p = std::uint8_t(d[65]);
        if (e != encoding || b != bits || p != planes)
            return "encoding " + std::to_string(e) + ", " + std::to_string(b) + " bits, " + std::to_string(p) +
                   " planes";
        return "";
    };
}

// Decodes with netpbm's pcxtoppm into a temporary PPM file; the && skips reading the PPM when the
// command exits non-zero.
bool LoadWithPcxtoppm(const std::string& name, TBitmap& out) {
    const std::string ppm = TempPath(".ppm");
    return RunCmd("/usr/bin/pcxtoppm " + name + " > " + ppm) == 0 && ReadPPMForTest(ppm, out);
}
}  // namespace

// Each peer writes the same source in one PCX layout, the checker confirms that layout (netpbm
// -packed on 16 colours, for example, must give 4 bits in one plane), and the cases go to
// ExpectPeerFilesMatchSource with Ours as the reader.
TEST(PcxInterop, PeerFilesMatchTheSource) {
    ORNEL_REQUIRE_PEERS();
    const TBitmap rich = TestImage(37, 23), sixteen = Few(37, 23, 16), four = Few(37, 23, 4),
                  bw = BlackAndWhite(37, 23);
    // {src} and {out} are placeholders in every command; the trailing space lets the output spec
    // follow directly.
    const std::string im = std::string(kConvert) + " {src} ";
    // The Python command is left open after its double quote; each Pillow case closes it with \".
    const std::string pil = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('{src}'); ";
    const std::vector<PeerWrite> cases = {
        {"ImageMagick 24-bit", &rich, im + "PCX:{out}", Pcx(1, 8, 3)},
        {"ImageMagick 8-bit palette", &sixteen, im + "-type Palette PCX:{out}", Pcx(1, 8, 1)},
        {"netpbm 24-bit", &rich, "/usr/bin/ppmtopcx {src} > {out}", Pcx(1, 8, 3)},
        {"netpbm 16 colours in four planes", &sixteen, "/usr/bin/ppmtopcx {src} > {out}", Pcx(1, 1, 4)},
        {"netpbm 16 colours packed", &sixteen, "/usr/bin/ppmtopcx -packed {src} > {out}", Pcx(1, 4, 1)},
        {"netpbm 4 colours packed", &four, "/usr/bin/ppmtopcx -packed {src} > {out}", Pcx(1, 2, 1)},
        {"netpbm 8-bit", &sixteen, "/usr/bin/ppmtopcx -8bit {src} > {out}", Pcx(1, 8, 1)},
        {"netpbm black and white", &bw,
         "/usr/bin/ppmtopgm {src} | /usr/bin/pgmtopbm -threshold | /usr/bin/ppmtopcx > {out}", Pcx(1, 1, 1)},
        {"Pillow 24-bit", &rich, pil + "im.save('{out}', 'PCX')\"", Pcx(1, 8, 3)},
        {"Pillow palette", &sixteen, pil + "im.convert('P', palette=Image.ADAPTIVE).save('{out}', 'PCX')\"",
         Pcx(1, 8, 1)},
        {"Pillow black and white", &bw, pil + "im.convert('1').save('{out}', 'PCX')\"", Pcx(1, 1, 1)},
    };
    ExpectPeerFilesMatchSource(cases, Ours);
}

TEST(PcxInterop, OurFilesReadAsTheSourceInPeers) {
    ORNEL_REQUIRE_PEERS();
    // Pillow and netpbm decode run-length data only, Pillow no 4-bit single
    // plane; ImageMagick 6 shows 1-bit files inverted (netpbm's own too).
    enum { IM = 1, Pillow = 2, Netpbm = 4 };
    struct Variant {
        const char* name;
        TBitmap source;
        int bits, spp;
        TIOPCXCompression comp;
        int peers;
    };
    const Variant variants[] = {
        {"24-bit RLE", TestImage(29, 19), 8, 3, ioPCX_RLE, IM | Pillow | Netpbm},
        {"24-bit raw", TestImage(29, 19), 8, 3, ioPCX_UNCOMPRESSED, IM},
        {"8-bit RLE", Few(29, 19, 200), 8, 1, ioPCX_RLE, IM | Pillow | Netpbm},
        {"8-bit raw", Few(29, 19, 200), 8, 1, ioPCX_UNCOMPRESSED, IM},
        {"4-bit RLE", Few(29, 19, 16), 4, 1, ioPCX_RLE, IM | Netpbm},
        {"4-bit raw", Few(29, 19, 16), 4, 1, ioPCX_UNCOMPRESSED, IM},
        {"1-bit RLE", BlackAndWhite(29, 19), 1, 1, ioPCX_RLE, Pillow | Netpbm},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // The writer is given the copy work, while every comparison uses v.source.
        TBitmap work(v.source);
        TOrnelIO io;
        io.SetAttachedBitmap(&work);
        io.Params.BitsPerSample = v.bits;
        io.Params.SamplesPerPixel = v.spp;
        io.Params.PCX_Compression = v.comp;
        const std::string name = TempPath(".pcx");
        io.SaveToFile(name);
        // ASSERT returns from the whole test, so a failed save also skips the variants after it.
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        TBitmap peer;
        if (v.peers & IM) {
            ASSERT_TRUE(LoadWithImageMagick(name, peer));
            EXPECT_EQ(CompareImages(peer, v.source), "") << "ImageMagick";
        }
        if (v.peers & Pillow) {
            ASSERT_TRUE(LoadWithPillow(name, peer));
            EXPECT_EQ(CompareImages(peer, v.source), "") << "Pillow";
        }
        if (v.peers & Netpbm) {
            ASSERT_TRUE(LoadWithPcxtoppm(name, peer));
            EXPECT_EQ(CompareImages(peer, v.source), "") << "netpbm";
        }
        TBitmap ours = Ours(name);
        // A 1-bit file can read back as a 1-bit bitmap, so it is brought to 24 bits before the
        // comparison with the source.
        ours.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(ours, v.source), "") << "re-read by us";
    }
}

TEST(PcxInterop, CorpusFilesMatchImageMagick) {
    // Files of the shared corpus that peers read: ours must give the same
    // pixels (ImageMagick follows the four-plane bit order this reader uses).
    ORNEL_REQUIRE_PEERS();
    for (const char* f : {"odd_stride.pcx", "p_4_planes.pcx", "pil184.pcx"}) {
        SCOPED_TRACE(f);
        const std::string name = std::string(ORNEL_CORPORA_DIR) + "/pcx/" + f;
        TBitmap ours = Ours(name), peer;
        ours.SetPixelFormat(pf24bit);
        // pil184.pcx is compared against Pillow, the other two files against ImageMagick.
        ASSERT_TRUE(std::string(f) == "pil184.pcx" ? LoadWithPillow(name, peer) : LoadWithImageMagick(name, peer));
        EXPECT_EQ(CompareImages(ours, peer), "");
    }
}
