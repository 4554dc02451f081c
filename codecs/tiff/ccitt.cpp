// The fax coder: T.4 and T.6 run-length and two-dimensional code.
//
// Decoding looks codes up in index tables built once from the code lists
// below by a first-match search in list order, so a lookup gives the same
// entry as searching the lists: one table of 2^13 entries per colour for the
// run codes (every run code has at most 13 bits; the line ends and fill
// patterns, which start with eight or more 0 bits, are told apart by counting
// leading zeros) and one of 2^12 entries for the two-dimensional mode codes.
// Runs are filled a byte at a time, and changing elements are found by
// scanning whole bytes and 64-bit words.
//
// Reading never goes outside the coded data: the 32 bits looked at ahead of
// the position come from the data where they exist and are 0 past its end,
// and every loop stops at the end of the data.
#include "codecs/tiff/ccitt.h"

#include <algorithm>
#include <climits>
#include <bit>
#include <cstring>
#include <exception>
#include <vector>

namespace ornel {

namespace {

// ---------------------------------------------------------------- code lists

struct Code {
    std::uint16_t bits;  // right-aligned
    std::uint8_t len;
};

// Terminating codes for runs 0–63.
constexpr Code WhiteTerm[64] = {{0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
                                {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
                                {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
                                {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
                                {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
                                {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
                                {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
                                {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8}};
constexpr Code BlackTerm[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12}};
// Make-up codes for runs 64, 128, …, 1728.
constexpr Code WhiteMakeup[27] = {{0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8},
                                  {0x65, 8}, {0x68, 8}, {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9},
                                  {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9}, {0xD8, 9}, {0xD9, 9}, {0xDA, 9},
                                  {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9}};
constexpr Code BlackMakeup[27] = {{0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
                                  {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
                                  {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
                                  {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13}};
// Make-up codes for runs 1792, 1856, …, 2560, shared by both colours.
constexpr Code ExtMakeup[13] = {{0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
                                {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12}};

constexpr Code EOLCode = {0x001, 12};

// Two-dimensional mode codes, in search order.
enum Mode : std::uint8_t { mZeros, mPass, mHoriz, mVL3, mVL2, mVL1, mV0, mVR1, mVR2, mVR3, mUncomp2D, mUncomp1D, mEOL };
constexpr Code ModeCodes[13] = {{0x000, 12}, {0x1, 4},  {0x1, 3},  {0x02, 7},  {0x02, 6},  {0x2, 3},   {0x1, 1},
                                {0x3, 3},    {0x03, 6}, {0x03, 7}, {0x0F, 10}, {0x0F, 12}, {0x001, 12}};

// ---------------------------------------------------------------- lookup tables

enum Kind : std::uint8_t { kNone, kTerm, kMakeup, kEOL, kIgnore };

struct RunEntry {
    std::uint16_t run;
    std::uint8_t len;
    std::uint8_t kind;
};

struct ModeEntry {
    std::uint8_t len;
    std::uint8_t mode;
};

struct Tables {
    RunEntry run[2][1 << 13];  // [0] white, [1] black; indexed by the next 13 bits
    ModeEntry mode[1 << 12];   // indexed by the next 12 bits
    std::uint8_t reverse[256];
};

// The entry list of one colour in search order: terminating codes, make-up
// codes, the shared make-up codes, EOL, the three ignored fill patterns.
struct ListEntry {
    Code code;
    std::uint16_t run;
    Kind kind;
};

Tables BuildTables() {
    Tables t{};
    for (int c = 0; c < 2; ++c) {
        std::vector<ListEntry> list;
        const Code* term = c ? BlackTerm : WhiteTerm;
        const Code* makeup = c ? BlackMakeup : WhiteMakeup;
        for (int i = 0; i < 64; ++i) list.push_back({term[i], std::uint16_t(i), kTerm});
        for (int i = 0; i < 27; ++i) list.push_back({makeup[i], std::uint16_t(64 * (i + 1)), kMakeup});
        for (int i = 0; i < 13; ++i) list.push_back({ExtMakeup[i], std::uint16_t(1792 + 64 * i), kMakeup});
        list.push_back({EOLCode, 0, kEOL});
        list.push_back({{0x001, 9}, 0, kIgnore});
        list.push_back({{0x001, 10}, 0, kIgnore});
        list.push_back({{0x001, 11}, 0, kIgnore});
        for (unsigned index = 0; index < (1u << 13); ++index) {
            for (const ListEntry& e : list) {
                if ((index >> (13 - e.code.len)) == e.code.bits) {
                    t.run[c][index] = {e.run, e.code.len, std::uint8_t(e.kind)};
                    break;
                }
            }
        }
    }
    for (unsigned index = 0; index < (1u << 12); ++index) {
        t.mode[index] = {12, mZeros};  // an unrecognised pattern counts as twelve 0 bits
        for (int m = 0; m < 13; ++m) {
            if ((index >> (12 - ModeCodes[m].len)) == ModeCodes[m].bits) {
                t.mode[index] = {ModeCodes[m].len, std::uint8_t(m)};
                break;
            }
        }
    }
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t.reverse[i] = std::uint8_t(r);
    }
    return t;
}

const Tables& GetTables() {
    static const Tables tables = BuildTables();  // thread-safe one-time initialisation
    return tables;
}

// ---------------------------------------------------------------- bit reading

// Reverses the bits inside each byte of a 64-bit word.
inline std::uint64_t ReverseBytesBits(std::uint64_t v) {
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    return v;
}

struct BitReader {
    const std::uint8_t* data;
    std::int64_t size;  // bytes
    std::int64_t end;   // bits
    std::int64_t pos;   // bits
    bool reverse;       // fill order 2
    const std::uint8_t* rev;

    // The 32 bits from `pos` on, first bit in bit 31; 0 past the end of the data.
    std::uint32_t Peek() const {
        const std::int64_t byte = pos >> 3;
        const int shift = int(pos & 7);
        std::uint64_t v = 0;
        if (byte + 8 <= size) {
            std::memcpy(&v, data + byte, 8);
            if (reverse) v = ReverseBytesBits(v);
            v = __builtin_bswap64(v);
        } else {
            for (int i = 0; i < 5; ++i) {
                const std::int64_t b = byte + i;
                const std::uint64_t x = (b < size) ? (reverse ? rev[data[b]] : data[b]) : 0;
                v |= x << (56 - 8 * i);
            }
        }
        return std::uint32_t((v << shift) >> 32);
    }
    bool AtEnd() const { return pos >= end; }
};

// One run code of the given colour at the reader's position.
struct Found {
    int kind;
    int run;
    int len;
};

inline Found FindRunCode(const Tables& t, std::uint32_t v, int colour) {
    const int lz = v ? std::countl_zero(v) : 32;
    if (lz >= 8) {
        // Patterns of eight or more 0 bits: the three ignored fill codes, EOL,
        // and EOL after 1 to 20 further 0 bits; 32 zeros match nothing.
        if (lz <= 10) return {kIgnore, 0, lz + 1};
        if (lz <= 31) return {kEOL, 0, lz + 1};
        return {kNone, 0, 1};
    }
    const RunEntry& e = t.run[colour][v >> 19];
    return {e.kind, e.run, e.len ? e.len : 1};
}

// ---------------------------------------------------------------- pixel rows

// Sets bits [from, to) of a packed row to 1.
inline void SetBits(std::uint8_t* row, int from, int to) {
    if (from >= to) return;
    int fb = from >> 3, tb = (to - 1) >> 3;
    const std::uint8_t first = std::uint8_t(0xFF >> (from & 7));
    const std::uint8_t last = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (fb == tb) {
        row[fb] |= first & last;
        return;
    }
    row[fb] |= first;
    if (tb > fb + 1) std::memset(row + fb + 1, 0xFF, std::size_t(tb - fb - 1));
    row[tb] |= last;
}

// Clears bits [from, to) of a packed row.
inline void ClearBits(std::uint8_t* row, int from, int to) {
    if (from >= to) return;
    int fb = from >> 3, tb = (to - 1) >> 3;
    const std::uint8_t first = std::uint8_t(0xFF >> (from & 7));
    const std::uint8_t last = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));
    if (fb == tb) {
        row[fb] &= std::uint8_t(~(first & last));
        return;
    }
    row[fb] &= std::uint8_t(~first);
    if (tb > fb + 1) std::memset(row + fb + 1, 0, std::size_t(tb - fb - 1));
    row[tb] &= std::uint8_t(~last);
}

// The first position in [start, width) whose pixel bit equals `bit`, else width.
inline int FindBit(const std::uint8_t* row, int start, int width, int bit) {
    if (start >= width) return width;
    if (start < 0) start = 0;
    const std::uint8_t flip = bit ? 0 : 0xFF;
    const std::uint64_t flip64 = bit ? 0 : ~0ull;
    const int nbytes = (width + 7) >> 3;
    int byte = start >> 3;
    unsigned v = unsigned((row[byte] ^ flip) & (0xFF >> (start & 7)));
    if (v) return std::min(width, byte * 8 + std::countl_zero(std::uint8_t(v)));
    ++byte;
    while (byte + 8 <= nbytes) {
        std::uint64_t w;
        std::memcpy(&w, row + byte, 8);
        w ^= flip64;
        if (w) return std::min(width, byte * 8 + std::countl_zero(__builtin_bswap64(w)));
        byte += 8;
    }
    for (; byte < nbytes; ++byte) {
        v = unsigned(row[byte] ^ flip);
        if (v) return std::min(width, byte * 8 + std::countl_zero(std::uint8_t(v)));
    }
    return width;
}

// The changing elements of a packed reference row (1 white, 0 black, white
// before the row): each position whose pixel differs from the one before it,
// in order, then the width three times as the end marker.
void ReferenceChanges(const std::uint8_t* row, int width, std::vector<int>& out) {
    out.clear();
    const int nbytes = (width + 7) >> 3;
    std::uint64_t prev = 1;  // the pixel before the row is white
    int byte = 0;
    // Eight bytes at a time: bit i of `diff` (from the top) is set where
    // pixel i differs from the one before it.
    for (; byte + 8 <= nbytes; byte += 8) {
        std::uint64_t w;
        std::memcpy(&w, row + byte, 8);
        w = __builtin_bswap64(w);
        std::uint64_t diff = w ^ ((w >> 1) | (prev << 63));
        while (diff) {
            const int i = std::countl_zero(diff);
            out.push_back(byte * 8 + i);
            diff &= ~(std::uint64_t(1) << (63 - i));
        }
        prev = w & 1;
    }
    for (; byte < nbytes; ++byte) {
        const unsigned b = row[byte];
        unsigned diff = (b ^ ((b >> 1) | unsigned(prev << 7))) & 0xFF;
        while (diff) {
            const int i = std::countl_zero(std::uint8_t(diff));
            if (byte * 8 + i >= width) break;
            out.push_back(byte * 8 + i);
            diff &= ~(0x80u >> i);
        }
        prev = b & 1;
    }
    out.insert(out.end(), 3, width);
}

// Decoder output: the row starts all black (0); white runs set bits. `high`
// is the end of the furthest white run, so black runs need clearing only
// below it (a hostile stream may move backwards over written pixels).
struct RowOut {
    std::uint8_t* row;
    int width;
    int high = 0;
    void Fill(int from, int to, int white) {
        from = std::max(from, 0);
        to = std::min(to, width);
        if (from >= to) return;
        if (white) {
            SetBits(row, from, to);
            high = std::max(high, to);
        } else if (from < high) {
            ClearBits(row, from, std::min(to, high));
        }
    }
};

// The same for a row that starts white, as the two-dimensional decoder's
// rows do: on pages of text most pixels are white, so only the short black
// runs are written. White fills only undo what black fills cleared (damaged
// data can move back over pixels already decoded), so the last fill of a
// pixel decides its colour exactly as with RowOut.
struct WhiteRowOut {
    std::uint8_t* row;
    int width;
    int low = INT_MAX, high = 0;  // the span of the black fills so far
    void Fill(int from, int to, int white) {
        from = std::max(from, 0);
        to = std::min(to, width);
        if (from >= to) return;
        if (!white) {
            ClearBits(row, from, to);
            low = std::min(low, from);
            high = std::max(high, to);
        } else {
            const int a = std::max(from, low), b = std::min(to, high);
            if (a < b) SetBits(row, a, b);
        }
    }
};

inline std::int64_t ClampResult(std::int64_t pos, std::int64_t startBit, std::int64_t end) {
    return std::max(startBit, std::min(pos, end));
}

// The one-dimensional decoder on an open reader. Colour 1 is white (the
// decoder's output value), and the tables are indexed 0 white, 1 black.
//
// With `damaged` the decoder checks the code: an unknown or fill code, a
// line end or the end of the data before the row is complete, or runs past
// its end set *damaged and stop the row there, the rest of it white (what
// follows a coding error is not to be trusted). Without it the code is read
// leniently, as the row rules above say.
template <typename Out>
void Decode1D(const Tables& t, BitReader& r, Out& out, std::int64_t startBit, bool* damaged = nullptr) {
    int white = 1;
    std::int64_t count = 0;
    bool makeupPending = false;
    auto broken = [&] {
        *damaged = true;
        out.Fill(int(std::min<std::int64_t>(count, out.width)), out.width, 1);
    };
    while ((count < out.width || makeupPending) && !r.AtEnd()) {
        const std::int64_t codeStart = r.pos;
        const Found f = FindRunCode(t, r.Peek(), white ? 0 : 1);
        if (damaged && (f.kind == kNone || f.kind == kIgnore)) return broken();
        r.pos += f.len;
        switch (f.kind) {
            case kNone:  // skipped one bit at a time (f.len is 1)
            case kIgnore:
                break;
            case kEOL:
                if (codeStart == startBit) break;
                if (damaged) {
                    r.pos = codeStart;  // the line end begins the next row
                    return broken();
                }
                out.Fill(int(std::min<std::int64_t>(count, out.width)), out.width, white);
                return;
            case kTerm:
            case kMakeup:
                if (damaged && count + f.run > out.width) return broken();
                if (count < out.width)
                    out.Fill(int(count), int(std::min<std::int64_t>(count + f.run, out.width)), white);
                count += f.run;
                makeupPending = f.kind == kMakeup;
                if (!makeupPending) white ^= 1;
                break;
        }
    }
    if (damaged && (count < out.width || makeupPending)) return broken();  // the data ended first
    if (count < out.width) out.Fill(int(count), out.width, white);         // the data ended first
}

// One horizontal-mode run of the given colour: codes summed up to a
// terminating code; EOLs count −3 and the ignored fill codes −1. Returns −1
// when the data end first.
std::int64_t ReadHorizontalRun(const Tables& t, BitReader& r, int white) {
    std::int64_t run = 0;
    while (!r.AtEnd()) {
        const Found f = FindRunCode(t, r.Peek(), white ? 0 : 1);
        r.pos += f.len;
        switch (f.kind) {
            case kNone:
                break;
            case kIgnore:
                run -= 1;
                break;
            case kEOL:
                run -= 3;
                break;
            case kMakeup:
                run += f.run;
                break;
            case kTerm:
                return run + f.run;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- bit writing

// Appends codes most significant bit first. The byte at the start position
// keeps the bits it already has before that position; later bytes are
// written whole.
struct BitWriter {
    std::uint8_t* out;  // next whole byte to write
    std::uint64_t acc;  // pending bits, right-aligned
    int count;          // number of pending bits

    BitWriter(std::uint8_t* buffer, std::int64_t bitPosition) {
        out = buffer + (bitPosition >> 3);
        count = int(bitPosition & 7);
        acc = count ? (std::uint64_t(*out) >> (8 - count)) : 0;
    }
    void Put(std::uint32_t bits, int len) {
        acc = (acc << len) | bits;
        count += len;
        if (count >= 32) {
            while (count >= 8) {
                count -= 8;
                *out++ = std::uint8_t(acc >> count);
            }
        }
    }
    // Writes what is pending (the last byte padded with 0 bits) and returns
    // the bit position relative to `buffer`.
    std::int64_t Finish(const std::uint8_t* buffer) {
        while (count >= 8) {
            count -= 8;
            *out++ = std::uint8_t(acc >> count);
        }
        if (count) *out = std::uint8_t(acc << (8 - count));
        return std::int64_t(out - buffer) * 8 + count;
    }
};

// The codes of one run of the given colour (0 white, 1 black).
inline void PutRun(BitWriter& w, int run, int black) {
    const Code* term = black ? BlackTerm : WhiteTerm;
    const Code* makeup = black ? BlackMakeup : WhiteMakeup;
    while (run >= 64) {
        const int m = run > 2560 ? 2560 : run / 64 * 64;
        const Code& c = m <= 1728 ? makeup[m / 64 - 1] : ExtMakeup[(m - 1792) / 64];
        w.Put(c.bits, c.len);
        run -= m;
    }
    w.Put(term[run].bits, term[run].len);
}

// One-dimensional code of an encoder row (0 white, 1 black).
void Encode1D(BitWriter& w, const std::uint8_t* row, int width) {
    int pos = 0, black = 0;
    while (pos < width) {
        const int next = FindBit(row, pos, width, black ^ 1);
        PutRun(w, next - pos, black);
        pos = next;
        black ^= 1;
    }
}

// Two-dimensional code of `row` against `ref` (both 0 white, 1 black).
void Encode2D(BitWriter& w, const std::uint8_t* row, const std::uint8_t* ref, int width) {
    int a0 = 0, colour = 0;  // colour of the pixel at a0 (white before the row)
    int a1 = FindBit(row, 0, width, 1);
    int b1 = FindBit(ref, 0, width, 1);
    for (;;) {
        const int b2 = b1 < width ? FindBit(ref, b1 + 1, width, colour) : width;
        if (b2 < a1) {
            w.Put(ModeCodes[mPass].bits, ModeCodes[mPass].len);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const Code& c = ModeCodes[mV0 + (a1 - b1)];
            w.Put(c.bits, c.len);
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = a1 < width ? FindBit(row, a1 + 1, width, colour) : width;
            w.Put(ModeCodes[mHoriz].bits, ModeCodes[mHoriz].len);
            PutRun(w, a1 - a0, colour);
            PutRun(w, a2 - a1, colour ^ 1);
            a0 = a2;
        }
        if (a0 >= width) break;
        a1 = FindBit(row, a0 + 1, width, colour ^ 1);
        const int p = FindBit(ref, a0, width, colour);
        b1 = p < width ? FindBit(ref, p + 1, width, colour ^ 1) : width;
    }
}

// Writes `count` bytes; a short write or a stream error sets `aborting`.
void WriteChecked(TStream& stream, const std::uint8_t* data, std::int64_t count, bool& aborting) {
    if (count <= 0) return;
    std::int64_t written = 0;
    try {
        written = stream.Write(data, count);
    } catch (const std::exception&) {
        written = 0;
    }
    if (written != count) aborting = true;
}

// The work buffer of one coded row, reused across calls on a thread.
std::uint8_t* WorkBuffer(int width) {
    thread_local std::vector<std::uint8_t> buffer;
    const std::size_t need = std::size_t(CCITTMaxRowBytes(width));
    if (buffer.size() < need) buffer.resize(need);
    return buffer.data();
}

// Codes one row after the pending bits with `code`, writes the whole bytes
// and keeps the partial last byte pending.
template <typename CodeRow>
void PutPending(int width, TStream& stream, std::uint8_t& pendingByte, int& pendingBits, bool& aborting,
                CodeRow codeRow) {
    std::uint8_t* buf = WorkBuffer(width);
    pendingBits = std::clamp(pendingBits, 0, 7);
    buf[0] = std::uint8_t(pendingByte & (0xFF00 >> pendingBits));
    BitWriter w(buf, pendingBits);
    codeRow(w);
    const std::int64_t bits = w.Finish(buf);
    WriteChecked(stream, buf, bits >> 3, aborting);
    pendingBits = int(bits & 7);
    pendingByte = pendingBits ? buf[bits >> 3] : 0;
}

// Writes the pending byte, padded with 0 bits.
void FlushPending(TStream& stream, std::uint8_t& pendingByte, int& pendingBits, bool& aborting) {
    if (pendingBits > 0) {
        const std::uint8_t b = std::uint8_t(pendingByte & (0xFF00 >> std::min(pendingBits, 7)));
        WriteChecked(stream, &b, 1, aborting);
    }
    pendingByte = 0;
    pendingBits = 0;
}

std::size_t RowBytes(int width) { return std::size_t((std::int64_t(width) + 7) / 8); }

}  // namespace

// ---------------------------------------------------------------- decoders

std::int64_t _CCITTHuffmanGetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                                  std::int64_t startBit, int fillOrder, bool* damaged) {
    if (startBit < 0) startBit = 0;
    if (width <= 0) return startBit;
    if (!coded || codedSize < 0) codedSize = 0;
    const Tables& t = GetTables();
    std::memset(row, 0, RowBytes(width));
    RowOut out{row, width};
    BitReader r{coded, codedSize, codedSize * 8, startBit, fillOrder == 2, t.reverse};
    Decode1D(t, r, out, startBit, damaged);
    return ClampResult(r.pos, startBit, r.end);
}

std::int64_t CCITTHuffmanGetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                                 int fillOrder, bool* damaged) {
    const std::int64_t bits = _CCITTHuffmanGetLine(row, coded, codedSize, width, 0, fillOrder, damaged);
    return std::min((bits + 7) / 8, std::max<std::int64_t>(codedSize, 0));
}

std::int64_t CCITT3_2D_GetLine(std::uint8_t* row, const std::uint8_t* coded, std::int64_t codedSize, int width,
                               std::uint8_t* reference, std::int64_t startBit, int fillOrder, bool* damaged) {
    if (startBit < 0) startBit = 0;
    if (width <= 0) return startBit;
    if (!coded || codedSize < 0) codedSize = 0;
    const Tables& t = GetTables();
    const std::size_t rowBytes = RowBytes(width);
    // Every way through the loop below ends with the whole row filled, from
    // the left without gaps, so the row may start white.
    std::memset(row, 0xFF, rowBytes);
    WhiteRowOut out{row, width};
    BitReader r{coded, codedSize, codedSize * 8, startBit, fillOrder == 2, t.reverse};

    // The reference row's changing elements, once per row: b1 and b2 are then
    // found by moving a cursor instead of scanning the row at every code.
    thread_local std::vector<int> changes;
    ReferenceChanges(reference, width, changes);
    std::size_t cursor = 0;
    int a0 = -1, white = 1;  // a0 before the row, colour white
    bool done = false;
    // A coding error, checked for with `damaged`: the row stops there, the
    // rest of it white.
    auto broken = [&] {
        *damaged = true;
        white = 1;
        done = true;
    };
    while (!done && a0 < width && !r.AtEnd()) {
        const std::int64_t codeStart = r.pos;
        const std::uint32_t v = r.Peek();
        const ModeEntry m = t.mode[v >> 20];
        r.pos += m.len;
        // b1: the first changing element right of a0 of the colour opposite to
        // a0's (element k turns the row black when k is even, white when odd);
        // b2: the next one. The width when there is none.
        auto findB1 = [&]() {
            while (cursor > 0 && changes[cursor - 1] > a0) --cursor;  // a0 moved back (damaged data)
            while (changes[cursor] <= a0) ++cursor;
            if (int(cursor & 1) != (white ^ 1)) ++cursor;
            return changes[cursor];
        };
        switch (m.mode) {
            case mPass: {
                const int b1 = findB1();
                const int b2 = b1 >= width ? width : changes[cursor + 1];
                out.Fill(a0, b2, white);
                a0 = b2;
                break;
            }
            case mHoriz: {
                // Both runs are read; a negative one drops the mode unwritten.
                const std::int64_t r1 = ReadHorizontalRun(t, r, white);
                const std::int64_t r2 = ReadHorizontalRun(t, r, white ^ 1);
                const std::int64_t start = std::max(a0, 0);
                if (damaged && (r1 < 0 || r2 < 0 || start + r1 + r2 > width)) {
                    broken();
                    break;
                }
                if (r1 < 0 || r2 < 0) break;
                const std::int64_t mid = std::min<std::int64_t>(start + r1, width);
                const std::int64_t stop = std::min<std::int64_t>(mid + r2, width);
                out.Fill(int(start), int(mid), white);
                out.Fill(int(mid), int(stop), white ^ 1);
                a0 = int(stop);
                break;
            }
            case mVL3:
            case mVL2:
            case mVL1:
            case mV0:
            case mVR1:
            case mVR2:
            case mVR3: {
                const int b1 = findB1() + (int(m.mode) - int(mV0));
                if (damaged && (b1 < std::max(a0, 0) || b1 > width)) {
                    broken();
                    break;
                }
                const int a1 = std::clamp(b1, 0, width);
                out.Fill(a0, a1, white);
                a0 = a1;
                white ^= 1;
                break;
            }
            case mUncomp2D:
            case mUncomp1D: {
                a0 = std::max(a0, 0);
                for (;;) {
                    const std::uint32_t u = r.Peek();
                    const int k = (u >> 21) ? std::countl_zero(u) + 1 : 0;  // place of the first 1 in 11 bits
                    if (k == 0 || r.AtEnd()) {
                        // No code word: the row ends here.
                        if (damaged) {
                            broken();
                            break;
                        }
                        r.pos += 11;
                        done = true;
                        break;
                    }
                    r.pos += k;
                    if (k <= 5) {
                        out.Fill(a0, a0 + k - 1, 1);
                        a0 = std::min(a0 + k - 1, width);
                        out.Fill(a0, a0 + 1, 0);
                        a0 = std::min(a0 + 1, width);
                    } else if (k == 6) {
                        out.Fill(a0, a0 + 5, 1);
                        a0 = std::min(a0 + 5, width);
                    } else {
                        out.Fill(a0, a0 + k - 7, 1);
                        a0 = std::min(a0 + k - 7, width);
                        white = (r.Peek() >> 31) ? 0 : 1;  // tag: 1 means the next run is black
                        r.pos += 1;
                        break;
                    }
                }
                break;
            }
            case mEOL:
                if (codeStart == startBit) {
                    const int tag = int(r.Peek() >> 31);
                    r.pos += 1;
                    if (tag) {
                        // A one-dimensional row inside a two-dimensional strip.
                        Decode1D(t, r, out, r.pos, damaged);
                        a0 = width;
                        done = true;
                    }
                    break;
                }
                // An EOL inside the row ends it and begins the next one.
                r.pos = codeStart;
                if (damaged) {
                    broken();
                    break;
                }
                out.Fill(std::max(a0, 0), width, white);
                a0 = width;
                done = true;
                break;
            default:  // twelve 0 bits or an unrecognised pattern: 12 bits skipped
                if (damaged) {
                    r.pos = codeStart;
                    broken();
                }
                break;
        }
    }
    if (damaged && !done && a0 < width) broken();                             // the data ended first
    if (a0 < width) out.Fill(std::max(a0, 0), width, white);                  // the data ended first, or damage
    if (width & 7) row[rowBytes - 1] &= std::uint8_t(0xFF00 >> (width & 7));  // the bits past the row stay 0
    std::memcpy(reference, row, rowBytes);
    return ClampResult(r.pos, startBit, r.end);
}

// ---------------------------------------------------------------- encoders

std::int64_t CCITTMaxRowBytes(int width) {
    // At most 7 bits per pixel in any mode (plus under one bit per pixel of
    // make-up codes), the empty first run, EOL, tag, end-of-block and the
    // pending bits: 8 bits per pixel and 32 bytes cover them all.
    return std::max<std::int64_t>(width, 0) + 32;
}

void _CCITTHuffmanPutLine(const std::uint8_t* row, int width, std::uint8_t* buffer, std::int64_t& bitPosition) {
    BitWriter w(buffer, bitPosition);
    Encode1D(w, row, width);
    bitPosition = w.Finish(buffer);
}

void CCITTHuffmanPutLine(const std::uint8_t* row, int width, TStream& stream, bool& aborting) {
    if (!row || width <= 0) return;
    std::uint8_t* buf = WorkBuffer(width);
    BitWriter w(buf, 0);
    Encode1D(w, row, width);
    const std::int64_t bits = w.Finish(buf);
    WriteChecked(stream, buf, (bits + 7) / 8, aborting);
}

void CCITTHuffmanPutLineG3(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                           int& pendingBits, bool& aborting) {
    if (!row) return FlushPending(stream, pendingByte, pendingBits, aborting);
    if (width <= 0) return;
    PutPending(width, stream, pendingByte, pendingBits, aborting, [&](BitWriter& w) {
        w.Put(EOLCode.bits, EOLCode.len);
        Encode1D(w, row, width);
    });
}

void CCITTHuffmanPutLineG32D(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                             int& pendingBits, std::vector<std::uint8_t>& reference, bool& aborting) {
    if (!row) {
        PutPending(0, stream, pendingByte, pendingBits, aborting,
                   [&](BitWriter& w) { w.Put(EOLCode.bits, EOLCode.len); });
        FlushPending(stream, pendingByte, pendingBits, aborting);
        reference.clear();
        return;
    }
    if (width <= 0) return;
    const std::size_t rowBytes = RowBytes(width);
    const bool first = reference.size() != rowBytes;
    PutPending(width, stream, pendingByte, pendingBits, aborting, [&](BitWriter& w) {
        w.Put(EOLCode.bits, EOLCode.len);
        w.Put(first ? 1 : 0, 1);
        if (first)
            Encode1D(w, row, width);
        else
            Encode2D(w, row, reference.data(), width);
    });
    reference.assign(row, row + rowBytes);
}

void CCITTHuffmanPutLineG4(const std::uint8_t* row, int width, TStream& stream, std::uint8_t& pendingByte,
                           int& pendingBits, std::vector<std::uint8_t>& reference, bool& aborting) {
    if (!row) {
        PutPending(0, stream, pendingByte, pendingBits, aborting, [&](BitWriter& w) {
            w.Put(EOLCode.bits, EOLCode.len);
            w.Put(EOLCode.bits, EOLCode.len);
        });
        FlushPending(stream, pendingByte, pendingBits, aborting);
        reference.clear();
        return;
    }
    if (width <= 0) return;
    const std::size_t rowBytes = RowBytes(width);
    if (reference.size() != rowBytes) reference.assign(rowBytes, 0);  // all white
    PutPending(width, stream, pendingByte, pendingBits, aborting,
               [&](BitWriter& w) { Encode2D(w, row, reference.data(), width); });
    std::memcpy(reference.data(), row, rowBytes);
}

}  // namespace ornel
