// The GIF LZW coder: round trips over code sizes, interlacing and sizes that
// fill the table; the decoder's handling of hostile code streams, built here
// code by code.
#include "codecs/gif/lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/stream.h"

using namespace ornel;

namespace {

// Packs codes least significant bit first into sub-blocks, as a GIF encoder
// would, with the code widths given.
struct CodeStream {
    std::vector<std::uint8_t> data;
    std::uint32_t bits = 0;
    int count = 0;
    void Put(int code, int width) {
        bits |= std::uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            data.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // Code size byte, sub-blocks of up to `block` bytes, terminator, then `trailing`.
    std::vector<std::uint8_t> Bytes(int minCode, std::size_t block = 255, bool terminator = true) {
        std::vector<std::uint8_t> d = data;
        if (count > 0) d.push_back(std::uint8_t(bits));
        std::vector<std::uint8_t> out{std::uint8_t(minCode)};
        for (std::size_t i = 0; i < d.size(); i += block) {
            const std::size_t n = std::min(block, d.size() - i);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), d.begin() + std::ptrdiff_t(i), d.begin() + std::ptrdiff_t(i + n));
        }
        if (terminator) out.push_back(0);
        return out;
    }
};

struct Decoded {
    bool ok;
    std::vector<std::uint8_t> pixels;
    std::int64_t consumed;
};

Decoded Decode(const std::vector<std::uint8_t>& bytes, int w, int h, bool interlaced = false) {
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    s.SetPosition(0);
    Decoded d;
    d.pixels.assign(std::size_t(w) * std::size_t(h), 0xEE);
    d.ok = GIFLZWDecode(s, h, w, interlaced, d.pixels.data());
    d.consumed = s.GetPosition();
    return d;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& px, int w, int h, bool interlaced, int bits) {
    TMemoryStream s;
    GIFLZWEncode(s, h, w, interlaced, px.data(), bits);
    return s.Bytes();
}

}  // namespace

TEST(GifLzw, RoundTripsEveryCodeSizeAndLayout) {
    struct Case {
        int w, h, bits;
        bool interlaced;
        int kind;  // 0 random, 1 one colour (long runs: the table fills and clears), 2 gradient
    } cases[] = {
        {1, 1, 1, false, 0},     {7, 3, 1, false, 0},    {33, 17, 2, true, 0},      {64, 64, 3, false, 2},
        {100, 9, 4, true, 0},    {257, 31, 5, false, 0}, {300, 200, 6, true, 2},    {128, 128, 7, false, 0},
        {640, 480, 8, false, 0}, {640, 480, 8, true, 2}, {2000, 1000, 8, false, 1}, {5, 13, 8, true, 0},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits << " interlaced " << c.interlaced);
        std::vector<std::uint8_t> px(std::size_t(c.w) * c.h);
        for (std::size_t i = 0; i < px.size(); ++i) {
            const int x = int(i % c.w), y = int(i / c.w);
            px[i] = std::uint8_t(c.kind == 0 ? rng() : c.kind == 1 ? 3 : (x / 3 + y / 5)) & ((1 << c.bits) - 1);
        }
        std::vector<std::uint8_t> bytes = Encode(px, c.w, c.h, c.interlaced, c.bits);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes[0], std::max(2, c.bits));  // GIF's smallest code size is 2
        bytes.push_back(0x3B);                     // the next block must be left alone
        const Decoded d = Decode(bytes, c.w, c.h, c.interlaced);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.consumed, std::int64_t(bytes.size()) - 1);
        EXPECT_TRUE(d.pixels == px);
    }
}

TEST(GifLzw, InterlacedRowsAreStoredInFourPasses) {
    // Row y holds the value y: the file order must be 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int w = 3, h = 10;
    std::vector<std::uint8_t> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = std::uint8_t(y);
    const std::vector<std::uint8_t> bytes = Encode(px, w, h, true, 4);
    const Decoded asStored = Decode(bytes, w, h, false);
    ASSERT_TRUE(asStored.ok);
    const int order[] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int r = 0; r < h; ++r) EXPECT_EQ(asStored.pixels[r * w], order[r]) << "file row " << r;
}

TEST(GifLzw, HostileCodeStreams) {
    // min code 2: clear 4, end 5, first free code 6, width 3.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int w, h;
        bool ok;
        std::vector<std::uint8_t> expect;  // first pixels decoded
    };
    auto codes = [](std::initializer_list<int> cs, int minCode = 2, bool term = true) {
        CodeStream c;
        int width = minCode + 1, next = (1 << minCode) + 2;
        bool first = true;
        for (int code : cs) {
            c.Put(code, width);
            if (code == (1 << minCode)) {
                width = minCode + 1, next = (1 << minCode) + 2, first = true;
                continue;
            }
            if (!first && next < 4096) ++next;
            first = false;
            if (next == (1 << width) && width < 12) ++width;
        }
        return c.Bytes(minCode, 255, term);
    };
    std::vector<Case> cases = {
        {"plain", codes({4, 1, 2, 6, 5}), 4, 1, true, {1, 2, 1, 2}},
        {"KwKwK code", codes({4, 1, 6, 5}), 3, 1, true, {1, 1, 1}},
        {"no end code, all pixels there", codes({4, 1, 2, 3}), 3, 1, true, {1, 2, 3}},
        {"code size 0", {0, 1, 0x44, 0}, 2, 1, false, {0, 0}},
        {"code size 12", {12, 2, 0, 0x10, 0}, 2, 1, false, {0, 0}},
        {"code beyond the table", codes({4, 1, 7, 5}), 4, 1, false, {1, 0, 0, 0}},
        {"first code after clear not a literal", codes({4, 6, 5}), 2, 1, false, {0, 0}},
        {"too little data", codes({4, 1, 2, 5}), 4, 1, false, {1, 2, 0, 0}},
        {"too much data", codes({4, 1, 2, 3, 3, 3, 3, 5}), 2, 1, true, {1, 2}},
        {"no terminator", codes({4, 1, 2, 5}, 2, false), 2, 1, true, {1, 2}},
        {"empty", {}, 2, 1, false, {0, 0}},
        {"zero-sized frame", codes({4, 1, 5}), 0, 0, true, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.bytes, c.w, c.h);
        EXPECT_EQ(d.ok, c.ok);
        for (std::size_t i = 0; i < c.expect.size() && i < d.pixels.size(); ++i)
            EXPECT_EQ(d.pixels[i], c.expect[i]) << "pixel " << i;
        // The code size byte and every sub-block are consumed.
        EXPECT_EQ(d.consumed, std::int64_t(c.bytes.size()));
    }
}

TEST(GifLzw, FullTableWithoutClearKeepsDecoding) {
    // 8-bit codes: literals alternate so every code adds an entry until the
    // table is full (4096); then 12-bit codes follow with no clear, and the
    // decoder must keep the table as it is.
    const int minCode = 8;
    CodeStream c;
    int width = 9, next = 258;
    std::vector<std::uint8_t> expect;
    c.Put(256, width);
    bool first = true;
    int n = 0;
    while (next < 4096 || n < 5000) {
        const int lit = n++ % 251;
        c.Put(lit, width);
        expect.push_back(std::uint8_t(lit));
        if (!first && next < 4096) ++next;
        first = false;
        if (next == (1 << width) && width < 12) ++width;
    }
    // A table code after the table froze: entry 300 is a two-byte string.
    c.Put(300, 12);
    const std::vector<std::uint8_t> bytes = c.Bytes(minCode);
    const int w = int(expect.size()) + 2;
    const Decoded d = Decode(bytes, w, 1);
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), d.pixels.begin()));
    // Entry 300 (= 258 + 42) is literal 42 followed by literal 43.
    EXPECT_EQ(d.pixels[expect.size()], 42);
    EXPECT_EQ(d.pixels[expect.size() + 1], 43);
}
