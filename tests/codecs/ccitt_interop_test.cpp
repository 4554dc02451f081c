// The fax coder against libtiff in both directions: pages coded by our
// writers, wrapped in a one-strip TIFF, decoded by tiffcp; and pages that
// tiffcp coded (one- and two-dimensional T.4, T.4 with byte-aligned line
// ends, T.6, both fill orders) decoded by ours.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/minitiff.h"
#include "codecs/tiff/ccitt.h"
#include "host/stream.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A page of text-like strokes and noise; 1 = black (photometric 0).
Bytes Page(int w, int h) {
    // Rows are packed most significant bit first and padded to whole bytes: width 301 gives 38
    // bytes a row, with the last 3 bits of each row left 0.
    const int rb = (w + 7) / 8;
    Bytes page(std::size_t(rb) * std::size_t(h), 0);
    // Seeded from the size, so each width gets its own repeatable noise.
    std::mt19937 rng(std::uint32_t(w * 31 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool glyph = (y % 24) < 14 && (x % 11) < 7 && ((x / 11 + y / 24) % 5) != 0 && ((x * 3 + y) % 7) < 3;
            const bool rule = y % 40 == 39 && x > 5 && x < w - 9;
            const bool noise = y >= h - 6 && rng() % 2;
            // Every row ends on a black pixel at x == w - 1, and the last six rows are random
            // noise, so short alternating runs and a final black run both occur.
            if (glyph || rule || noise || x == w - 1)
                page[std::size_t(y * rb + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
    return page;
}

std::string Mismatch(const Bytes& a, const Bytes& b, int w, int h, bool inverted) {
    const int rb = (w + 7) / 8;
    // A buffer shorter than a full page is reported before any pixel is read.
    if (int(a.size()) < rb * h || int(b.size()) < rb * h) return "short data";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y * rb + x / 8);
            const int s = (a[i] >> (7 - x % 8)) & 1, d = (b[i] >> (7 - x % 8)) & 1;
            // With inverted false the bits must match; with it true every bit must differ, since
            // our decoders write white as 1 where the page has black as 1. Padding bits past the
            // width are never compared.
            if ((s != d) != inverted) return "row " + std::to_string(y) + " pixel " + std::to_string(x);
        }
    // An empty string means the pages agree.
    return "";
}

enum class Mode { MH, G3, G32D, G4 };

Bytes EncodeOurs(Mode m, const Bytes& page, int w, int h) {
    const int rb = (w + 7) / 8;
    TMemoryStream s;
    bool aborting = false;
    // pending and bits carry a part-filled byte from one call to the next; ref holds the previous
    // row for the two-dimensional writers.
    std::uint8_t pending = 0;
    int bits = 0;
    std::vector<std::uint8_t> ref;
    // The pass at y == h is the closing call: a null row of width 0 makes the G3, 2D and G4
    // writers write their pending bits. The Modified Huffman writer takes no such call, so it is
    // skipped.
    for (int y = 0; y <= h; ++y) {
        const std::uint8_t* row = y < h ? page.data() + y * rb : nullptr;
        const int width = y < h ? w : 0;
        switch (m) {
            case Mode::MH:
                if (row) CCITTHuffmanPutLine(row, width, s, aborting);
                break;
            case Mode::G3:
                CCITTHuffmanPutLineG3(row, width, s, pending, bits, aborting);
                break;
            case Mode::G32D:
                CCITTHuffmanPutLineG32D(row, width, s, pending, bits, ref, aborting);
                break;
            case Mode::G4:
                CCITTHuffmanPutLineG4(row, width, s, pending, bits, ref, aborting);
                break;
        }
    }
    EXPECT_FALSE(aborting);
    Bytes out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

Bytes DecodeOurs(Mode m, const Bytes& strip, int w, int h, int fillOrder) {
    const int rb = (w + 7) / 8;
    // The reference starts as an all-white row in the decoders' polarity (0xFF), the line assumed
    // above the first row.
    Bytes out(std::size_t(rb) * std::size_t(h)), ref(std::size_t(rb), 0xFF);
    const std::int64_t size = std::int64_t(strip.size());
    std::int64_t pos = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = out.data() + y * rb;
        switch (m) {
            case Mode::MH:
                // Modified Huffman rows start on whole bytes: the call reads from the current byte
                // and returns how many bytes it used, so pos is a byte offset here.
                pos += CCITTHuffmanGetLine(row, strip.data() + pos, size - pos, w, fillOrder);
                break;
            case Mode::G3:
                // The other decoders take and return an absolute bit position in the strip.
                pos = _CCITTHuffmanGetLine(row, strip.data(), size, w, pos, fillOrder);
                break;
            case Mode::G32D:
            case Mode::G4:
                // T.4 two-dimensional and T.6 share one decoder, which updates ref to the row it
                // just produced.
                pos = CCITT3_2D_GetLine(row, strip.data(), size, w, ref.data(), pos, fillOrder);
                break;
        }
    }
    return out;
}

}  // namespace

TEST(CCITTInterop, LibtiffDecodesOurPages) {
    ORNEL_REQUIRE_PEERS();
    struct Case {
        const char* name;
        Mode mode;
        int compression, t4;
    };
    // compression is the TIFF Compression value (2 Modified Huffman, 3 T.4, 4 T.6); t4 is the
    // T4Options value, 1 for two-dimensional coding, with -1 leaving the tag out.
    const Case cases[] = {{"Modified Huffman", Mode::MH, 2, -1},
                          {"T.4 one-dimensional", Mode::G3, 3, 0},
                          {"T.4 two-dimensional", Mode::G32D, 3, 1},
                          {"T.6", Mode::G4, 4, -1}};
    for (int w : {1728, 301}) {
        // 1728 fills whole bytes; 301 leaves three padding bits per row.
        const int h = w == 1728 ? 90 : 57;
        const Bytes page = Page(w, h);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(w));
            // Tags 256 to 278 are width, length, bits per sample, compression, photometric 0
            // (white is 0), samples per pixel, and rows per strip equal to the height, so the
            // coded page is a single strip.
            std::map<int, std::uint32_t> tags = {{256, std::uint32_t(w)},
                                                 {257, std::uint32_t(h)},
                                                 {258, 1},
                                                 {259, std::uint32_t(c.compression)},
                                                 {262, 0},
                                                 {277, 1},
                                                 {278, std::uint32_t(h)}};
            if (c.t4 >= 0) tags[292] = std::uint32_t(c.t4);
            const std::string in = TempPath(".tif"), out = TempPath(".tif");
            WriteFile(in, MiniTIFF(tags, EncodeOurs(c.mode, page, w, h)));
            // tiffcp decodes to uncompressed, keeping one strip of h rows; its exit code must be
            // 0.
            ASSERT_EQ(RunCmd("/usr/bin/tiffcp -c none -r " + std::to_string(h) + " " + in + " " + out + " 2>&1"), 0);
            std::map<int, std::uint32_t> got;
            Bytes strip;
            ASSERT_TRUE(ReadMiniTIFF(ReadFile(out), got, strip));
            EXPECT_EQ(got[259], 1u);
            // The decoded strip must equal the page bit for bit, not inverted.
            EXPECT_EQ(Mismatch(page, strip, w, h, false), "");
        }
    }
}

TEST(CCITTInterop, OurDecodersReadLibtiffPages) {
    ORNEL_REQUIRE_PEERS();
    struct Case {
        const char* options;
        Mode mode;
    };
    // g3:1d:fill asks for line ends padded to a byte boundary; lsb2msb writes the reversed fill
    // order 2.
    const Case cases[] = {{"-c g3", Mode::G3}, {"-c g3:1d:fill", Mode::G3},    {"-c g3:2d", Mode::G32D},
                          {"-c g4", Mode::G4}, {"-c g4 -f lsb2msb", Mode::G4}, {"-c g3:2d -f lsb2msb", Mode::G32D}};
    for (int w : {1728, 301}) {
        const int h = w == 1728 ? 90 : 57;
        const Bytes page = Page(w, h);
        const std::string in = TempPath(".tif");
        WriteFile(in, MiniTIFF({{256, std::uint32_t(w)},
                                {257, std::uint32_t(h)},
                                {258, 1},
                                {259, 1},
                                {262, 0},
                                {277, 1},
                                {278, std::uint32_t(h)}},
                               page));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.options) + " width " + std::to_string(w));
            const std::string out = TempPath(".tif");
            ASSERT_EQ(RunCmd("/usr/bin/tiffcp " + std::string(c.options) + " -r " + std::to_string(h) + " " + in + " " +
                             out + " 2>&1"),
                      0);
            std::map<int, std::uint32_t> got;
            Bytes strip;
            ASSERT_TRUE(ReadMiniTIFF(ReadFile(out), got, strip));
            // FillOrder (tag 266) counts as 1 when tiffcp leaves it out.
            const int fillOrder = got.count(266) ? int(got[266]) : 1;
            EXPECT_EQ(fillOrder, std::string(c.options).find("lsb2msb") != std::string::npos ? 2 : 1);
            // Our decoder writes white as 1, so its rows must be the page inverted.
            EXPECT_EQ(Mismatch(page, DecodeOurs(c.mode, strip, w, h, fillOrder), w, h, true), "");
        }
    }
}
