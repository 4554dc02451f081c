// The fax coder: round trips of random and structured rows through every
// writer and its decoder in both fill orders, the coding details a reader of
// other producers' files relies on (empty first run, long runs, line ends,
// one-dimensional rows in a two-dimensional strip, uncompressed mode), and
// hostile code that must neither read outside the data nor run away.
#include "codecs/tiff/ccitt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/stream.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Bytes>;

enum class Mode { MH, G3, G32D, G4 };
const char* Name(Mode m) {
    switch (m) {
        case Mode::MH:
            return "MH";
        case Mode::G3:
            return "G3";
        case Mode::G32D:
            return "G3-2D";
        case Mode::G4:
            return "G4";
    }
    return "";
}

int RowBytes(int w) { return (w + 7) / 8; }

// Encoder rows (1 = black) from a pixel function.
template <typename Fn>
Rows MakeRows(int w, int h, Fn black) {
    Rows rows(std::size_t(h), Bytes(std::size_t(RowBytes(w)), 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(x, y)) rows[std::size_t(y)][std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    return rows;
}

Bytes Encode(Mode m, const Rows& rows, int w) {
    TMemoryStream s;
    bool aborting = false;
    std::uint8_t pending = 0;
    int pendingBits = 0;
    std::vector<std::uint8_t> ref;
    for (const Bytes& r : rows) {
        switch (m) {
            case Mode::MH:
                CCITTHuffmanPutLine(r.data(), w, s, aborting);
                break;
            case Mode::G3:
                CCITTHuffmanPutLineG3(r.data(), w, s, pending, pendingBits, aborting);
                break;
            case Mode::G32D:
                CCITTHuffmanPutLineG32D(r.data(), w, s, pending, pendingBits, ref, aborting);
                break;
            case Mode::G4:
                CCITTHuffmanPutLineG4(r.data(), w, s, pending, pendingBits, ref, aborting);
                break;
        }
    }
    switch (m) {
        case Mode::MH:
            break;
        case Mode::G3:
            CCITTHuffmanPutLineG3(nullptr, 0, s, pending, pendingBits, aborting);
            break;
        case Mode::G32D:
            CCITTHuffmanPutLineG32D(nullptr, 0, s, pending, pendingBits, ref, aborting);
            break;
        case Mode::G4:
            CCITTHuffmanPutLineG4(nullptr, 0, s, pending, pendingBits, ref, aborting);
            break;
    }
    EXPECT_FALSE(aborting);
    EXPECT_EQ(pendingBits, 0);
    Bytes out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    if (!out.empty()) s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

std::uint8_t Reverse(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= std::uint8_t(0x80 >> i);
    return r;
}

// Decodes `h` rows the way the TIFF reader does for each compression. The
// data sit in a buffer of exactly their size, so a read past them trips the
// address sanitizer. Every returned bit position is checked.
Rows Decode(Mode m, Bytes data, int w, int h, int fillOrder) {
    if (fillOrder == 2)
        for (auto& b : data) b = Reverse(b);
    const std::int64_t size = std::int64_t(data.size());
    std::uint8_t* coded = new std::uint8_t[data.size() + (data.empty() ? 1 : 0)];
    std::copy(data.begin(), data.end(), coded);
    Rows rows(std::size_t(h), Bytes(std::size_t(RowBytes(w))));
    Bytes ref(std::size_t(RowBytes(w)), 0xFF);
    std::int64_t pos = 0, offset = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = rows[std::size_t(y)].data();
        std::int64_t next = 0;
        switch (m) {
            case Mode::MH:
                next = CCITTHuffmanGetLine(row, coded + offset, size - offset, w, fillOrder);
                EXPECT_GE(next, 0);
                EXPECT_LE(next, size - offset);
                offset += next;
                continue;
            case Mode::G3:
                next = _CCITTHuffmanGetLine(row, coded, size, w, pos, fillOrder);
                break;
            case Mode::G32D:
            case Mode::G4:
                next = CCITT3_2D_GetLine(row, coded, size, w, ref.data(), pos, fillOrder);
                break;
        }
        EXPECT_GE(next, pos);
        EXPECT_LE(next, 8 * size);
        pos = next;
    }
    delete[] coded;
    return rows;
}

// The decoded rows must be the encoder rows inverted (decoders write white as 1).
std::string Mismatch(const Rows& source, const Rows& decoded, int w) {
    for (std::size_t y = 0; y < source.size(); ++y)
        for (int x = 0; x < w; ++x) {
            const int s = (source[y][std::size_t(x / 8)] >> (7 - x % 8)) & 1;
            const int d = (decoded[y][std::size_t(x / 8)] >> (7 - x % 8)) & 1;
            if (s == d) return "row " + std::to_string(y) + " pixel " + std::to_string(x);
        }
    return "";
}

// Bits written as text ("0001 1"), packed most significant bit first.
Bytes BitsOf(const std::string& text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= std::uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

std::string PixelsOf(const Bytes& row, int w) {
    std::string s;
    for (int x = 0; x < w; ++x) s += ((row[std::size_t(x / 8)] >> (7 - x % 8)) & 1) ? 'W' : 'B';
    return s;
}

constexpr Mode AllModes[] = {Mode::MH, Mode::G3, Mode::G32D, Mode::G4};

}  // namespace

TEST(CCITT, RoundTripsStructuredAndRandomRowsInEveryModeAndFillOrder) {
    std::mt19937 rng(7);
    struct Case {
        const char* name;
        int w, h;
        Rows rows;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, int w, int h, auto fn) { cases.push_back({name, w, h, MakeRows(w, h, fn)}); };
    add("width 1 alternating rows", 1, 6, [](int, int y) { return y % 2 == 1; });
    add("all white", 37, 4, [](int, int) { return false; });
    add("all black", 37, 4, [](int, int) { return true; });
    add("alternating pixels", 203, 5, [](int x, int y) { return (x + y) % 2 == 0; });
    add("starts black", 13, 3, [](int x, int) { return x < 5; });
    add("runs of 2561 and more", 6000, 4, [](int x, int y) {
        return y == 0 ? x >= 2561 : y == 1 ? x < 5200 : y == 2 ? (x >= 17 && x < 5900) : false;
    });
    add("ends black, width not a multiple of 8", 61, 3, [](int x, int y) { return x > 40 + y; });
    add("text-like strokes", 300, 40,
        [](int x, int y) { return (x / 3 + y / 5) % 7 == 0 || (y % 13 == 0 && x % 50 < 30); });
    {
        std::uniform_int_distribution<int> bit(0, 99);
        Rows noise = MakeRows(257, 30, [&](int, int y) { return bit(rng) < (y % 3 == 0 ? 50 : 8); });
        cases.push_back({"random", 257, 30, noise});
        // Rows that shift a little from one row to the next, so the
        // two-dimensional coders use vertical, pass and horizontal modes.
        Rows drift(40, Bytes(std::size_t(RowBytes(500)), 0));
        for (int y = 0; y < 40; ++y) {
            int x = int(rng() % 9);
            while (x < 500) {
                const int len = 1 + int(rng() % 60), gap = 1 + int(rng() % 70);
                for (int i = x; i < std::min(x + len, 500); ++i)
                    drift[std::size_t(y)][std::size_t(i / 8)] |= std::uint8_t(0x80 >> (i % 8));
                x += len + gap;
            }
            if (y > 0 && y % 4 != 0) drift[std::size_t(y)] = drift[std::size_t(y - 1)];
            if (y % 4 == 2)  // shift right by one to three pixels
                for (int i = 499; i >= 0; --i) {
                    const int from = i - 1 - (y / 4) % 3;
                    const int v =
                        from >= 0 ? (drift[std::size_t(y - 1)][std::size_t(from / 8)] >> (7 - from % 8)) & 1 : 0;
                    auto& b = drift[std::size_t(y)][std::size_t(i / 8)];
                    b = std::uint8_t(v ? b | (0x80 >> (i % 8)) : b & ~(0x80 >> (i % 8)));
                }
        }
        cases.push_back({"drifting runs", 500, 40, drift});
    }
    for (const Case& c : cases)
        for (Mode m : AllModes)
            for (int fill : {1, 2}) {
                SCOPED_TRACE(std::string(c.name) + " " + Name(m) + " fill order " + std::to_string(fill));
                const Bytes coded = Encode(m, c.rows, c.w);
                EXPECT_EQ(Mismatch(c.rows, Decode(m, coded, c.w, c.h, fill), c.w), "");
            }
}

TEST(CCITT, RunCodingDetails) {
    // A row that starts black begins with the empty white run (00110101),
    // then black 3 (10), white 5 (1100).
    std::uint8_t buf[64] = {};
    std::int64_t bit = 0;
    const std::uint8_t startsBlack[1] = {0xE0};
    _CCITTHuffmanPutLine(startsBlack, 8, buf, bit);
    EXPECT_EQ(bit, 14);
    EXPECT_EQ(buf[0], 0x35);
    EXPECT_EQ(buf[1], 0xB0);

    // Appending keeps the bits before the position.
    std::uint8_t buf2[64] = {0xA0};
    std::int64_t bit2 = 3;
    const std::uint8_t white[1] = {0};
    _CCITTHuffmanPutLine(white, 8, buf2, bit2);  // white 8: 10011
    EXPECT_EQ(bit2, 8);
    EXPECT_EQ(buf2[0], 0xB3);

    // A white run of 5200: two 2560 make-up codes (000000011111), then the
    // code for 64 (11011) and the terminating code of 16 (101010).
    Rows r = MakeRows(5200, 1, [](int, int) { return false; });
    std::vector<std::uint8_t> out(std::size_t(CCITTMaxRowBytes(5200)), 0);
    std::int64_t pos = 0;
    _CCITTHuffmanPutLine(r[0].data(), 5200, out.data(), pos);
    EXPECT_EQ(pos, 12 + 12 + 5 + 6);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), BitsOf("000000011111 000000011111 11011 101010 00000"));
}

TEST(CCITT, ModifiedHuffmanRowsUseWholeBytesAndWritersLeaveNoBitsPending) {
    Rows rows = MakeRows(21, 3, [](int x, int y) { return x % (y + 2) == 0; });
    const Bytes mh = Encode(Mode::MH, rows, 21);
    Bytes row(3);
    std::int64_t offset = 0;
    for (int y = 0; y < 3; ++y) {
        const std::int64_t used =
            CCITTHuffmanGetLine(row.data(), mh.data() + offset, std::int64_t(mh.size()) - offset, 21, 1);
        // Each row was written on its own, padded to a byte: decoding it alone gives the same length.
        TMemoryStream one;
        bool aborting = false;
        CCITTHuffmanPutLine(rows[std::size_t(y)].data(), 21, one, aborting);
        EXPECT_EQ(used, one.GetSize()) << "row " << y;
        offset += used;
    }
    EXPECT_EQ(offset, std::int64_t(mh.size()));

    // The closing calls write the pending bits: the G4 stream ends in the end-of-block mark.
    const Bytes g4 = Encode(Mode::G4, MakeRows(9, 1, [](int, int) { return false; }), 9);
    // V0 (1), then EOL EOL, padded: 1 000000000001 000000000001 000
    EXPECT_EQ(g4, BitsOf("1000 0000 0000 1000 0000 0000 1000"));
}

TEST(CCITT, LineEndsInOneDimensionalCode) {
    // EOL at the start is skipped; white 4 (1011), black 2 (11), then an EOL
    // in the middle of the row: the rest takes the current colour (white).
    const Bytes coded = BitsOf("000000000001 1011 11 000000000001 0111");
    Bytes row(2);
    std::int64_t pos = _CCITTHuffmanGetLine(row.data(), coded.data(), std::int64_t(coded.size()), 12, 0, 1);
    EXPECT_EQ(PixelsOf(row, 12), "WWWWBBWWWWWW");
    EXPECT_EQ(pos, 12 + 4 + 2 + 12);
    // The next row starts after that EOL: white 2 (0111), then the data end:
    // the rest takes the current colour (black).
    pos = _CCITTHuffmanGetLine(row.data(), coded.data(), std::int64_t(coded.size()), 12, pos, 1);
    EXPECT_EQ(PixelsOf(row, 12), "WWBBBBBBBBBB");
    EXPECT_LE(pos, std::int64_t(coded.size()) * 8);
    // EOL preceded by fill bits at the start is skipped too.
    const Bytes filled = BitsOf("0000000 000000000001 0111 0111");
    _CCITTHuffmanGetLine(row.data(), filled.data(), std::int64_t(filled.size()), 4, 0, 1);
    EXPECT_EQ(PixelsOf(row, 4), "WWBB");
}

TEST(CCITT, OneDimensionalRowInsideTwoDimensionalStrip) {
    // Row 1: EOL, tag 1, white 6 (1110), black 2 (11). Row 2: EOL, tag 0,
    // V0 V0 (same as the reference). Row 3: EOL, tag 1, one-dimensional
    // white 2 (0111), black 6 (0010). Row 4: EOL tag 0, V0 V0 again.
    const Bytes coded = BitsOf(
        "000000000001 1 1110 11   000000000001 0 1 1   000000000001 1 0111 0010"
        "000000000001 0 1 1");
    Bytes ref(1, 0xFF), row(1);
    std::int64_t pos = 0;
    const char* expect[] = {"WWWWWWBB", "WWWWWWBB", "WWBBBBBB", "WWBBBBBB"};
    for (int y = 0; y < 4; ++y) {
        pos = CCITT3_2D_GetLine(row.data(), coded.data(), std::int64_t(coded.size()), 8, ref.data(), pos, 1);
        EXPECT_EQ(PixelsOf(row, 8), expect[y]) << "row " << y;
        EXPECT_EQ(PixelsOf(ref, 8), expect[y]) << "reference after row " << y;
    }
    EXPECT_EQ(pos, std::int64_t(BitsOf("000000000001 1 1110 11 000000000001 0 1 1 000000000001 1 0111 0010"
                                       "000000000001 0 1 1")
                                        .size() *
                                    8 -
                                2));
}

TEST(CCITT, TwoDimensionalDecodingSpecialCases) {
    struct Case {
        const char* name;
        std::string bits;
        int width;
        std::string reference, expect;
    };
    const Case cases[] = {
        // Uncompressed mode: B, WB, WWWWW, then exit with one white and tag 0;
        // V0 against an all-white reference ends the row at the width.
        {"uncompressed mode", "0000001111 1 01 000001 00000001 0 1", 10, "WWWWWWWWWW", "BWBWWWWWWW"},
        // Uncompressed mode whose next 11 bits hold no 1: the row ends, white.
        {"uncompressed mode without a code word", "0000001111 00000000000 00000000000", 10, "WWWWWWWWWW", "WWWWWWWWWW"},
        // Exit with tag 1: the run after it is black.
        {"uncompressed exit into black", "0000001111 0000001 1 1", 6, "WWWWWW", "BBBBBB"},
        // Pass over a black run of the reference, then vertical V0 to the end.
        {"pass mode", "0001 1", 8, "WBBWWWWW", "WWWWWWWW"},
        // VL3 from a reference change at 1: a1 clamps to 0.
        {"vertical left of the row", "0000010 1", 6, "WBBBBB", "BBBBBB"},
        // Horizontal with an EOL inside a run: the run comes out negative and
        // the mode is dropped; V0 to the end follows.
        {"negative horizontal run", "001 000000000001 0111 11 1", 8, "WWWWWWWW", "WWWWWWWW"},
        // An EOL after the first code ends the row in the current colour.
        {"EOL in the middle", "010 000000000001", 8, "WWWWWBWW", "WWWWBBBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ref(std::size_t(RowBytes(c.width)), 0), row(std::size_t(RowBytes(c.width)));
        for (int x = 0; x < c.width; ++x)
            if (c.reference[std::size_t(x)] == 'W') ref[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        const Bytes coded = BitsOf(c.bits);
        const std::int64_t pos =
            CCITT3_2D_GetLine(row.data(), coded.data(), std::int64_t(coded.size()), c.width, ref.data(), 0, 1);
        EXPECT_EQ(PixelsOf(row, c.width), c.expect.substr(0, std::size_t(c.width)));
        EXPECT_LE(pos, std::int64_t(coded.size()) * 8);
    }
}

TEST(CCITT, LastT6RowSurvivesTheEndOfBlockMark) {
    // A row ending in black at the right edge; the end-of-block mark follows it.
    Rows rows = MakeRows(19, 3, [](int x, int y) { return x >= 10 + y; });
    const Bytes coded = Encode(Mode::G4, rows, 19);
    Rows decoded = Decode(Mode::G4, coded, 19, 3, 1);
    EXPECT_EQ(Mismatch(rows, decoded, 19), "");
    // A reader asking for a row more than the strip holds stays inside the data.
    Decode(Mode::G4, coded, 19, 6, 1);
}

TEST(CCITT, CodedRowsStayWithinTheWorstCaseSize) {
    for (int w : {1, 2, 7, 64, 333, 2561, 5000}) {
        const Rows worst[] = {
            MakeRows(w, 1, [](int x, int) { return x % 2 == 1; }),
            MakeRows(w, 1, [](int x, int) { return x % 2 == 0; }),
            MakeRows(w, 1, [](int x, int) { return x % 4 == 1; }),
            MakeRows(w, 1, [](int x, int) { return x % 3 == 0; }),
        };
        for (const Rows& r : worst) {
            const Rows pair = {r[0], MakeRows(w, 1, [](int x, int) { return x % 2 == 0; })[0]};
            for (Mode m : AllModes) {
                // One row against the worst reference (the other alternation).
                const Bytes coded = Encode(m, pair, w);
                EXPECT_LE(std::int64_t(coded.size()), 2 * CCITTMaxRowBytes(w)) << Name(m) << " width " << w;
            }
            std::vector<std::uint8_t> buf(std::size_t(CCITTMaxRowBytes(w)) + 1, 0);
            buf.back() = 0x5A;  // guard byte
            std::int64_t pos = 7;
            _CCITTHuffmanPutLine(r[0].data(), w, buf.data(), pos);
            EXPECT_LE((pos + 7) / 8, CCITTMaxRowBytes(w));
            EXPECT_EQ(buf.back(), 0x5A);
        }
    }
}

namespace {
// A stream whose writes fail after `room` bytes.
class ShortStream : public TMemoryStream {
public:
    explicit ShortStream(std::int64_t room) : room_(room) {}
    std::int64_t Write(const void* b, std::int64_t n) override {
        const std::int64_t k = std::min(n, room_);
        room_ -= k;
        return TMemoryStream::Write(b, k);
    }

private:
    std::int64_t room_;
};
}  // namespace

TEST(CCITT, ShortWritesSetAborting) {
    Rows rows = MakeRows(100, 8, [](int x, int y) { return (x + y) % 3 == 0; });
    for (Mode m : AllModes) {
        SCOPED_TRACE(Name(m));
        ShortStream s(10);
        bool aborting = false;
        std::uint8_t pending = 0;
        int bits = 0;
        std::vector<std::uint8_t> ref;
        for (const Bytes& r : rows) {
            if (m == Mode::MH) CCITTHuffmanPutLine(r.data(), 100, s, aborting);
            if (m == Mode::G3) CCITTHuffmanPutLineG3(r.data(), 100, s, pending, bits, aborting);
            if (m == Mode::G32D) CCITTHuffmanPutLineG32D(r.data(), 100, s, pending, bits, ref, aborting);
            if (m == Mode::G4) CCITTHuffmanPutLineG4(r.data(), 100, s, pending, bits, ref, aborting);
        }
        EXPECT_TRUE(aborting);
    }
}

TEST(CCITT, HostileCodeStaysInsideTheData) {
    std::mt19937 rng(11);
    Rows page = MakeRows(150, 12, [](int x, int y) { return (x * 7 + y * 3) % 11 < 3; });
    const Bytes valid[] = {Encode(Mode::G3, page, 150), Encode(Mode::G32D, page, 150), Encode(Mode::G4, page, 150),
                           Encode(Mode::MH, page, 150)};
    for (int round = 0; round < 300; ++round) {
        Bytes data;
        const int kind = round % 4;
        if (kind == 0) {  // random bytes, biased toward zeros so line ends and fill turn up
            data.resize(rng() % 64);
            for (auto& b : data) b = (rng() % 3 == 0) ? std::uint8_t(rng()) : std::uint8_t(rng() % 4 == 0 ? 1 : 0);
        } else if (kind == 1) {  // valid code cut short
            const Bytes& v = valid[rng() % 4];
            data.assign(v.begin(), v.begin() + std::ptrdiff_t(rng() % v.size()));
        } else {  // valid code with flipped bits
            data = valid[rng() % 4];
            for (int i = 0; i < 1 + kind; ++i) data[rng() % data.size()] ^= std::uint8_t(1 << (rng() % 8));
        }
        const int w = 1 + int(rng() % 300);
        for (Mode m : AllModes)
            for (int fill : {1, 2}) Decode(m, data, w, 8, fill);  // checks every bit position
    }
    // Positions past the data, and empty data.
    Bytes row(4), ref(4, 0xFF);
    const std::uint8_t one = 0;
    EXPECT_EQ(_CCITTHuffmanGetLine(row.data(), &one, 1, 30, 100, 1), 100);
    EXPECT_EQ(CCITT3_2D_GetLine(row.data(), &one, 1, 30, ref.data(), 100, 2), 100);
    EXPECT_EQ(CCITTHuffmanGetLine(row.data(), &one, 0, 30, 1), 0);
    EXPECT_EQ(PixelsOf(row, 30), std::string(30, 'W'));
}
