// TGA files against Pillow and netpbm, both directions, always compared with
// the source image; the shared TGA corpus against its reference images.
// (ImageMagick 6 is no reference here: it stores rows top-down under a
// bottom-left origin flag and reads them back the same way.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/color.h"
#include "io/ornelio.h"
#include "support/codecrun.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// Loads a file with our reader, with the format forced to TGA.
TBitmap Ours(const std::string& name) { return test::LoadOurs(name, ioTGA); }

// Checks the image type, bits per pixel and origin (descriptor bit 5) of a header.
std::function<std::string(const std::string&)> Tga(int type, int bits, bool topDown) {
    // Byte 2 of the 18-byte header is the image type, byte 16 the bits per pixel, and bit 5 (0x20)
    // of byte 17 the top-down origin. The checker returns an empty string on a match. Otherwise it
    // describes what the header actually holds, so a mismatch shows both values.
    return [=](const std::string& d) -> std::string {
        if (d.size() < 18) return "no TGA header";
        const int t = std::uint8_t(d[2]), b = std::uint8_t(d[16]);
        const bool td = std::uint8_t(d[17]) & 0x20;
        if (t != type || b != bits || td != topDown)
            return "type " + std::to_string(t) + ", " + std::to_string(b) + " bits, " + (td ? "top-down" : "bottom-up");
        return "";
    };
}

// Converts with tgatoppm into a temporary PPM through the shell, then reads that file. Returns
// false if the command fails or the PPM cannot be read.
bool LoadWithTgatoppm(const std::string& name, TBitmap& out) {
    const std::string ppm = TempPath(".ppm");
    return RunCmd("/usr/bin/tgatoppm " + name + " > " + ppm) == 0 && ReadPPMForTest(ppm, out);
}
}  // namespace

// Each case has a peer write a TGA from one of four sources and checks its header. Types 2, 1 and
// 3 are raw truecolour, palette and grey, and 10, 9 and 11 are their RLE forms. orientation=1 is
// expected to give a top-down origin, and the ppmtotga cases without -norle expect RLE types.
TEST(TgaInterop, PeerFilesMatchTheSource) {
    ORNEL_REQUIRE_PEERS();
    const TBitmap rich = TestImage(37, 23), pal = Few(37, 23, 40), grey = Grey(37, 23), bw = BlackAndWhite(37, 23);
    const std::string pil = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('{src}'); ";
    // Builds a Python one-liner that opens {src}, applies conv to the image, and saves it as TGA
    // to {out} with the extra keyword arguments in opts.
    auto save = [&](const std::string& conv, const std::string& opts) {
        return pil + "im" + conv + ".save('{out}', 'TGA'" + opts + ")\"";
    };
    const std::string rle = ", compression='tga_rle'", tl = ", orientation=1";
    const std::vector<PeerWrite> cases = {
        {"Pillow RGB raw", &rich, save("", ""), Tga(2, 24, false)},
        {"Pillow RGB RLE top-left", &rich, save("", rle + tl), Tga(10, 24, true)},
        {"Pillow RGBA raw", &rich, save(".convert('RGBA')", ""), Tga(2, 32, false)},
        {"Pillow RGBA RLE", &rich, save(".convert('RGBA')", rle), Tga(10, 32, false)},
        {"Pillow palette raw", &pal, save(".convert('P', palette=Image.ADAPTIVE)", tl), Tga(1, 8, true)},
        {"Pillow palette RLE", &pal, save(".convert('P', palette=Image.ADAPTIVE)", rle), Tga(9, 8, false)},
        {"Pillow grey raw", &grey, save(".convert('L')", ""), Tga(3, 8, false)},
        {"Pillow grey RLE", &grey, save(".convert('L')", rle + tl), Tga(11, 8, true)},
        {"Pillow grey and alpha (16 bits)", &grey, save(".convert('LA')", ""), Tga(3, 16, false)},
        {"Pillow grey and alpha RLE", &grey, save(".convert('LA')", rle), Tga(11, 16, false)},
        {"Pillow black and white", &bw, save(".convert('1')", ""), Tga(3, 1, false)},
        {"netpbm RGB RLE", &rich, "/usr/bin/ppmtotga -rgb {src} > {out}", Tga(10, 24, false)},
        {"netpbm RGB raw", &rich, "/usr/bin/ppmtotga -rgb -norle {src} > {out}", Tga(2, 24, false)},
        {"netpbm colour map", &pal, "/usr/bin/ppmtotga -cmap {src} > {out}", Tga(9, 8, false)},
        {"netpbm grey", &grey, "/usr/bin/ppmtopgm {src} | /usr/bin/ppmtotga -mono > {out}", Tga(11, 8, false)},
    };
    ExpectPeerFilesMatchSource(cases, Ours);
}

// Saves each variant with our writer, then has Pillow, ImageMagick and, where netpbm is set,
// tgatoppm read it back. Every reader, ours included, must give back the source image.
TEST(TgaInterop, OurFilesReadAsTheSourceInPeers) {
    ORNEL_REQUIRE_PEERS();
    struct Variant {
        const char* name;
        TBitmap source;
        int bits;
        bool grey, rle;
        bool netpbm;
    };
    const Variant variants[] = {
        {"24-bit raw", TestImage(29, 19), 24, false, false, true},
        {"24-bit RLE", TestImage(29, 19), 24, false, true, true},
        {"8-bit palette raw", Few(29, 19, 200), 8, false, false, true},
        {"8-bit palette RLE", Few(29, 19, 200), 8, false, true, true},
        {"grey raw", Grey(29, 19), 8, true, false, true},
        {"grey RLE", Grey(29, 19), 8, true, true, true},
        {"16 colours", Few(29, 19, 16), 4, false, false, true},
        // One bit is written as 8-bit grey, which every peer reads.
        {"1-bit raw", BlackAndWhite(29, 19), 1, false, false, true},
        {"1-bit RLE", BlackAndWhite(29, 19), 1, false, true, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TBitmap work(v.source);
        TOrnelIO io;
        io.SetAttachedBitmap(&work);
        // 24 bits means three samples of 8; every other variant is one sample of v.bits bits.
        io.Params.BitsPerSample = v.bits == 24 ? 8 : v.bits;
        io.Params.SamplesPerPixel = v.bits == 24 ? 3 : 1;
        io.Params.TGA_GrayLevel = v.grey;
        io.Params.TGA_Compressed = v.rle;
        io.Params.TGA_Descriptor = "made by the interop test";
        const std::string name = TempPath(".tga");
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        TBitmap peer;
        ASSERT_TRUE(LoadWithPillow(name, peer));
        EXPECT_EQ(CompareImages(peer, v.source), "") << "Pillow";
        ASSERT_TRUE(LoadWithImageMagick(name, peer));
        EXPECT_EQ(CompareImages(peer, v.source), "") << "ImageMagick";
        if (v.netpbm) {
            ASSERT_TRUE(LoadWithTgatoppm(name, peer));
            EXPECT_EQ(CompareImages(peer, v.source), "") << "netpbm";
        }
        TBitmap ours = Ours(name);
        // Brought to 24 bits so the comparison runs in one pixel format whatever bit depth was
        // written.
        ours.SetPixelFormat(pf24bit);
        EXPECT_EQ(CompareImages(ours, v.source), "") << "re-read by us";
    }
}

TEST(TgaInterop, CorpusDecodesToItsReferenceImages) {
    // Each {size}_{mode}_{origin}_{compression}.tga beside its {size}_{mode}.png
    // (decoded by Pillow; alpha is dropped on both sides).
    ORNEL_REQUIRE_PEERS();
    namespace fs = std::filesystem;
    int checked = 0;
    for (const auto& e : fs::directory_iterator(std::string(ORNEL_CORPORA_DIR) + "/tga")) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() != ".tga") continue;
        SCOPED_TRACE(n);
        // Drops the last two underscore-separated parts. For a_b_c_d.tga, the outer rfind starts
        // before the last underscore and finds the one ahead of c, leaving a_b.
        const std::string stem = n.substr(0, n.rfind('_', n.rfind('_') - 1));
        TBitmap ours = Ours(e.path().string()), ref;
        ours.SetPixelFormat(pf24bit);
        ASSERT_TRUE(LoadWithPillow(e.path().parent_path().string() + "/" + stem + ".png", ref));
        EXPECT_EQ(CompareImages(ours, ref), "");
        ++checked;
    }
    // A floor on the number of files checked, so an emptied corpus does not pass with nothing
    // tested.
    EXPECT_GE(checked, 24);
}
