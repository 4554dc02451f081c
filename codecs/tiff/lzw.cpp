// TIFF LZW decoder and encoder.
//
// Codes are 9 to 12 bits, packed most significant bit first. Code 256 clears
// the table, 257 ends the data, and codes from 258 up name table entries;
// each code after the first one since a clear adds an entry (the previous
// string plus the first byte of the current one). The code width grows when
// the next free entry reaches 2^width − 1, one code earlier than the entry
// count alone would need ("early change"). The old variant of the format
// packs codes least significant bit first and grows the width at 2^width.
//
// The decoder keeps every string of the table whole, one after another in a
// string store (a new entry copies its prefix's string and adds one byte),
// so a code's string reaches the row in one short copy instead of a walk
// along a prefix chain, byte by byte. The store holds at most the sum of the
// table's string lengths, under 8 MB even for the longest possible strings.
// Strings run on from one row to the next: the part that does not fit in the
// row is kept for the next call.
#include "codecs/tiff/lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "params/lzwhooks.h"

namespace ornel {

namespace {

constexpr int ClearCode = 256;
constexpr int EndCode = 257;
constexpr int FirstFree = 258;
constexpr int TableSize = 4096;
constexpr int MaxRowLength = 1 << 30;

// Copies n bytes in 16-byte steps: both sides must have 15 bytes to spare
// beyond n. Quicker than memcpy for the few bytes most strings hold. The
// source may run into the destination's spare bytes when a string is copied
// right behind itself (a new entry after its prefix), hence the moves; only
// bytes past n are then read after being written.
inline void CopyPadded(std::uint8_t* dst, const std::uint8_t* src, int n) {
    for (int i = 0; i < n; i += 16) std::memmove(dst + i, src + i, 16);
}

constexpr int Pad = 16;

struct DecodeState {
    std::int64_t bitPos = 0;
    bool checkedVariant = false;
    bool oldStyle = false;
    int width = 9;
    int next = FirstFree;
    int prev = -1;                    // −1: no code since the last clear
    std::uint32_t offset[TableSize];  // where each code's string starts in the store
    std::uint16_t length[TableSize];
    std::vector<std::uint8_t> store;  // the strings, the 256 single bytes first
    std::size_t storeLen = 256;
    std::vector<std::uint8_t> row;
    std::uint8_t carry[TableSize + Pad];  // the tail of a string that ran past the end of a row
    int carryPos = 0, carryLen = 0;

    DecodeState() : store(256 + 4096 + Pad) {
        for (int i = 0; i < 256; ++i) {
            offset[i] = std::uint32_t(i);
            length[i] = 1;
            store[std::size_t(i)] = std::uint8_t(i);
        }
    }
    void Reset() {
        width = 9;
        next = FirstFree;
        prev = -1;
        storeLen = 256;
    }
    // Entry `e`: the string of `from` followed by `byte`.
    void Add(int e, int from, std::uint8_t byte) {
        const int n = length[from];
        if (store.size() < storeLen + std::size_t(n) + 1 + Pad) store.resize(2 * (storeLen + std::size_t(n) + 1 + Pad));
        std::uint8_t* dst = store.data() + storeLen;
        CopyPadded(dst, store.data() + offset[from], n);
        dst[n] = byte;
        offset[e] = std::uint32_t(storeLen);
        length[e] = std::uint16_t(n + 1);
        storeLen += std::size_t(n) + 1;
    }
    const std::uint8_t* String(int code) const { return store.data() + offset[code]; }
};

// The next `width` bits at `pos` (which the caller has checked lie inside the data).
inline int ReadCode(const std::uint8_t* data, std::int64_t size, std::int64_t pos, int width, bool lsbFirst) {
    const std::int64_t byte = pos >> 3;
    const int shift = int(pos & 7);
    std::uint32_t v = 0;
    if (byte + 4 <= size) {
        std::memcpy(&v, data + byte, 4);
        if (!lsbFirst) v = __builtin_bswap32(v);
    } else {
        for (int i = 0; i < 4 && byte + i < size; ++i)
            v |= lsbFirst ? std::uint32_t(data[byte + i]) << (8 * i) : std::uint32_t(data[byte + i]) << (24 - 8 * i);
    }
    if (lsbFirst) return int((v >> shift) & ((1u << width) - 1));
    return int((v << shift) >> (32 - width));
}

const std::uint8_t* DecodeRow(DecodeState& s, const std::uint8_t* data, std::int64_t size, int rowLength) {
    if (s.row.size() != std::size_t(rowLength) + Pad) s.row.resize(std::size_t(rowLength) + Pad);
    std::uint8_t* out = s.row.data();
    int n = 0;
    if (s.carryLen > s.carryPos) {
        const int take = std::min(s.carryLen - s.carryPos, rowLength);
        std::memcpy(out, s.carry + s.carryPos, std::size_t(take));
        s.carryPos += take;
        n = take;
    }
    if (!s.checkedVariant) {
        s.checkedVariant = true;
        s.oldStyle = size >= 2 && data[0] == 0 && (data[1] & 1);
    }
    const bool lsb = s.oldStyle;
    const int early = s.oldStyle ? 0 : 1;
    const std::int64_t endBits = size * 8;
    while (n < rowLength) {
        if (s.bitPos + s.width > endBits) return nullptr;  // the data end before the row does
        const int code = ReadCode(data, size, s.bitPos, s.width, lsb);
        s.bitPos += s.width;
        if (code == ClearCode) {
            s.Reset();
            continue;
        }
        if (code == EndCode) return nullptr;
        if (s.prev < 0) {
            if (code > 255) return nullptr;
            out[n++] = std::uint8_t(code);
            s.prev = code;
            continue;
        }
        if (code > s.next || code >= TableSize) return nullptr;
        if (s.next < TableSize) {
            // The new entry: the previous string plus the first byte of this
            // one (of the previous one itself when this code is the new entry).
            const int e = s.next;
            s.Add(e, s.prev, *s.String(code < e ? code : s.prev));
            ++s.next;
            if (s.next + early >= (1 << s.width) && s.width < 12) ++s.width;
        } else if (code == s.next) {
            return nullptr;
        }
        const int len = s.length[code];
        if (n + len <= rowLength) {
            CopyPadded(out + n, s.String(code), len);
            n += len;
        } else {
            CopyPadded(s.carry, s.String(code), len);
            const int take = rowLength - n;
            std::memcpy(out + n, s.carry, std::size_t(take));
            n = rowLength;
            s.carryPos = take;
            s.carryLen = len;
        }
        s.prev = code;
    }
    return out;
}

// ---------------------------------------------------------------- encoder

constexpr int HashBits = 14;
constexpr int HashSize = 1 << HashBits;
constexpr std::size_t ChunkSize = 16384;

struct EncodeState {
    // Open-addressing table of (prefix code << 8 | byte) → code. Each slot
    // holds the key with a generation number above it; a clear starts a new
    // generation, so the slots of the old one read as empty without a wipe.
    std::uint32_t slotKey[HashSize] = {};
    std::uint16_t slotCode[HashSize] = {};
    std::uint32_t gen = 1;
    int ent = -1;  // the code of the string matched so far, −1 when none
    int next = FirstFree;
    int width = 9;
    std::uint64_t acc = 0;
    int count = 0;
    std::uint8_t out[ChunkSize + 16];
    std::size_t outLen = 0;

    void Clear() {
        if (++gen == 4096) {
            std::memset(slotKey, 0, sizeof slotKey);
            gen = 1;
        }
        next = FirstFree;
        width = 9;
    }
    void Put(int code, TStream& stream) {
        acc = (acc << width) | std::uint64_t(code);
        count += width;
        while (count >= 8) {
            count -= 8;
            out[outLen++] = std::uint8_t(acc >> count);
        }
        if (outLen >= ChunkSize) Flush(stream);
    }
    void Flush(TStream& stream) {
        if (outLen) stream.WriteBuffer(out, std::int64_t(outLen));
        outLen = 0;
    }
    // Counts an emitted code as the decoder will: one more entry, a wider
    // code when the entries reach the width's limit, a clear at 4094 entries.
    void AfterCode(TStream& stream) {
        ++next;
        if (next == TableSize - 2) {
            Put(ClearCode, stream);
            Clear();
        } else if (next > (1 << width) - 1) {
            ++width;
        }
    }
};

void EncodeBytes(EncodeState& s, const std::uint8_t* row, int length, TStream& stream) {
    int i = 0;
    if (s.ent < 0 && length > 0) s.ent = row[i++];
    for (; i < length; ++i) {
        const std::uint32_t c = row[i];
        const std::uint32_t key = (std::uint32_t(s.ent) << 8) | c;
        std::uint32_t h = (key * 0x9E3779B1u) >> (32 - HashBits);
        const std::uint32_t tagged = (s.gen << 20) | key;
        for (;;) {
            const std::uint32_t slot = s.slotKey[h];
            if (slot == tagged) {
                s.ent = s.slotCode[h];
                break;
            }
            if ((slot >> 20) != s.gen) {
                // Not in the table: emit the matched string, enter it plus c.
                s.Put(s.ent, stream);
                s.slotKey[h] = tagged;
                s.slotCode[h] = std::uint16_t(s.next);
                s.ent = int(c);
                s.AfterCode(stream);
                break;
            }
            h = (h + 1) & (HashSize - 1);
        }
    }
}

}  // namespace

const std::uint8_t* TIFFLZWDecodeRow(const std::uint8_t* data, std::int64_t dataSize, int rowLength, void*& state) {
    if (!data && dataSize == 0 && rowLength == 0) {
        delete static_cast<DecodeState*>(state);
        state = nullptr;
        return nullptr;
    }
    if (!data || dataSize <= 0 || rowLength <= 0 || rowLength > MaxRowLength) return nullptr;
    if (!state) state = new DecodeState;
    return DecodeRow(*static_cast<DecodeState*>(state), data, dataSize, rowLength);
}

void TIFFLZWEncodeRow(const std::uint8_t* row, int length, TStream& stream, void*& state) {
    if (!row && length == 0) {
        std::unique_ptr<EncodeState> s(static_cast<EncodeState*>(state));
        state = nullptr;
        if (!s) {
            s = std::make_unique<EncodeState>();
            s->Put(ClearCode, stream);
        }
        if (s->ent >= 0) {
            s->Put(s->ent, stream);
            s->AfterCode(stream);
        }
        s->Put(EndCode, stream);
        if (s->count > 0) s->out[s->outLen++] = std::uint8_t(s->acc << (8 - s->count));
        s->count = 0;
        s->Flush(stream);
        return;
    }
    if (!state) {
        auto s = std::make_unique<EncodeState>();
        s->Put(ClearCode, stream);
        state = s.release();
    }
    if (row && length > 0) EncodeBytes(*static_cast<EncodeState*>(state), row, length, stream);
}

// The process-wide TIFF hooks start as these coders, so TIFF LZW strips work
// out of the box; an application may replace or clear them.
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = TIFFLZWDecodeRow;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = TIFFLZWEncodeRow;

}  // namespace ornel
