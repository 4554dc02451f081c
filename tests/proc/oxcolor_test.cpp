// Pixel helpers and the exact HSV and HSL colour spaces.
#include "proc/oxcolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ornel;

namespace {

struct Hsv {
    int h, s, v;
};

Hsv ToHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Hsv x{};
    RGB2HSV(CreateRGB(r, g, b), x.h, x.s, x.v);
    return x;
}

}  // namespace

TEST(OxColor, ByteOrderSwaps) {
    std::vector<std::uint8_t> buf = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    _RGB2BGR(buf.data(), 3);
    EXPECT_EQ(buf, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 10}));  // byte 10 is not a pixel
    _RGB2BGR(buf.data(), 0);
    _RGB2BGR(buf.data(), -4);
    EXPECT_EQ(buf[0], 3);

    const std::vector<std::uint8_t> src = {10, 20, 30, 40, 50, 60};
    std::vector<std::uint8_t> dst(7, 0xEE);
    _CopyBGR_RGB(dst.data(), src.data(), 2);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40, 0xEE}));
    // In place: the same as _RGB2BGR.
    std::vector<std::uint8_t> same = src;
    _CopyBGR_RGB(same.data(), same.data(), 2);
    EXPECT_EQ(same, (std::vector<std::uint8_t>{30, 20, 10, 60, 50, 40}));
}

TEST(OxColor, OneBitPixelsAreMostSignificantBitFirst) {
    std::uint8_t row[3] = {0, 0, 0};
    for (int x : {0, 7, 9, 23}) _SetPixelbw(row, x, 1);
    EXPECT_EQ(row[0], 0x81);
    EXPECT_EQ(row[1], 0x40);
    EXPECT_EQ(row[2], 0x01);
    _SetPixelbw(row, 7, 0);
    _SetPixelbw(row, 9, 5);  // any non-zero value sets the bit
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[1], 0x40);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(_GetPixelbw(row, x), (x == 0 || x == 9 || x == 23) ? 1 : 0) << x;
}

TEST(OxColor, RGB2HSVValues) {
    struct Case {
        std::uint8_t r, g, b;
        int h, s, v;
    } cases[] = {
        {255, 0, 0, 0, 99, 99},
        {0, 255, 0, 120, 99, 99},
        {0, 0, 255, 240, 99, 99},
        {255, 255, 0, 60, 99, 99},
        {255, 0, 255, 300, 99, 99},  // R' = V is tested first: (0 − 99)·60/99 + 360
        {255, 255, 255, 0, 0, 99},
        {0, 0, 0, 0, 0, 0},
        {128, 128, 128, 0, 0, 50},
        // Scaled channels 78, 39, 19: S = 59·99 div 78 = 74, H = 20·60 div 59 = 20.
        {200, 100, 50, 20, 74, 78},
        // H = −1200 div 59 truncates to −20 (not −21), then + 360.
        {200, 50, 100, 340, 74, 78},
        // 1 scales to 0, 2 to 1: the tiniest non-grey.
        {2, 1, 1, 0, 99, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        const Hsv x = ToHsv(c.r, c.g, c.b);
        EXPECT_EQ(x.h, c.h);
        EXPECT_EQ(x.s, c.s);
        EXPECT_EQ(x.v, c.v);
    }
}

TEST(OxColor, RGB2HSVStaysInRange) {
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; ++b) {
                const Hsv x = ToHsv(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
                ASSERT_TRUE(x.h >= 0 && x.h <= 359 && x.s >= 0 && x.s <= 99 && x.v >= 0 && x.v <= 99)
                    << r << "," << g << "," << b;
            }
}

TEST(OxColor, HSV2RGBValuesAndClamping) {
    struct Case {
        int h, s, v;
        std::uint8_t r, g, b;
    } cases[] = {
        {0, 0, 99, 255, 255, 255},
        {0, 99, 99, 255, 0, 0},
        {120, 99, 99, 0, 255, 0},
        {240, 99, 99, 0, 0, 255},
        // f = 20, S·V = 4000: p = 80 − 40, q = 80 − 13, t = 80 − 26; sector 3 gives (p, q, V).
        {200, 50, 80, 103, 173, 206},
        {0, 0, 50, 129, 129, 129},
        // Out of range: hue clamps to 359 (no wrap to 0..), S and V to 0..99.
        // f = 59: p = 0, q = 99 − 578259 div 5940 = 2; sector 5 gives (V, p, q).
        {400, 99, 99, 255, 0, 5},
        {359, 99, 99, 255, 0, 5},
        {-30, 99, 99, 255, 0, 0},
        {0, 500, 500, 255, 0, 0},
        {0, -5, 40, 103, 103, 103},
        {0, 99, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.v);
        TRGB rgb;
        HSV2RGB(rgb, c.h, c.s, c.v);
        EXPECT_EQ(rgb, CreateRGB(c.r, c.g, c.b));
    }
}

TEST(OxColor, RGB2HSLValues) {
    struct Case {
        std::uint8_t r, g, b;
        double h, s, l;
    } cases[] = {
        {255, 0, 0, 0, 1, 0.5},
        {0, 255, 0, 1.0 / 3, 1, 0.5},
        {0, 0, 255, 2.0 / 3, 1, 0.5},
        {255, 0, 255, 5.0 / 6, 1, 0.5},  // red is the maximum: h = (G − B)/d = −1, wrapped
        {255, 255, 255, 0, 0, 1},
        {0, 0, 0, 0, 0, 0},
        {128, 128, 128, 0, 0, 128.0 / 255},
        // L > 0.5 uses d / (2 − mx − mn): (1 − 0.2)/(2 − 1.2) = 1.
        {255, 51, 51, 0, 1, 0.6},
        {102, 51, 51, 0, 1.0 / 3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        double h, s, l;
        RGB2HSL(CreateRGB(c.r, c.g, c.b), h, s, l);
        EXPECT_NEAR(h, c.h, 1e-12);
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(l, c.l, 1e-12);
    }
}

TEST(OxColor, HSL2RGBRoundsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double h, s, l;
        std::uint8_t r, g, b;
    } cases[] = {
        {0, 1, 0.5, 255, 0, 0},
        {1.0 / 3, 1, 0.5, 0, 255, 0},
        {2.0 / 3, 1, 0.5, 0, 0, 255},
        // Each channel is rounded, ties to even: 127.5 gives 128 (truncation gave 127).
        {0, 0, 0.5, 128, 128, 128},
        {0, 0, 128.0 / 255, 128, 128, 128},
        // Clamping: hue 1 is the top of the range (the same colour as hue 0), no wrap for 1.25.
        {1.25, 1, 0.5, 255, 0, 0},
        {-0.5, 1, 0.5, 255, 0, 0},
        {0.5, 1, 2, 255, 255, 255},
        {0.5, 1, -1, 0, 0, 0},
        {0.5, -3, 0.25, 64, 64, 64},
        {nan, 1, 0.5, 255, 0, 0},
        {0.5, 1, nan, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.s << "," << c.l);
        TRGB rgb;
        HSL2RGB(rgb, c.h, c.s, c.l);
        EXPECT_EQ(rgb, CreateRGB(c.r, c.g, c.b));
    }
}

// Every colour survives RGB2HSL followed by HSL2RGB.
TEST(OxColor, HSLRoundTripKeepsEveryColour) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const TRGB c = CreateRGB(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
                double h, s, l;
                RGB2HSL(c, h, s, l);
                TRGB back;
                HSL2RGB(back, h, s, l);
                ASSERT_EQ(back, c) << r << "," << g << "," << b;
            }
}
