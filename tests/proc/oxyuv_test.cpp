// YUV frame layouts and row depth conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/color.h"
#include "proc/oxdib.h"

using namespace ornel;

// Studio-range luma runs from 16 for black to 235 for white, with chroma 128 meaning no colour.
TEST(OxYuv, ConversionFormula) {
    TRGB c;
    YUV2RGB(16, 128, 128, c);
    EXPECT_EQ(c, CreateRGB(0, 0, 0));
    YUV2RGB(235, 128, 128, c);
    EXPECT_EQ(c, CreateRGB(255, 255, 255));
    YUV2RGB(81, 90, 240, c);  // BT.601 red
    EXPECT_GE(c.r, 250);
    EXPECT_LE(c.g, 5);
}

TEST(OxYuv, EveryLayoutDecodesAGreyFrame) {
    // Y = 126, U = V = 128 everywhere: every pixel grey 128, in every layout.
    struct Layout {
        const char* code;
        // In packed layouts, px pixels share a group of that many bytes. In planar ones, sub is
        // how many pixels each chroma sample covers on each axis.
        int px, bytes;
        bool planar;
        int sub;
    };
    const Layout layouts[] = {{"I420", 0, 0, true, 2},  {"YV12", 0, 0, true, 2},  {"YVU9", 0, 0, true, 4},
                              {"YUY2", 2, 4, false, 0}, {"UYVY", 2, 4, false, 0}, {"YVYU", 2, 4, false, 0},
                              {"IYU1", 4, 6, false, 0}, {"IYU2", 1, 3, false, 0}, {"Y211", 4, 4, false, 0},
                              {"Y41P", 8, 12, false, 0}};
    for (const Layout& l : layouts) {
        // Widths that are not whole groups (7, 5, 1) check that a last partial group is read.
        for (int w : {8, 7, 5, 1}) {
            const int h = 3;
            SCOPED_TRACE(testing::Message() << l.code << " width " << w);
            std::vector<std::uint8_t> frame;
            if (l.planar) {
                // Planar frames hold a w × h luma plane of 126, then two chroma planes of (w/sub)
                // × (h/sub) bytes of 128. I420 at width 7 is 21 + 2 × 3 × 1 = 27 bytes.
                frame.assign(std::size_t(w * h), 126);
                frame.resize(frame.size() + 2 * std::size_t(w / l.sub) * std::size_t(h / l.sub), 128);
            } else {
                // Packed groups are rounded up, so YUY2 at width 7 needs 4 groups of 4 bytes, 48
                // bytes over 3 rows. Bytes not set to 128 below stay 126 as luma.
                const int groups = (w + l.px - 1) / l.px;
                frame.assign(std::size_t(groups * l.bytes * h), 126);
                // Steps group by group, setting each layout's chroma byte positions to 128.
                for (std::size_t g = 0; g < frame.size(); g += std::size_t(l.bytes)) {
                    // chroma bytes per layout
                    std::string c = l.code;
                    auto set = [&](std::initializer_list<int> idx) {
                        for (int i : idx) frame[g + i] = 128;
                    };
                    if (c == "YUY2" || c == "YVYU") set({1, 3});
                    if (c == "UYVY") set({0, 2});
                    if (c == "IYU1") set({0, 3});
                    if (c == "IYU2") set({0, 2});
                    if (c == "Y211") set({1, 3});
                    if (c == "Y41P") set({0, 2, 4, 6});
                }
            }
            TBitmap b(w, h, pf24bit);
            // The code literal holds four letters and a terminating zero, so it is viewed as the
            // five-char array OXFourCC takes.
            const TYUVCopy copy = OXYUVCopyFor(OXFourCC(*reinterpret_cast<const char(*)[5]>(l.code)));
            ASSERT_NE(copy, nullptr);
            // The last argument asks for top-down row order. Luma 126 becomes 1.164383 × 110 ≈
            // 128, so every pixel must be 0x808080.
            ASSERT_TRUE(copy(frame.data(), frame.size(), b, true));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(b.GetPixel(x, y), 0x808080) << x << "," << y;
            // One byte short: refused, nothing read past the frame.
            if (!frame.empty()) {
                EXPECT_FALSE(copy(frame.data(), frame.size() - 1, b, true));
            }
        }
    }
}

namespace {

// BT.601 studio range to RGB, with the coefficients to six places.
TColor ExpectedRGB(int Y, int U, int V) {
    // Rounds to the nearest integer and clamps into 0..255 before building the colour.
    auto clamp = [](double v) { return int(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    // Luma is rescaled from its 16..235 range, and chroma is centred on 128.
    const double y = 1.164383 * (Y - 16), u = U - 128, v = V - 128;
    return RGB2TColor(clamp(y + 1.596027 * v), clamp(y - 0.391762 * u - 0.812968 * v), clamp(y + 2.017232 * u));
}

// Returns the largest difference over the three 8-bit channels of the low 24 bits. The checks
// allow 1 for rounding.
int MaxChannelDiff(TColor a, TColor b) {
    int d = 0;
    for (int c = 0; c < 24; c += 8) d = std::max(d, std::abs(int((a >> c) & 255) - int((b >> c) & 255)));
    return d;
}

}  // namespace

TEST(OxYuv, EveryLayoutWithRealChroma) {
    // Every byte of the frame differs (so U ≠ V ≠ 128 nearly everywhere); the
    // expected pixel is worked out from where each layout keeps its samples:
    // for pixel j of a packed group, the bytes holding its Y, U and V.
    struct Packed {
        const char* code;
        int px, bytes;
        // For each pixel of a group, the byte offsets of its Y, U and V within the group.
        std::vector<std::array<int, 3>> yuv;
    };
    const Packed packed[] = {
        {"YUY2", 2, 4, {{0, 1, 3}, {2, 1, 3}}},                        // Y0 U Y1 V
        {"UYVY", 2, 4, {{1, 0, 2}, {3, 0, 2}}},                        // U Y0 V Y1
        {"YVYU", 2, 4, {{0, 3, 1}, {2, 3, 1}}},                        // Y0 V Y1 U
        {"IYU1", 4, 6, {{1, 0, 3}, {2, 0, 3}, {4, 0, 3}, {5, 0, 3}}},  // U Y0 Y1 V Y2 Y3
        {"IYU2", 1, 3, {{1, 0, 2}}},                                   // U Y V
        {"Y211", 4, 4, {{0, 1, 3}, {0, 1, 3}, {2, 1, 3}, {2, 1, 3}}},  // Y0 U Y2 V, each Y for two pixels
        // U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7
        {"Y41P", 8, 12, {{1, 0, 2}, {3, 0, 2}, {5, 0, 2}, {7, 0, 2}, {8, 4, 6}, {9, 4, 6}, {10, 4, 6}, {11, 4, 6}}},
    };
    // Consecutive bytes differ by 37 modulo 251, so neighbouring samples in a group always differ:
    // byte 0 is 11, byte 1 is 48.
    auto byteAt = [](std::size_t i) { return std::uint8_t((i * 37 + 11) % 251); };
    for (bool topDown : {true, false}) {
        for (const Packed& l : packed) {
            // Two whole groups per row and three rows, with no padding between rows.
            const int w = 2 * l.px, h = 3;
            SCOPED_TRACE(testing::Message() << l.code << (topDown ? " top-down" : " bottom-up"));
            std::vector<std::uint8_t> frame(std::size_t(l.bytes) * 2 * h);
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = byteAt(i);
            TBitmap b(w, h, pf24bit);
            ASSERT_TRUE(OXYUVCopyFor(OXFourCC(*reinterpret_cast<const char(*)[5]>(l.code)))(frame.data(), frame.size(),
                                                                                            b, topDown));
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) {
                    // Start of the group holding pixel x in frame row r, where each row is 2 ×
                    // bytes long.
                    const std::uint8_t* g =
                        frame.data() + std::size_t(r) * 2 * l.bytes + std::size_t(x / l.px) * l.bytes;
                    const auto& at = l.yuv[std::size_t(x % l.px)];
                    const TColor want = ExpectedRGB(g[at[0]], g[at[1]], g[at[2]]);
                    // Bottom-up frames put frame row r into bitmap row h − 1 − r.
                    const TColor got = b.GetPixel(x, topDown ? r : h - 1 - r);
                    EXPECT_LE(MaxChannelDiff(got, want), 1) << "pixel " << x << " of frame row " << r;
                }
        }
        // Planar: a Y plane, then the two chroma planes, each sample covering s × s pixels.
        struct Planar {
            const char* code;
            int s;
            bool uFirst;
        };
        for (const Planar& l : {Planar{"I420", 2, true}, Planar{"YV12", 2, false}, Planar{"YVU9", 4, false}}) {
            // Luma is four chroma samples wide and two high. YVU9 (s = 4) gives 16 × 8 luma and 4
            // × 2 chroma planes.
            const int w = 4 * l.s, h = 2 * l.s, cw = w / l.s, ch = h / l.s;
            SCOPED_TRACE(testing::Message() << l.code << (topDown ? " top-down" : " bottom-up"));
            std::vector<std::uint8_t> frame(std::size_t(w * h + 2 * cw * ch));
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = byteAt(i);
            const std::uint8_t* Y = frame.data();
            // I420 keeps U first while YV12 and YVU9 keep V first, so the two planes' offsets
            // swap.
            const std::uint8_t* U = Y + w * h + (l.uFirst ? 0 : cw * ch);
            const std::uint8_t* V = Y + w * h + (l.uFirst ? cw * ch : 0);
            TBitmap b(w, h, pf24bit);
            ASSERT_TRUE(OXYUVCopyFor(OXFourCC(*reinterpret_cast<const char(*)[5]>(l.code)))(frame.data(), frame.size(),
                                                                                            b, topDown));
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) {
                    // Finds the chroma sample covering the pixel: for I420, row 3 and column 5 use
                    // (3/2) × 4 + 5/2 = 6.
                    const int c = (r / l.s) * cw + x / l.s;
                    const TColor want = ExpectedRGB(Y[r * w + x], U[c], V[c]);
                    EXPECT_LE(MaxChannelDiff(b.GetPixel(x, topDown ? r : h - 1 - r), want), 1)
                        << "pixel " << x << " of frame row " << r;
                }
        }
    }
    // One pixel worked by hand: Y 120, U 90, V 200 → R 1.164383 × 104 + 1.596027 × 72
    // = 236.0, G 121.1 + 14.9 − 58.5 = 77.4, B 121.1 − 76.7 = 44.4.
    TRGB c;
    YUV2RGB(120, 90, 200, c);
    EXPECT_EQ(c, CreateRGB(236, 77, 44));
}

TEST(OxYuv, CljrUsesUnscaledFieldsAndDibDispatch) {
    // Four 5-bit fields are set to 31 at bits 12, 17, 22 and 27, and two 6-bit fields are set to
    // 32 at bits 6 and 0.
    const std::uint32_t word = (31u << 12) | (31u << 17) | (31u << 22) | (31u << 27) | (32u << 6) | 32u;
    std::vector<std::uint8_t> dib(40 + 4, 0);
    // The header follows the usual 40-byte bitmap info layout: size 40, width 4, height 1, one
    // plane and 8 bits per pixel. The FourCC sits in the compression field at offset 16, with the
    // 4-byte pixel word after the header.
    dib[0] = 40;
    dib[4] = 4;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 8;
    const std::uint32_t cc = OXFourCC("CLJR");
    std::memcpy(&dib[16], &cc, 4);
    std::memcpy(&dib[40], &word, 4);
    TBitmap b;
    // The known FourCC is decoded into a 4-pixel bitmap and the call returns 8. The same header
    // with an unknown FourCC returns 0.
    EXPECT_EQ(_CopyDIB2Bitmap(dib.data(), dib.size(), b), 8);
    ASSERT_EQ(b.Width(), 4);
    EXPECT_LT(b.GetPixel(0, 0) & 0xFF, 64);  // dark: 5-bit values are not scaled
    const std::uint32_t unknown = OXFourCC("ABCD");
    std::memcpy(&dib[16], &unknown, 4);
    EXPECT_EQ(_CopyDIB2Bitmap(dib.data(), dib.size(), b), 0);
}

// Each call returns the number of bytes written for the given pixel count.
TEST(OxConvertBits, RowsBetweenDepths) {
    const TRGB pal[2] = {CreateRGB(0, 0, 0), CreateRGB(255, 255, 255)};
    const std::uint8_t one[1] = {0xA0};  // 1 0 1 0 ...
    std::uint8_t out[64];
    // Reading the bits of 0xA0 from the top, pixel 0 is index 1 (white, out[0] 255) and pixel 1 is
    // index 0 (black, out[3] 0). Three 24-bit pixels take 9 bytes.
    EXPECT_EQ(_ConvertXBitsToYBits(one, out, 1, 24, 3, pal, 2), 9);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(_ConvertXBitsToYBits(one, out, 1, 8, 4, pal, 2), 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>({1, 0, 1, 0}));
    // At 4 bits two pixels share a byte, the first in the high nibble. Indices 1 and 0 make 0x10,
    // and 4 pixels take 2 bytes.
    EXPECT_EQ(_ConvertXBitsToYBits(one, out, 1, 4, 4, pal, 2), 2);
    EXPECT_EQ(out[0], 0x10);
    const std::uint8_t idx[3] = {1, 7, 0};
    EXPECT_EQ(_ConvertXBitsToYBits(idx, out, 8, 24, 3, pal, 2), 9);
    EXPECT_EQ(out[3], 0);  // index 7 is past the 2-entry palette: black
    // Converting down to 1 bit, three pixels fit in one byte, packed from the most significant
    // bit.
    EXPECT_EQ(_ConvertXBitsToYBits(idx, out, 8, 1, 3, pal, 2), 1);
    EXPECT_EQ(out[0], 0xC0);
    const std::uint8_t rgb[6] = {1, 2, 3, 200, 200, 200};
    // Without a palette, a mapping function picks the index. The first pixel's bytes are all at
    // most 100 and get 2; the second's are 200 and get 5.
    EXPECT_EQ(_ConvertXBitsToYBits(rgb, out, 24, 8, 2, nullptr, 0, [](const TRGB& c) { return c.r > 100 ? 5 : 2; }), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 5);
    const std::uint8_t px32[8] = {1, 2, 3, 9, 4, 5, 6, 9};
    // Going from 32 to 24 bits drops each pixel's fourth byte, so the second pixel starts at
    // out[3] with 4.
    EXPECT_EQ(_ConvertXBitsToYBits(px32, out, 32, 24, 2, nullptr, 0), 6);
    EXPECT_EQ(out[3], 4);
    // This depth pair writes nothing and returns 0.
    EXPECT_EQ(_ConvertXBitsToYBits(px32, out, 24, 16, 2, nullptr, 0), 0);
}
