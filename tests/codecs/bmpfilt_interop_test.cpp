// BMP, ICO and CUR against the public BMP suite and against peers:
// ImageMagick and Pillow read what we write; we read what they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "codecs/bmpfilt.h"
#include "host/color.h"
#include "io/ornelio.h"
#include "support/interop.h"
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
    if (reason)
        *reason = io.Aborting ? io.AbortReason() : "";
    else
        EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    b.SetPixelFormat(pf24bit);
    return b;
}
}  // namespace

TEST(BmpSuite, GoodFilesDecodeToTheirReferences) {
    ORNEL_REQUIRE_PEERS();
    // Each good file and the reference picture it shows.
    const struct {
        const char* file;
        const char* ref;
    } cases[] = {
        {"pal1.bmp", "pal1.png"},
        {"pal1wb.bmp", "pal1.png"},
        {"pal1bg.bmp", "pal1bg.png"},
        {"pal4.bmp", "pal4.png"},
        {"pal4rle.bmp", "pal4.png"},
        {"pal8.bmp", "pal8.png"},
        {"pal8-0.bmp", "pal8.png"},
        {"pal8rle.bmp", "pal8.png"},
        {"pal8topdown.bmp", "pal8.png"},
        {"pal8v4.bmp", "pal8.png"},
        {"pal8v5.bmp", "pal8.png"},
        {"pal8os2.bmp", "pal8.png"},
        {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
        {"pal8w124.bmp", "pal8w124.png"},
        {"pal8w125.bmp", "pal8w125.png"},
        {"pal8w126.bmp", "pal8w126.png"},
        {"rgb16.bmp", "rgb16.png"},
        {"rgb16-565.bmp", "rgb16-565.png"},
        {"rgb16-565pal.bmp", "rgb16-565.png"},
        {"rgb24.bmp", "rgb24.png"},
        {"rgb24pal.bmp", "rgb24.png"},
        {"rgb32.bmp", "rgb24.png"},
        {"rgb32bf.bmp", "rgb24.png"},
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

namespace {

// Source images whose colours every variant keeps exactly (or within the
// stated tolerance): a peer's palette or bit-field file must then decode to
// the source itself.
TBitmap Paletted(int colours, int w = 41, int h = 27) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = ((x / 5) + y * 3) % colours;
            b.SetPixel(x, y, RGB2TColor(k * 37 % 256, k * 91 % 256, 255 - k));
        }
    return b;
}

// Channels that 5 bits hold: the smallest 8-bit value of each 5-bit level
// (ImageMagick scales down by truncating v × 31 / 255), which decoders
// expand back within one level.
TBitmap FiveBit(int greenBits, int w = 41, int h = 27) {
    const TBitmap t = TestImage(w, h);
    TBitmap b(w, h, pf24bit);
    auto level = [](int v, int bits) {
        const int top = (1 << bits) - 1, k = v >> (8 - bits);
        return (k * 255 + top - 1) / top;
    };
    auto five = [&](int v) { return level(v, 5); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB c = TColor2TRGB(t.GetPixel(x, y));
            b.SetPixel(x, y, RGB2TColor(five(c.r), level(c.g, greenBits), five(c.b)));
        }
    return b;
}

std::uint32_t LE(const std::string& d, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | std::uint8_t(d[at + std::size_t(i)]);
    return v;
}

// Checks the info header size, bit count and compression a BMP file declares.
std::function<std::string(const std::string&)> Bmp(std::uint32_t headerSize, int bits, int compression) {
    return [=](const std::string& d) -> std::string {
        if (d.size() < 34 || d.compare(0, 2, "BM") != 0) return "not a BMP file";
        const std::uint32_t hs = LE(d, 14, 4);
        const int b = int(hs == 12 ? LE(d, 24, 2) : LE(d, 28, 2));
        const int c = hs == 12 ? 0 : int(LE(d, 30, 4));
        if (hs != headerSize || b != bits || c != compression)
            return "header " + std::to_string(hs) + ", " + std::to_string(b) + " bits, compression " +
                   std::to_string(c);
        return "";
    };
}

// An RLE4 file built by hand from a 16-colour image (no peer writes RLE4):
// each row starts with an absolute run of three pixels, then encoded runs
// of equal pixels, an end-of-line code, and the file ends with end-of-bitmap.
std::string HandMadeRLE4(const TBitmap& img, const std::vector<TColor>& palette) {
    auto index = [&](int x, int y) {
        return int(std::find(palette.begin(), palette.end(), img.GetPixel(x, y)) - palette.begin());
    };
    std::string data;
    for (int y = img.Height() - 1; y >= 0; --y) {
        // Three nibbles take two bytes, so the run ends word-aligned without padding.
        data += {char(0), char(3), char(index(0, y) << 4 | index(1, y)), char(index(2, y) << 4)};
        for (int x = 3; x < img.Width();) {
            int n = 1;
            while (x + n < img.Width() && n < 255 && index(x + n, y) == index(x, y)) ++n;
            data += {char(n), char(index(x, y) << 4 | index(x, y))};
            x += n;
        }
        data += {char(0), char(0)};
    }
    data += {char(0), char(1)};
    std::string info(40, '\0');
    auto put = [](std::string& s, std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s[at + std::size_t(i)] = char(v >> (8 * i));
    };
    put(info, 0, 40, 4), put(info, 4, std::uint32_t(img.Width()), 4), put(info, 8, std::uint32_t(img.Height()), 4);
    put(info, 12, 1, 2), put(info, 14, 4, 2), put(info, 16, 2, 4), put(info, 20, std::uint32_t(data.size()), 4);
    put(info, 32, std::uint32_t(palette.size()), 4);
    std::string pal;
    for (TColor c : palette) pal += {char((c >> 16) & 255), char((c >> 8) & 255), char(c & 255), char(0)};
    std::string file(14, '\0');
    file[0] = 'B', file[1] = 'M';
    const std::uint32_t offset = std::uint32_t(14 + info.size() + pal.size());
    put(file, 2, std::uint32_t(offset + data.size()), 4);
    put(file, 10, offset, 4);
    return file + info + pal + data;
}

}  // namespace

TEST(BmpSuite, PeerFilesMatchTheSource) {
    ORNEL_REQUIRE_PEERS();
    const TBitmap rich = TestImage(41, 27), pal100 = Paletted(100), pal16 = Paletted(16), five = FiveBit(5),
                  six = FiveBit(6);
    TBitmap mono(41, 27, pf24bit);
    for (int y = 0; y < mono.Height(); ++y)
        for (int x = 0; x < mono.Width(); ++x) mono.SetPixel(x, y, (x / 4 + y / 3) % 2 ? clWhite : clBlack);
    const std::string im = std::string(kConvert) + " {src} ";
    const std::string pil = std::string(kPython) + " -c \"from PIL import Image; Image.open('{src}')";
    const std::vector<PeerWrite> cases = {
        {"ImageMagick 24-bit", &rich, im + "-type TrueColor BMP3:{out}", Bmp(40, 24, 0)},
        {"ImageMagick 8-bit", &pal100, im + "-type Palette -compress None BMP3:{out}", Bmp(40, 8, 0)},
        {"ImageMagick 1-bit", &mono, im + "-type Bilevel BMP3:{out}", Bmp(40, 1, 0)},
        {"ImageMagick RLE8", &pal100, im + "-type Palette -compress RLE BMP3:{out}", Bmp(40, 8, 1)},
        {"ImageMagick 32-bit v5", &rich, im + "-alpha on BMP:{out}", Bmp(124, 32, 3)},
        {"ImageMagick 16-bit 5-6-5", &six, im + "-define bmp:subtype=RGB565 BMP:{out}", Bmp(124, 16, 3), 1},
        {"ImageMagick 16-bit 5-5-5", &five, im + "-define bmp:subtype=RGB555 BMP:{out}", Bmp(124, 16, 3), 1},
        {"ImageMagick OS/2 v1 8-bit", &pal100, im + "-type Palette BMP2:{out}", Bmp(12, 8, 0)},
        {"Pillow 8-bit", &pal100, pil + ".convert('P', palette=Image.ADAPTIVE, colors=256).save('{out}', 'BMP')\"",
         Bmp(40, 8, 0)},
        {"Pillow 1-bit", &mono, pil + ".convert('1', dither=Image.NONE).save('{out}', 'BMP')\"", Bmp(40, 1, 0)},
        {"netpbm 24-bit", &rich, "/usr/bin/ppmtobmp {src} > {out}", Bmp(40, 24, 0)},
        {"netpbm 8-bit", &pal100, "/usr/bin/ppmtobmp -bpp=8 {src} > {out}", Bmp(40, 8, 0)},
        {"netpbm 4-bit", &pal16, "/usr/bin/ppmtobmp -bpp=4 {src} > {out}", Bmp(40, 4, 0)},
        {"netpbm OS/2 8-bit", &pal100, "/usr/bin/ppmtobmp -os2 -bpp=8 {src} > {out}", Bmp(12, 8, 0)},
    };
    ExpectPeerFilesMatchSource(cases, [](const std::string& name) { return LoadOurs(name, ioBMP); });

    // RLE4, which no peer here writes: by hand, and ImageMagick confirms the hand-made file.
    std::vector<TColor> palette;
    for (int y = 0; y < pal16.Height(); ++y)
        for (int x = 0; x < pal16.Width(); ++x)
            if (std::find(palette.begin(), palette.end(), pal16.GetPixel(x, y)) == palette.end())
                palette.push_back(pal16.GetPixel(x, y));
    ASSERT_EQ(palette.size(), 16u);
    const std::string rle4 = TempPath(".bmp");
    WriteFile(rle4, HandMadeRLE4(pal16, palette));
    EXPECT_EQ(Bmp(40, 4, 2)(ReadFile(rle4)), "");
    TBitmap check;
    ASSERT_TRUE(LoadWithImageMagick(rle4, check));
    ASSERT_EQ(CompareImages(check, pal16), "") << "the hand-made RLE4 file is wrong";
    EXPECT_EQ(CompareImages(LoadOurs(rle4, ioBMP), pal16), "") << "RLE4";
}

TEST(BmpSuite, OurFilesReadIdenticallyInPeers) {
    ORNEL_REQUIRE_PEERS();
    const struct {
        const char* name;
        int bits, spp;
        TIOBMPVersion ver;
        TIOBMPCompression comp;
        int colours;
    } variants[] = {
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
        // ImageMagick reads the palette after a 64-byte (OS/2 version 2) header
        // as 3-byte entries; the format, Pillow and we use 4-byte ones.
        if (v.ver == ioBMP_BMOS2V2 && v.colours) {
            TBitmap pil;
            ASSERT_TRUE(LoadWithPillow(name, pil));
            EXPECT_EQ(CompareImages(pil, original), "") << "Pillow";
        } else {
            ExpectPeersReadSource(name, original);
        }
    }
}
