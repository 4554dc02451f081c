// PNG against independent decoders: every valid PngSuite file decodes to the
// pixels netpbm's pngtopam (or Pillow) gives with the same background, every
// broken one is refused with a reason; files we write decode the same in
// ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/pngfilt.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {
const std::string kSuite = std::string(ORNEL_CORPORA_DIR) + "/png/";

// The file's bKGD colour as 8-bit red, green, blue (black when there is none),
// read straight from the chunks.
TRGB FileBackground(const std::string& name) {
    const std::string d = ReadFile(name);
    auto be32 = [&](std::size_t i) {
        return (std::uint32_t(std::uint8_t(d[i])) << 24) | (std::uint8_t(d[i + 1]) << 16) |
               (std::uint8_t(d[i + 2]) << 8) | std::uint8_t(d[i + 3]);
    };
    auto be16 = [&](std::size_t i) { return (std::uint8_t(d[i]) << 8) | std::uint8_t(d[i + 1]); };
    int depth = 8, type = 2;
    std::string plte;
    for (std::size_t i = 8; i + 8 <= d.size();) {
        const std::uint32_t n = be32(i);
        const std::string t = d.substr(i + 4, 4);
        if (i + 12 + n > d.size() || t == "IDAT") break;
        if (t == "IHDR") depth = std::uint8_t(d[i + 16]), type = std::uint8_t(d[i + 17]);
        if (t == "PLTE") plte = d.substr(i + 8, n);
        if (t == "bKGD") {
            const std::size_t c = i + 8;
            if (type == 3) {
                const std::size_t k = std::uint8_t(d[c]) * 3u;
                return k + 2 < plte.size()
                           ? CreateRGB(std::uint8_t(plte[k]), std::uint8_t(plte[k + 1]), std::uint8_t(plte[k + 2]))
                           : TRGB{};
            }
            auto to8 = [&](int v) { return std::uint8_t(depth == 16 ? v >> 8 : v * 255 / ((1 << depth) - 1)); };
            if (type == 0 || type == 4) return CreateRGB(to8(be16(c)), to8(be16(c)), to8(be16(c)));
            return CreateRGB(to8(be16(c)), to8(be16(c + 2)), to8(be16(c + 4)));
        }
        i += 12 + n;
    }
    return TRGB{};
}
}  // namespace

TEST(PngInterop, SuiteDecodesLikeIndependentDecoders) {
    ASSERT_TRUE(HavePeer("/usr/bin/pngtopam")) << "missing peer: netpbm (apt-get install netpbm)";
    int valid = 0, broken = 0;
    for (const auto& e : std::filesystem::directory_iterator(kSuite)) {
        const std::string file = e.path().filename().string();
        if (e.path().extension() != ".png") continue;
        SCOPED_TRACE(file);
        TBitmap ours;
        TOrnelIO io;
        io.SetAttachedBitmap(&ours);
        io.LoadFromFileFormat(e.path().string(), ioPNG);
        if (file[0] == 'x') {
            ++broken;
            EXPECT_TRUE(io.Aborting) << "a broken file was accepted";
            EXPECT_FALSE(io.AbortReason().empty());
            continue;
        }
        ++valid;
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        ours.SetPixelFormat(pf24bit);
        const TRGB bg = FileBackground(e.path().string());
        char colour[32];
        std::snprintf(colour, sizeof colour, "%02x/%02x/%02x", bg.r, bg.g, bg.b);
        // netpbm mixes alpha over the background (it keeps colour-keyed RGB
        // pixels as they are, where Pillow applies the key): either decoder
        // agreeing within one level of the 16-to-8-bit rounding is a match.
        const std::string pnm = TempPath(".pnm");
        ASSERT_EQ(RunCmd("/usr/bin/pngtopam -mix -background=rgb:" + std::string(colour) + " '" + e.path().string() +
                         "' 2>/dev/null | /usr/bin/pamdepth 255 | /usr/bin/pamtopnm > '" + pnm + "'"),
                  0);
        TBitmap netpbm;
        ASSERT_TRUE(LoadWithNetpbm(pnm, netpbm));
        if (CompareImages(ours, netpbm, 1).empty()) continue;
        const std::string ppm = TempPath(".ppm");
        ASSERT_EQ(RunCmd("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + e.path().string() +
                         "').convert('RGBA'); Image.alpha_composite(Image.new('RGBA', im.size, (" +
                         std::to_string(bg.r) + "," + std::to_string(bg.g) + "," + std::to_string(bg.b) +
                         ",255)), im).convert('RGB').save('" + ppm + "')\""),
                  0);
        TBitmap pillow;
        ASSERT_TRUE(ReadPPMForTest(ppm, pillow));
        EXPECT_EQ(CompareImages(ours, pillow, 1), "") << "netpbm: " << CompareImages(ours, netpbm, 1);
    }
    EXPECT_GT(valid, 150);
    EXPECT_GT(broken, 10);
}

TEST(PngInterop, OurFilesDecodeInPeers) {
    const TBitmap src = TestImage(61, 37);
    struct Variant {
        const char* name;
        int bits, samples;
        bool interlaced;
        TIOPNGFilter filter;
    };
    const Variant variants[] = {
        {"24-bit", 8, 3, false, ioPNG_FILTER_PAETH},
        {"24-bit interlaced", 8, 3, true, ioPNG_FILTER_SUB},
        {"palette", 8, 1, false, ioPNG_FILTER_NONE},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string name = TempPath(".png");
        TBitmap b(src);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.Params.BitsPerSample = v.bits;
        io.Params.SamplesPerPixel = v.samples;
        io.Params.PNG_Interlaced = v.interlaced;
        io.Params.PNG_Filter = v.filter;
        io.SaveToFile(name);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        // The palette of a picture with more than 256 colours is a reduction:
        // peers must agree with what we read back, which is close to the source.
        TBitmap ours;
        TOrnelIO reader;
        reader.SetAttachedBitmap(&ours);
        reader.LoadFromFile(name);
        ASSERT_FALSE(reader.Aborting) << reader.AbortReason();
        if (v.samples == 3) {
            EXPECT_EQ(CompareImages(ours, src), "");
        }
        ExpectPeersReadSource(name, ours);
    }
    // 1-bit grey: a two-colour picture stays exact.
    TBitmap bw(40, 9, pf1bit);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 40; ++x) bw.SetPixel(x, y, ((x / 3 + y) & 1) ? clWhite : clBlack);
    const std::string name = TempPath(".png");
    TOrnelIO io;
    io.SetAttachedBitmap(&bw);
    io.Params.BitsPerSample = 1;
    io.Params.SamplesPerPixel = 1;
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    std::string header;
    ASSERT_EQ(RunCmd("/usr/bin/identify -format '%[bit-depth] %[colorspace]' '" + name + "'", &header), 0);
    EXPECT_EQ(header, "1 Gray");
    TBitmap bw24(bw);
    bw24.SetPixelFormat(pf24bit);
    ExpectPeersReadSource(name, bw24);
}
