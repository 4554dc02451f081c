// TIFF against libtiff: files made by ImageMagick and tiffcp in every
// compression, layout, byte order and depth decode as libtiff decodes them;
// every page we write passes tiffinfo's checks and decodes the same in
// libtiff; multi-page files we edit show the right pages; the shared corpus
// decodes as libtiff decodes it wherever libtiff reads a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include <zlib.h>

#include "codecs/tiff/tiff.h"
#include "io/ornelio.h"
#include "host/color.h"
#include "support/codecrun.h"
#include "support/interop.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;
namespace fs = std::filesystem;

namespace {

// libtiff's own reading of page `page`, as 8-bit RGB (alpha dropped). With
// `viaStrips` the page is first rewritten by libtiff as uncompressed strips
// (its RGBA reader misplaces the samples of partial 16-bit grey tiles).
bool LoadWithLibtiff(const std::string& name, TBitmap& out, int page = 0, bool viaStrips = false) {
    // Three temporary files: the single-page copy, libtiff's RGBA output, and a PPM that
    // ReadPPMForTest can load.
    const std::string one = TempPath(".tif"), rgba = TempPath(".tif"), ppm = TempPath(".ppm");
    std::string src = name;
    // tiffcp's "name,page" form copies one directory, uncompressed, contiguous and in strips. This
    // is done for any page past the first, and whenever the caller asks for strips.
    if (page > 0 || viaStrips) {
        if (RunCmd("/usr/bin/tiffcp -c none -s -p contig " + name + "," + std::to_string(page) + " " + one +
                   " 2>/dev/null") != 0)
            return false;
        src = one;
    }
    // tiff2rgba, then convert with alpha dropped, then the PPM reader. && stops at the first
    // failing step, and the function then returns false without touching out.
    return RunCmd("/usr/bin/tiff2rgba " + src + " " + rgba + " 2>/dev/null") == 0 &&
           RunCmd("/usr/bin/convert " + rgba + " -alpha off " + ppm + " 2>/dev/null") == 0 && ReadPPMForTest(ppm, out);
}

// TIFF_ImageIndex picks the directory, and bits reports the BitsPerSample read from it. A
// successful load is converted to 24-bit, so it compares directly with libtiff's 8-bit RGB.
bool LoadWithOurs(const std::string& name, TBitmap& out, std::string& reason, int page = 0, int* bits = nullptr) {
    TOrnelIO io;
    io.SetAttachedBitmap(&out);
    io.Params.TIFF_ImageIndex = page;
    io.LoadFromFileTIFF(name);
    reason = io.AbortReason();
    if (bits) *bits = io.Params.BitsPerSample;
    if (!io.Aborting && out.PixelFormat() != pf24bit) out.SetPixelFormat(pf24bit);
    return !io.Aborting;
}

// The flags choose which codecs and layouts a base gets. bilevel swaps in the fax codecs,
// multiSample adds the separate-plane layouts, and eightBit adds JPEG (except for cmyk8).
struct Base {
    const char* name;
    const char* convert;  // ImageMagick options making the base file from the source
    bool bilevel, multiSample, eightBit;
};

const Base Bases[] = {
    {"rgb8", "-depth 8 -type truecolor", false, true, true},
    {"rgb16", "-depth 16 -type truecolor", false, true, false},
    {"grey8", "-colorspace gray -depth 8", false, false, true},
    {"grey4", "-colorspace gray -depth 4", false, false, false},
    {"grey16", "-colorspace gray -depth 16", false, false, false},
    {"palette8", "-colors 200 -type palette -depth 8", false, false, false},
    {"palette4", "-colors 16 -type palette -depth 4", false, false, false},
    {"cmyk8", "-colorspace cmyk -depth 8", false, true, true},
    {"bilevel", "-monochrome -depth 1", true, false, false},
};

// A little-endian one-strip TIFF: entries tag → (type, values; RATIONALs as
// numerator, denominator pairs), the data right after the header.
std::string TiffOf(const std::map<int, std::pair<int, std::vector<std::uint32_t>>>& tags, const std::string& data) {
    // The little-endian byte-order mark "II" followed by 42, written as '*' and 0.
    std::string f = "II*";
    f.push_back(0);
    auto u16 = [](std::string& o, std::uint32_t v) { o.push_back(char(v & 0xFF)), o.push_back(char(v >> 8)); };
    auto u32 = [&](std::string& o, std::uint32_t v) { u16(o, v & 0xFFFF), u16(o, v >> 16); };
    std::string values, dir;
    // The data starts at offset 8 and is padded to an even length, so values placed outside the
    // directory start after it. For example, 101 data bytes put them at 8 + 101 + 1 = 110.
    const std::uint32_t valuesAt = std::uint32_t(8 + data.size() + (data.size() & 1));
    u16(dir, std::uint32_t(tags.size()));
    for (const auto& [tag, tv] : tags) {
        const auto& [type, v] = tv;
        // Type 3 values take 2 bytes each and the others take 4. Type 5 vectors hold numerator and
        // denominator pairs, so 12 numbers give a count of 6.
        const int size = type == 3 ? 2 : 4;
        const std::uint32_t count = std::uint32_t(type == 5 ? v.size() / 2 : v.size());
        std::string bytes;
        for (std::uint32_t x : v) size == 2 ? u16(bytes, x) : u32(bytes, x);
        u16(dir, std::uint32_t(tag)), u16(dir, std::uint32_t(type)), u32(dir, count);
        // Values that fit in 4 bytes go into the entry itself, zero-padded. Longer ones, such as
        // three 2-byte values (6 bytes), go to the values area, and the entry holds their offset.
        if (bytes.size() <= 4) {
            bytes.resize(4, 0);
            dir += bytes;
        } else {
            u32(dir, valuesAt + std::uint32_t(values.size()));
            values += bytes;
        }
    }
    // A next-directory offset of 0 ends the chain after this single directory.
    u32(dir, 0);
    // The header's directory offset points past the data and the values, because the directory is
    // written last.
    u32(f, valuesAt + std::uint32_t(values.size()));
    f += data;
    if (data.size() & 1) f.push_back(0);
    // The file is laid out as header, padded data, values, directory. Entries come from a
    // std::map, so they are in ascending tag order.
    return f + values + dir;
}

}  // namespace

TEST(TiffInterop, UncompressedAndLosslessYCbCrPagesDecodeAsLibtiffDecodesThem) {
    // YCbCr samples made from a test image for each subsampling (odd sizes,
    // so the last units stick out), with the default coefficients and
    // reference, and with a studio-range reference and other coefficients;
    // uncompressed, then recompressed by libtiff with LZW and Deflate in strips.
    ORNEL_REQUIRE_PEERS();
    const int W = 37, H = 23;
    const TBitmap src = TestImage(W, H);
    struct Sub {
        int h, v;
    };
    // Horizontal and vertical subsampling pairs, including 1×2 and 4×4. With W = 37 and H = 23,
    // most of them leave a partial last unit.
    for (Sub sub : {Sub{1, 1}, Sub{2, 1}, Sub{2, 2}, Sub{4, 2}, Sub{4, 4}, Sub{1, 2}})
        for (bool studio : {false, true}) {
            // Forward conversion with the coefficients the file names.
            const double lr = studio ? 0.2126 : 0.299, lb = studio ? 0.0722 : 0.114, lg = 1 - lr - lb;
            // yb and yw bound the luma range, and cw is the chroma maximum. Full range is 0..255,
            // and the studio range is 16..235 for luma and 240 for chroma.
            const double yb = studio ? 16 : 0, yw = studio ? 235 : 255, cw = studio ? 240 : 255;
            // Coordinates past the edge are clamped, so a partial unit repeats the last column or
            // row. The red, green and blue values come from the colour's low, middle and high
            // bytes.
            auto px = [&](int x, int y) {
                const TColor c = src.GetPixel(std::min(x, W - 1), std::min(y, H - 1));
                return std::array<double, 3>{double(c & 255), double((c >> 8) & 255), double((c >> 16) & 255)};
            };
            std::string data;
            // Each sample is rounded and clamped to 0..255 before it is stored.
            auto put = [&](double v) { data.push_back(char(std::clamp(int(std::lround(v)), 0, 255))); };
            // The number of units is rounded up: 37 columns with h = 4 give 10 units, and the last
            // unit's columns 36..39 all read column 36.
            for (int uy = 0; uy < (H + sub.v - 1) / sub.v; ++uy)
                for (int ux = 0; ux < (W + sub.h - 1) / sub.h; ++ux) {
                    double cb = 0, cr = 0;
                    // Each unit writes its h×v luma samples row by row, then one Cb and one Cr,
                    // each averaged over the unit.
                    for (int j = 0; j < sub.v; ++j)
                        for (int i = 0; i < sub.h; ++i) {
                            const auto [r, g, b] = px(ux * sub.h + i, uy * sub.v + j);
                            const double y = lr * r + lg * g + lb * b;
                            put(yb + y * (yw - yb) / 255);
                            cb += (b - y) / (2 - 2 * lb), cr += (r - y) / (2 - 2 * lr);
                        }
                    const int n = sub.h * sub.v;
                    // Chroma is centred on 128. In full range (cw − 128) / 127 is about 1.008, so
                    // a zero difference gives 128 and a maximal difference lands near 255.
                    put(128 + cb / n * (cw - 128) / 127);
                    put(128 + cr / n * (cw - 128) / 127);
                }
            // The image is one strip. 256 and 257 take W and H, 273 points at offset 8 where
            // TiffOf puts the data, 278 is H, 279 is the data length, and 530 is the subsampling
            // pair.
            std::map<int, std::pair<int, std::vector<std::uint32_t>>> tags = {
                {256, {3, {W}}},
                {257, {3, {H}}},
                {258, {3, {8, 8, 8}}},
                {259, {3, {1}}},
                {262, {3, {6}}},
                {273, {4, {8}}},
                {277, {3, {3}}},
                {278, {3, {H}}},
                {279, {4, {std::uint32_t(data.size())}}},
                {530, {3, {std::uint32_t(sub.h), std::uint32_t(sub.v)}}},
            };
            if (studio) {
                // The three rationals are 2126, 7152 and 722 over 10000, which matches lr, lg and
                // lb for the studio case.
                tags[529] = {5, {2126, 10000, 7152, 10000, 722, 10000}};
                // The pairs are 16/235 for luma and 128/240 for each chroma, the same yb, yw and
                // cw the samples were made with.
                tags[532] = {5, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1}};
            }
            const std::string base = TempPath(".tif");
            WriteFile(base, TiffOf(tags, data));
            // Deflate by zlib here; libtiff recompresses only unsubsampled
            // YCbCr (in strips of 8 rows, with LZW and Deflate).
            uLongf zlen = compressBound(uLong(data.size()));
            std::string z(zlen, '\0');
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(data.data()),
                                uLong(data.size()), 9),
                      Z_OK);
            z.resize(zlen);
            // Only the 259 entry and the byte count change. The compressed strip still sits at
            // offset 8, so the other entries stay valid.
            tags[259] = {3, {8}};
            tags[279] = {4, {std::uint32_t(z.size())}};
            const std::string deflated = TempPath(".tif");
            WriteFile(deflated, TiffOf(tags, z));
            std::vector<const char*> variants = {"", "deflate"};
            // Only unsubsampled data is also rewritten by tiffcp with LZW, LZW with the ":2"
            // option, and zip.
            if (sub.h * sub.v == 1) variants.insert(variants.end(), {"lzw", "lzw:2", "zip"});
            for (const char* c : variants) {
                SCOPED_TRACE(std::to_string(sub.h) + "x" + std::to_string(sub.v) + (studio ? " studio " : " ") + c);
                // "" reads the uncompressed file and "deflate" reads the zlib-compressed one. The
                // other variants replace f with tiffcp's 8-row-strip copy of the uncompressed
                // file.
                std::string f = *c ? deflated : base;
                if (sub.h * sub.v == 1 && *c && std::string(c) != "deflate") {
                    f = TempPath(".tif");
                    ASSERT_EQ(RunCmd(std::string("/usr/bin/tiffcp -c ") + c + " -r 8 " + base + " " + f), 0);
                }
                TBitmap ref, ours;
                ASSERT_TRUE(LoadWithLibtiff(f, ref));
                std::string reason;
                ASSERT_TRUE(LoadWithOurs(f, ours, reason)) << reason;
                // libtiff's integer tables are up to 3 levels off the exact
                // conversion in studio range.
                EXPECT_EQ(CompareImages(ours, ref, studio ? 3 : 2), "");
                // Without subsampling, near the source too (the test image's
                // sharp colour edges make shared chroma differ widely).
                if (sub.h * sub.v == 1) {
                    EXPECT_EQ(CompareImages(ours, src, studio ? 5 : 3), "");
                }
            }
        }
}

TEST(TiffInterop, PeerFilesDecodeAsLibtiffDecodesThem) {
    ORNEL_REQUIRE_PEERS();
    // One PPM of the test image is the source of every base file. ImageMagick makes each base,
    // then tiffcp rewrites it in each codec and layout.
    const TBitmap source = TestImage(67, 45);
    const std::string src = TempPath(".ppm");
    WritePPMForTest(src, source);
    int checked = 0;
    for (const Base& b : Bases) {
        const std::string base = TempPath(".tif");
        ASSERT_EQ(RunCmd("/usr/bin/convert " + src + " " + b.convert + " " + base), 0) << b.name;
        // These codecs apply to every base. Bilevel bases swap in fax variants, including ones
        // with fill bits and ones in the opposite bit order.
        std::vector<std::string> codecs = {"none", "lzw", "lzw:2", "packbits", "zip", "zip:2"};
        if (b.bilevel)
            codecs = {"none", "lzw",        "packbits",   "zip",       "g3:1d",     "g3:2d",
                      "g4",   "g3:1d:fill", "g3:2d:fill", "g3:1d+lsb", "g3:2d+lsb", "g4+lsb"};
        if (b.eightBit && std::string(b.name) != "cmyk8") codecs.push_back("jpeg");
        // Layouts: tiffcp's defaults, -B, 32×16 tiles, and strips of 7 rows. Bases with several
        // samples also get separate planes, once with 16×32 tiles and -B.
        std::vector<std::string> layouts = {"", "-B", "-t -w 32 -l 16", "-r 7"};
        if (b.multiSample) layouts.push_back("-p separate");
        if (b.multiSample) layouts.push_back("-p separate -t -w 16 -l 32 -B");
        for (const std::string& c : codecs) {
            for (const std::string& l : layouts) {
                // JPEG strips hold multiples of 16 rows (8 for grey).
                const std::string layout = (c == "jpeg" && l == "-r 7") ? "-r 16" : l;
                const std::string label = std::string(b.name) + " -c " + c + " " + layout;
                SCOPED_TRACE(label);
                const std::string f = TempPath(".tif");
                // "+lsb": the bits of each byte in the other fill order.
                const std::string fill = c.ends_with("+lsb") ? " -f lsb2msb" : "";
                const std::string codec = c.ends_with("+lsb") ? c.substr(0, c.size() - 4) : c;
                if (RunCmd("/usr/bin/tiffcp -c " + codec + fill + " " + layout + " " + base + " " + f +
                           " 2>/dev/null") != 0)
                    continue;  // a combination libtiff does not write (JPEG of 16-bit samples)
                TBitmap ref, ours;
                // For tiled non-JPEG files, libtiff reads a copy rewritten in strips, as
                // LoadWithLibtiff describes. JPEG files are read as they are.
                ASSERT_TRUE(LoadWithLibtiff(f, ref, 0, c != "jpeg" && layout.find("-t") != std::string::npos));
                std::string reason;
                // A failure on our side is recorded, and the loop carries on with the remaining
                // combinations.
                if (!LoadWithOurs(f, ours, reason)) {
                    ADD_FAILURE() << reason;
                    continue;
                }
                // JPEG files may differ by up to two levels between the two decoders, while
                // lossless codecs must match exactly.
                EXPECT_EQ(CompareImages(ours, ref, c == "jpeg" ? 2 : 0), "");
                ++checked;
            }
        }
    }
    // Combinations that tiffcp refuses are skipped, so this count makes sure enough of the matrix
    // was actually compared.
    EXPECT_GT(checked, 200);
}

TEST(TiffInterop, OurPagesPassTiffinfoAndDecodeTheSameInLibtiff) {
    ORNEL_REQUIRE_PEERS();
    struct Case {
        int bits, samples;
        TIOTIFFPhotometInterpret photometric;
    };
    // RGB, CMYK and 1-bit pages are each written with every listed compression. Each save must
    // finish without aborting.
    const Case layouts[] = {{8, 3, ioTIFF_RGB}, {8, 4, ioTIFF_CMYK}, {1, 1, ioTIFF_BLACKISZERO}};
    const TIOTIFFCompression compressions[] = {ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D,
                                               ioTIFF_G4FAX,        ioTIFF_LZW,     ioTIFF_PACKBITS};
    for (const Case& l : layouts) {
        for (TIOTIFFCompression c : compressions) {
            // Width 1 and width 61 leave rows that do not end on a byte or block boundary. Width
            // 300 gives longer rows.
            for (int w : {1, 61, 300}) {
                SCOPED_TRACE(std::to_string(l.bits) + "x" + std::to_string(l.samples) + " compression " +
                             std::to_string(int(c)) + " width " + std::to_string(w));
                TBitmap src = l.bits == 1 ? BlackAndWhite(w, 37) : TestImage(w, 37);
                TOrnelIO io;
                io.SetAttachedBitmap(&src);
                io.Params.BitsPerSample = l.bits, io.Params.SamplesPerPixel = l.samples;
                io.Params.TIFF_PhotometInterpret = l.photometric, io.Params.TIFF_Compression = c;
                io.Params.TIFF_PageName = "page one";
                const std::string f = TempPath(".tif");
                io.SaveToFileTIFF(f);
                ASSERT_FALSE(io.Aborting) << io.AbortReason();
                std::string report;
                // The redirection order sends tiffinfo's stderr to the captured output and throws
                // stdout away, so report holds only its complaints.
                EXPECT_EQ(RunCmd("/usr/bin/tiffinfo -D " + f + " 2>&1 >/dev/null", &report), 0);
                EXPECT_EQ(report, "") << "tiffinfo's warnings";
                TBitmap ref, ours;
                std::string reason;
                ASSERT_TRUE(LoadWithLibtiff(f, ref));
                ASSERT_TRUE(LoadWithOurs(f, ours, reason)) << reason;
                EXPECT_EQ(CompareImages(ours, ref), "");
                // 4-sample pages are compared only between the two decoders. The other pages must
                // also match the source after converting it to 24-bit.
                if (l.samples != 4) {
                    TBitmap src24 = src;
                    src24.SetPixelFormat(pf24bit);
                    EXPECT_EQ(CompareImages(ref, src24), "");
                }
            }
        }
    }
}

TEST(TiffInterop, OurJpegAndPlanarPagesReadInLibtiffPillowAndImageMagick) {
    // JPEG pages (colour, grey, and tall ones in several strips) and planar
    // pages: tiffinfo reads them without a word, and libtiff, Pillow and
    // ImageMagick decode them as the source, JPEG pages within JPEG's error.
    ORNEL_REQUIRE_PEERS();
    // Smooth gradients keep JPEG's error inside the tolerance of 10. The tall image's 4200 rows
    // make it span several strips.
    TBitmap colour(67, 45, pf24bit), grey(40, 33, pf24bit);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 67; ++x)
            colour.SetPixel(x, y,
                            RGB2TColor(std::uint8_t(30 + 3 * x), std::uint8_t(220 - 4 * y), std::uint8_t(60 + x + y)));
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 40; ++x)
            grey.SetPixel(x, y,
                          RGB2TColor(std::uint8_t(20 + 5 * x), std::uint8_t(20 + 5 * x), std::uint8_t(20 + 5 * x)));
    TBitmap tall(24, 4200, pf24bit);
    for (int y = 0; y < 4200; ++y)
        for (int x = 0; x < 24; ++x)
            tall.SetPixel(x, y, RGB2TColor(std::uint8_t(y / 20), std::uint8_t(100 + 4 * x), 80));
    struct Case {
        const char* name;
        TBitmap* src;
        TIOTIFFCompression compression;
        int planar, tolerance;
    };
    // planar 1 is contiguous and planar 2 is separate planes. The lossless planar cases must match
    // exactly.
    const Case cases[] = {
        {"JPEG colour", &colour, ioTIFF_JPEG, 1, 10}, {"JPEG grey", &grey, ioTIFF_JPEG, 1, 10},
        {"JPEG tall", &tall, ioTIFF_JPEG, 1, 10},     {"planar", &colour, ioTIFF_UNCOMPRESSED, 2, 0},
        {"planar LZW", &colour, ioTIFF_LZW, 2, 0},    {"planar PackBits", &colour, ioTIFF_PACKBITS, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOrnelIO io;
        io.SetAttachedBitmap(c.src);
        io.Params.TIFF_Compression = c.compression;
        io.Params.TIFF_PlanarConf = c.planar;
        io.Params.JPEG_Quality = 90;
        const std::string f = TempPath(".tif");
        io.SaveToFileTIFF(f);
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
        std::string report;
        EXPECT_EQ(RunCmd("/usr/bin/tiffinfo -D " + f + " 2>&1 >/dev/null", &report), 0);
        EXPECT_EQ(report, "") << "tiffinfo's warnings";
        TBitmap ref;
        ASSERT_TRUE(LoadWithLibtiff(f, ref));
        EXPECT_EQ(CompareImages(ref, *c.src, c.tolerance), "");
        // The other peer readers are held to the same tolerance as libtiff.
        ExpectPeersReadSource(f, *c.src, c.tolerance);
    }
}

TEST(TiffInterop, EditedMultiPageFilesShowTheirPagesInLibtiff) {
    ORNEL_REQUIRE_PEERS();
    const std::string f = TempPath(".tif");
    TBitmap pages[3] = {TestImage(40, 30), BlackAndWhite(50, 20), Grey(30, 60)};
    TOrnelIO io;
    io.SetAttachedBitmap(&pages[0]);
    io.SaveToFileTIFF(f);
    // The second save inserts at index 1, after the first page, and the call reports 2 pages.
    io.SetAttachedBitmap(&pages[1]);
    io.Params.BitsPerSample = 1, io.Params.SamplesPerPixel = 1, io.Params.TIFF_Compression = ioTIFF_G4FAX;
    io.Params.TIFF_ImageIndex = 1;
    EXPECT_EQ(io.InsertToFileTIFF(f), 2);
    io.SetAttachedBitmap(&pages[2]);
    io.Params.BitsPerSample = 8, io.Params.SamplesPerPixel = 3, io.Params.TIFF_Compression = ioTIFF_LZW;
    // Index 0 puts the grey page first, and the call reports 3 pages.
    io.Params.TIFF_ImageIndex = 0;
    EXPECT_EQ(io.InsertToFileTIFF(f), 3);
    // Pages now: 2, 0, 1.
    auto directories = [&] {
        std::string out;
        RunCmd("/usr/bin/tiffinfo " + f + " 2>&1", &out);
        int n = 0;
        for (std::size_t p = 0; (p = out.find("TIFF Directory at offset", p)) != std::string::npos; ++p) ++n;
        EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
        return n;
    };
    EXPECT_EQ(directories(), 3);
    const int order[] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        TBitmap ref, expect = pages[order[k]];
        expect.SetPixelFormat(pf24bit);
        ASSERT_TRUE(LoadWithLibtiff(f, ref, k)) << k;
        EXPECT_EQ(CompareImages(ref, expect), "") << "page " << k;
    }
    // Deleting index 1 removes the copy of pages[0], which leaves pages[2] and pages[1] in that
    // order.
    EXPECT_EQ(DeleteTIFFIm(f, 1), 3);
    EXPECT_EQ(directories(), 2);
    const int kept[] = {2, 1};
    for (int k = 0; k < 2; ++k) {
        TBitmap ref, expect = pages[kept[k]];
        expect.SetPixelFormat(pf24bit);
        ASSERT_TRUE(LoadWithLibtiff(f, ref, k)) << k;
        EXPECT_EQ(CompareImages(ref, expect), "") << "page " << k;
    }
}

namespace {

// Corpus files whose pixels are meant to differ from libtiff's: CIELAB goes
// through this codec's own conversion, alpha is ignored (libtiff
// premultiplies unassociated alpha), orientation is not applied, and damaged
// or crafted files are decoded each reader its own way.
const std::map<std::string, std::string> KnownDifferences = {
    {"hopper.Lab.tif", "CIELAB conversion"},
    {"lab.tif", "CIELAB conversion"},
    {"lab-green.tif", "CIELAB conversion"},
    {"lab-red.tif", "CIELAB conversion"},
    {"pil136.tiff", "alpha"},
    {"tiff_wrong_bits_per_sample.tiff", "alpha"},
    {"tiff_16bit_RGBa.tiff", "alpha"},
    {"tiff_strip_planar_16bit_RGBa.tiff", "alpha"},
    {"tiff_tiled_planar_16bit_RGBa.tiff", "alpha"},
    {"tiff_overflow_rows_per_strip.tif", "crafted strip layout"},
    {"crash-0da013a13571cc8eb457a39fee8db18f8a3c7127.tif", "damaged fax data"},
    {"crash-74d2a78403a5a59db1fb0a2b8735ac068a75f6e3.tif", "damaged fax data"},
    // The Orientation tag is not applied (libtiff's RGBA reader turns the
    // image; ImageMagick and Pillow give the stored rows, as we do).
    {"g4_orientation_2.tif", "orientation"},
    {"g4_orientation_3.tif", "orientation"},
    {"g4_orientation_4.tif", "orientation"},
    {"g4_orientation_5.tif", "orientation"},
    {"g4_orientation_6.tif", "orientation"},
    {"g4_orientation_7.tif", "orientation"},
    {"g4_orientation_8.tif", "orientation"},
};

// Lists regular .tif and .tiff files by name, sorted so that test names and their order are
// stable. With the error_code, an unreadable directory gives an empty list instead of throwing.
std::vector<std::string> TiffCorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(std::string(ORNEL_CORPORA_DIR) + "/tiff", ec))
        if (e.is_regular_file() && (e.path().extension() == ".tif" || e.path().extension() == ".tiff"))
            files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

class TiffCorpus : public testing::TestWithParam<std::string> {};

// Parameter names may hold only letters, digits and '_', so every other character becomes '_':
// "lab-red.tif" becomes "lab_red_tif".
std::string CaseName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

}  // namespace

// Our decode may refuse a file, but only with a reason. Pixels are compared only when both readers
// decode the file and it has no known difference.
TEST_P(TiffCorpus, DecodesAsLibtiffWhereverBothRead) {
    const std::string name = std::string(ORNEL_CORPORA_DIR) + "/tiff/" + GetParam();
    TBitmap ref, ours;
    std::string reason;
    int bits = 0;
    const bool oursOk = LoadWithOurs(name, ours, reason, 0, &bits);
    if (!oursOk) {
        EXPECT_FALSE(reason.empty());
    }
    if (!oursOk || KnownDifferences.count(GetParam()) || !LoadWithLibtiff(name, ref)) return;
    // 16-bit samples keep their upper 8 bits; libtiff rounds v × 255 / 65535
    // for colour, at most one level away.
    EXPECT_EQ(CompareImages(ours, ref, bits == 16 ? 1 : 0), "");
}

// Creates one test per corpus file, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Files, TiffCorpus, testing::ValuesIn(TiffCorpusFiles()), CaseName);
