// The TIFF LZW coder against libtiff: a strip that tiffcp compressed decodes
// with ours, and a strip of ours decompresses with tiffcp, on an 8-bit image
// large enough to fill the code table many times.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/minitiff.h"
#include "codecs/tiff/lzw.h"
#include "host/stream.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
// One strip of 613 by 200 single-byte pixels is 122,600 bytes, which the LZW coder has to cover
// with many runs of its code table.
constexpr int W = 613, H = 200;

// The top half is a gradient x*y/7 plus 0..3 of noise, kept to its low byte (x=14, y=10 gives
// 20..23). The bottom half alternates 16-pixel bands of 200 with random bytes. Seed 1 gives the
// same image on every run.
Bytes Image() {
    Bytes img(std::size_t(W) * H);
    std::mt19937 rng(1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img[std::size_t(y) * W + std::size_t(x)] =
                std::uint8_t(y < H / 2 ? (x * y / 7 + (rng() % 4)) : (x / 16 % 2 ? 200 : rng()));
    return img;
}

// TIFF tag numbers: width, height, 8 bits per sample, compression (1 none, 5 LZW), photometric 1,
// one sample per pixel, and rows per strip equal to the height, so the image is one strip.
std::map<int, std::uint32_t> GreyTags(int compression) {
    return {{256, W}, {257, H}, {258, 8}, {259, std::uint32_t(compression)}, {262, 1}, {277, 1}, {278, H}};
}

}  // namespace

TEST(TIFFLZWInterop, OurDecoderReadsLibtiffStrips) {
    ORNEL_REQUIRE_PEERS();
    const Bytes img = Image();
    const std::string in = TempPath(".tif"), out = TempPath(".tif");
    WriteFile(in, MiniTIFF(GreyTags(1), img));
    // With -r H, tiffcp writes one strip, so ReadMiniTIFF returns the whole compressed strip.
    ASSERT_EQ(RunCmd("/usr/bin/tiffcp -c lzw -r " + std::to_string(H) + " " + in + " " + out + " 2>&1"), 0);
    std::map<int, std::uint32_t> tags;
    Bytes strip;
    ASSERT_TRUE(ReadMiniTIFF(ReadFile(out), tags, strip));
    ASSERT_EQ(tags[259], 5u);
    EXPECT_LT(strip.size(), img.size());
    // The state persists across calls, and each call decodes the next W bytes of the same strip.
    void* state = nullptr;
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* row = TIFFLZWDecodeRow(strip.data(), std::int64_t(strip.size()), W, state);
        ASSERT_NE(row, nullptr) << "row " << y;
        ASSERT_EQ(Bytes(row, row + W), Bytes(img.begin() + y * W, img.begin() + (y + 1) * W)) << "row " << y;
    }
    // A null call releases the decoder state.
    TIFFLZWDecodeRow(nullptr, 0, 0, state);
}

TEST(TIFFLZWInterop, LibtiffReadsOurStrips) {
    ORNEL_REQUIRE_PEERS();
    const Bytes img = Image();
    TMemoryStream s;
    void* state = nullptr;
    for (int y = 0; y < H; ++y) TIFFLZWEncodeRow(img.data() + y * W, W, s, state);
    // A null call ends the strip and releases the encoder state.
    TIFFLZWEncodeRow(nullptr, 0, s, state);
    Bytes strip(std::size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(strip.data(), std::int64_t(strip.size()));

    const std::string in = TempPath(".tif"), out = TempPath(".tif");
    WriteFile(in, MiniTIFF(GreyTags(5), strip));
    std::string messages;
    ASSERT_EQ(RunCmd("/usr/bin/tiffcp -c none -r " + std::to_string(H) + " " + in + " " + out + " 2>&1", &messages), 0);
    // A zero exit alone is not enough, because libtiff can report LZW problems as warnings and
    // still succeed.
    EXPECT_EQ(messages.find("LZW"), std::string::npos) << messages;
    std::map<int, std::uint32_t> tags;
    Bytes raw;
    ASSERT_TRUE(ReadMiniTIFF(ReadFile(out), tags, raw));
    EXPECT_EQ(raw, img);
}
