// The TIFF LZW coder: round trips over row lengths and contents that fill the
// table many times, codes built by hand (early change, the old bit order),
// and truncated or invalid strips that must give no row.
#include "codecs/tiff/lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/stream.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes EncodeRows(const Bytes& image, int rowLength) {
    TMemoryStream s;
    void* state = nullptr;
    for (std::size_t y = 0; y + std::size_t(rowLength) <= image.size(); y += std::size_t(rowLength))
        TIFFLZWEncodeRow(image.data() + y, rowLength, s, state);
    TIFFLZWEncodeRow(nullptr, 0, s, state);
    EXPECT_EQ(state, nullptr);
    Bytes out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

// Decodes `rows` rows from a copy of the strip in a buffer of its exact size
// (a read past it trips the address sanitizer); stops at the first null.
Bytes DecodeRows(const Bytes& strip, int rowLength, int rows, int* decodedRows = nullptr) {
    std::vector<std::uint8_t> exact(strip);
    Bytes out;
    void* state = nullptr;
    int y = 0;
    for (; y < rows; ++y) {
        const std::uint8_t* row = TIFFLZWDecodeRow(exact.data(), std::int64_t(exact.size()), rowLength, state);
        if (!row) break;
        out.insert(out.end(), row, row + rowLength);
    }
    TIFFLZWDecodeRow(nullptr, 0, 0, state);
    EXPECT_EQ(state, nullptr);
    if (decodedRows) *decodedRows = y;
    return out;
}

// Codes packed most (or least) significant bit first.
struct Codes {
    Bytes data;
    std::uint64_t acc = 0;
    int count = 0;
    bool lsb = false;
    void Put(int code, int width) {
        if (lsb) {
            acc |= std::uint64_t(code) << count;
            count += width;
            while (count >= 8) data.push_back(std::uint8_t(acc)), acc >>= 8, count -= 8;
        } else {
            acc = (acc << width) | std::uint64_t(code);
            count += width;
            while (count >= 8) count -= 8, data.push_back(std::uint8_t(acc >> count));
        }
    }
    Bytes Done() {
        if (count) data.push_back(lsb ? std::uint8_t(acc) : std::uint8_t(acc << (8 - count)));
        count = 0;
        return data;
    }
};

}  // namespace

TEST(TIFFLZW, RoundTrips) {
    std::mt19937 rng(3);
    struct Case {
        const char* name;
        int rowLength, rows;
        std::function<std::uint8_t(int, int)> pixel;
    };
    const Case cases[] = {
        {"random bytes (many table clears)", 1000, 300, [&](int, int) { return std::uint8_t(rng()); }},
        {"flat", 777, 50, [](int, int) { return std::uint8_t(9); }},
        {"one byte rows", 1, 5000, [](int, int y) { return std::uint8_t(y * 7 / 100); }},
        {"gradient", 3 * 401, 97, [](int x, int y) { return std::uint8_t((x / 3 + y) & 0xFF); }},
        {"few values, long strings", 4096, 40, [&](int x, int) { return std::uint8_t(x % 5 == 0 ? rng() % 3 : 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(std::size_t(c.rowLength) * std::size_t(c.rows));
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.rowLength; ++x)
                image[std::size_t(y) * std::size_t(c.rowLength) + std::size_t(x)] = c.pixel(x, y);
        const Bytes strip = EncodeRows(image, c.rowLength);
        EXPECT_EQ(strip[0], 0x80);  // a clear code first (256 in 9 bits)
        EXPECT_EQ(DecodeRows(strip, c.rowLength, c.rows), image);
        // Rows of another length over the same strip: strings run on across rows.
        if (c.rowLength % 3 == 0) {
            EXPECT_EQ(DecodeRows(strip, c.rowLength / 3, c.rows * 3), image);
        }
    }
    // An empty strip is a clear code and the end code.
    TMemoryStream s;
    void* state = nullptr;
    TIFFLZWEncodeRow(nullptr, 0, s, state);
    EXPECT_EQ(s.GetSize(), 3);
}

TEST(TIFFLZW, EarlyChangeAndOldBitOrder) {
    // 300 distinct pairs make entries 258..; after entry 510 the width is 10.
    // Codes: clear, then literals 0..299 alternately, each adding an entry.
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old variant" : "current variant");
        Codes c;
        c.lsb = old;
        c.Put(256, 9);
        Bytes expect;
        int next = 258, width = 9;
        for (int i = 0; i < 300; ++i) {
            c.Put(i % 256, width);
            expect.push_back(std::uint8_t(i % 256));
            if (i > 0) ++next;
            if (next + (old ? 0 : 1) >= (1 << width)) ++width;
        }
        c.Put(257, width);
        const Bytes strip = c.Done();
        EXPECT_EQ(DecodeRows(strip, 300, 1), expect);
    }
}

TEST(TIFFLZW, TruncatedAndInvalidStripsGiveNoRow) {
    Bytes image(5000);
    std::mt19937 rng(5);
    for (auto& b : image) b = std::uint8_t(rng() % 16);
    const Bytes strip = EncodeRows(image, 500);
    int rows = 0;
    // Cut short: the rows before the cut decode, then null.
    const Bytes cut(strip.begin(), strip.begin() + std::ptrdiff_t(strip.size() / 2));
    const Bytes part = DecodeRows(cut, 500, 10, &rows);
    EXPECT_LT(rows, 10);
    EXPECT_EQ(part, Bytes(image.begin(), image.begin() + std::ptrdiff_t(part.size())));

    Codes bad;
    bad.Put(256, 9);
    bad.Put(65, 9);
    bad.Put(300, 9);  // beyond the next free entry (258)
    EXPECT_EQ(DecodeRows(bad.Done(), 4, 1, &rows).size(), 0u);
    Codes first;
    first.Put(256, 9);
    first.Put(258, 9);  // a string code before any literal
    EXPECT_EQ(DecodeRows(first.Done(), 1, 1, &rows).size(), 0u);
    Codes ended;
    ended.Put(256, 9);
    ended.Put(65, 9);
    ended.Put(257, 9);  // the end code before the row is complete
    EXPECT_EQ(DecodeRows(ended.Done(), 2, 1, &rows).size(), 0u);

    void* state = nullptr;
    EXPECT_EQ(TIFFLZWDecodeRow(strip.data(), std::int64_t(strip.size()), 0, state), nullptr);
    EXPECT_EQ(TIFFLZWDecodeRow(strip.data(), std::int64_t(strip.size()), -4, state), nullptr);
    EXPECT_EQ(TIFFLZWDecodeRow(strip.data(), 0, 10, state), nullptr);
    TIFFLZWDecodeRow(nullptr, 0, 0, state);
    EXPECT_EQ(state, nullptr);

    // Random strips never read past their end (checked by the sanitizer build).
    for (int round = 0; round < 200; ++round) {
        Bytes junk(rng() % 300);
        for (auto& b : junk) b = std::uint8_t(rng());
        if (round % 2 && junk.size() > 2) junk[0] = 0x80;
        DecodeRows(junk, 1 + int(rng() % 50), 20);
    }
}
